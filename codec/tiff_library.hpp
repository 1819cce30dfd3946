#pragma once
// libtiff, opened at its first use: it brings its JPEG, JBIG, LERC, Deflate,
// ZSTD and LZMA coders with it, which commands that meet no TIFF never need.
#include <tiffio.h>

#include <expected>
#include <string>

#include "platform/system_library.hpp"

namespace zk::codec_detail {

#define ZK_TIFF_FUNCTIONS(X)                                                                                \
    X(TIFFClientOpenExt) X(TIFFClose) X(TIFFDefaultStripSize) X(TIFFFlush) X(TIFFFlushData) X(TIFFGetField) \
    X(TIFFGetFieldDefaulted) X(TIFFIsTiled) X(TIFFNumberOfStrips) X(TIFFOpenOptionsAlloc)                   \
    X(TIFFOpenOptionsFree) X(TIFFOpenOptionsSetErrorHandlerExtR) X(TIFFOpenOptionsSetWarningHandlerExtR)    \
    X(TIFFRGBAImageOK) X(TIFFReadDirectory) X(TIFFReadRGBAImageOriented) X(TIFFReadScanline)                \
    X(TIFFScanlineSize64) X(TIFFSetField) X(TIFFWriteDirectory) X(TIFFWriteRawStrip) X(TIFFWriteScanline)

// The functions the TIFF codec calls, under their own names.
struct TiffLibrary {
    ZK_TIFF_FUNCTIONS(ZK_LIBRARY_MEMBER)
};

// The library, opened once; or why it does not open.
std::expected<const TiffLibrary*, std::string> tiff_library();

}  // namespace zk::codec_detail
