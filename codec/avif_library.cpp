/*
 * Defines the libavif function table and its accessor through the shared macro.
 */
#include "codec/avif_library.hpp"

namespace zk::codec_detail {

ZK_DEFINE_SYSTEM_LIBRARY(AvifLibrary, avif_library, ZK_AVIF_SONAME, ZK_AVIF_FUNCTIONS)

}  // namespace zk::codec_detail
