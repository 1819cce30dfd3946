#pragma once
// libavif, opened at its first use: it brings some twenty AV1 and support
// libraries with it, which every command that never meets an AVIF would
// load and relocate for nothing.
#include <avif/avif.h>

#include <expected>
#include <string>

#include "platform/system_library.hpp"

namespace zk::codec_detail {

#define ZK_AVIF_FUNCTIONS(X)                                                                                     \
    X(avifDecoderCreate) X(avifDecoderDestroy) X(avifDecoderSetIO) X(avifDecoderSetIOMemory) X(avifDecoderParse) \
    X(avifDecoderNextImage) X(avifResultToString) X(avifRGBImageSetDefaults) X(avifImageYUVToRGB)               \
    X(avifImageRGBToYUV) X(avifImageCreate) X(avifImageDestroy) X(avifEncoderCreate) X(avifEncoderWrite)        \
    X(avifEncoderDestroy) X(avifRWDataFree) X(avifEncoderAddImageGrid) X(avifEncoderFinish)                  \
    X(avifImageCreateEmpty) X(avifImageSetViewRect)

// The functions the codec calls, under their own names.
struct AvifLibrary {
    ZK_AVIF_FUNCTIONS(ZK_LIBRARY_MEMBER)
};

// The library, opened once; or why it does not open.
std::expected<const AvifLibrary*, std::string> avif_library();

}  // namespace zk::codec_detail
