#pragma once
// A one-page PDF that shows one picture at 96 pixels per inch, written byte
// for byte without a PDF library.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/io.hpp"

namespace zk {

struct PdfPicture {
    enum class Kind : std::uint8_t { Jpeg, Pixels };
    Kind kind = Kind::Pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Jpeg: the whole JPEG file. Pixels: 8-bit RGB rows from the top.
    std::span<const std::uint8_t> data;

    static PdfPicture jpeg(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> bytes) {
        return {Kind::Jpeg, w, h, bytes};
    }
    static PdfPicture pixels(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> rgb) {
        return {Kind::Pixels, w, h, rgb};
    }
};

IoResult<std::string> write_image_pdf(const PdfPicture& picture);

// Component count of the first frame header of JPEG data.
std::optional<std::uint8_t> jpeg_component_count(std::span<const std::uint8_t> data);

// Points for a pixel count at 96 per inch: two decimals, trailing zeros and
// point dropped (1001 gives 750.75, 640 gives 480).
std::string pdf_points(std::uint32_t pixels);

}  // namespace zk
