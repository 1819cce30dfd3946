// Formats by extension, apart from the codecs so that naming a format
// loads none of their libraries.
#include "codec/codec.hpp"
#include "platform/text.hpp"

namespace zk {

ImageFormat image_format_of(std::string_view extension) {
    if (extension.empty()) return ImageFormat::None;
    const std::string e = ascii_lower(extension);
    if (e == "png") return ImageFormat::Png;
    if (e == "jpg" || e == "jpeg") return ImageFormat::Jpeg;
    if (e == "webp") return ImageFormat::WebP;
    if (e == "bmp") return ImageFormat::Bmp;
    if (e == "tif" || e == "tiff") return ImageFormat::Tiff;
    if (e == "gif") return ImageFormat::Gif;
    if (e == "ico") return ImageFormat::Ico;
    if (e == "pdf") return ImageFormat::Pdf;
    if (e == "avif") return ImageFormat::Avif;
    return ImageFormat::None;
}

}  // namespace zk
