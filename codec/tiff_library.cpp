/*
 * Defines tiff_library(), which opens libtiff for the functions listed.
 */
#include "codec/tiff_library.hpp"

namespace zk::codec_detail {

ZK_DEFINE_SYSTEM_LIBRARY(TiffLibrary, tiff_library, ZK_TIFF_SONAME, ZK_TIFF_FUNCTIONS)

}  // namespace zk::codec_detail
