/*
 * Opens the three WebP libraries, each through a loader of its own that stays private here. The
 * public accessors pass the loader's result through required_library, so callers get a plain
 * reference and no result to check.
 */
#include "codec/webp_library.hpp"

namespace zk::codec_detail {

namespace {

ZK_DEFINE_SYSTEM_LIBRARY(WebpLibrary, open_webp, ZK_WEBP_SONAME, ZK_WEBP_FUNCTIONS)
ZK_DEFINE_SYSTEM_LIBRARY(WebpMuxLibrary, open_webp_mux, ZK_WEBPMUX_SONAME, ZK_WEBP_MUX_FUNCTIONS)
ZK_DEFINE_SYSTEM_LIBRARY(WebpDemuxLibrary, open_webp_demux, ZK_WEBPDEMUX_SONAME, ZK_WEBP_DEMUX_FUNCTIONS)

}  // namespace

const WebpLibrary& webp_library() { return required_library(open_webp(), "the WebP library"); }
const WebpMuxLibrary& webp_mux_library() { return required_library(open_webp_mux(), "the WebP library"); }
const WebpDemuxLibrary& webp_demux_library() { return required_library(open_webp_demux(), "the WebP library"); }

}  // namespace zk::codec_detail
