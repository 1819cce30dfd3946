/*
 * Defines the opener for libexif's function table and passes its result through required_library.
 */
#include "codec/exif_library.hpp"

namespace zk {

namespace {

ZK_DEFINE_SYSTEM_LIBRARY(ExifLibrary, open_exif_library, ZK_EXIF_SONAME, ZK_EXIF_FUNCTIONS)

}  // namespace

const ExifLibrary& exif_library() { return required_library(open_exif_library(), "the EXIF library"); }

}  // namespace zk
