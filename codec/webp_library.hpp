#pragma once
// libwebp with its mux and demux libraries, opened at their first use: only
// WebP pictures need them, and every other command would load and relocate
// them for nothing. The headers' inline starters call the "Internal"
// functions with their ABI version, so the tables hold those.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "platform/system_library.hpp"

namespace zk::codec_detail {

#define ZK_WEBP_FUNCTIONS(X)                                                                                    \
    X(WebPConfigInitInternal) X(WebPConfigLosslessPreset) X(WebPDecodeRGBAInto) X(WebPDecodeRGBInto)            \
    X(WebPEncode) X(WebPFree) X(WebPGetFeaturesInternal) X(WebPMemoryWrite) X(WebPMemoryWriterClear)            \
    X(WebPMemoryWriterInit) X(WebPPictureFree) X(WebPPictureImportRGB) X(WebPPictureImportRGBA)                 \
    X(WebPPictureInitInternal) X(WebPPictureRescale)
#define ZK_WEBP_MUX_FUNCTIONS(X)                                                                        \
    X(WebPAnimEncoderAdd) X(WebPAnimEncoderAssemble) X(WebPAnimEncoderDelete) X(WebPAnimEncoderGetError) \
    X(WebPAnimEncoderNewInternal) X(WebPAnimEncoderOptionsInitInternal)
#define ZK_WEBP_DEMUX_FUNCTIONS(X)                                                                               \
    X(WebPAnimDecoderDelete) X(WebPAnimDecoderGetInfo) X(WebPAnimDecoderGetNext) X(WebPAnimDecoderHasMoreFrames) \
    X(WebPAnimDecoderNewInternal) X(WebPAnimDecoderOptionsInitInternal) X(WebPDemuxDelete) X(WebPDemuxGetChunk)  \
    X(WebPDemuxInternal) X(WebPDemuxReleaseChunkIterator)

// The functions the WebP codec calls, one table per library.
struct WebpLibrary {
    ZK_WEBP_FUNCTIONS(ZK_LIBRARY_MEMBER)
};
struct WebpMuxLibrary {
    ZK_WEBP_MUX_FUNCTIONS(ZK_LIBRARY_MEMBER)
};
struct WebpDemuxLibrary {
    ZK_WEBP_DEMUX_FUNCTIONS(ZK_LIBRARY_MEMBER)
};

// Each table, opened once. The libraries are part of the program's own
// installation, so a system without them ends the process at the first use.
const WebpLibrary& webp_library();
const WebpMuxLibrary& webp_mux_library();
const WebpDemuxLibrary& webp_demux_library();

}  // namespace zk::codec_detail
