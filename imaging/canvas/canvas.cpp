/*
 * Bounds canvas sizes, builds one-colour canvases and gives callers an RGBA view of a picture. The
 * view refers to the caller's picture or to its holder, so both must outlive it.
 */
#include "imaging/canvas/canvas.hpp"

#include <cstring>
#include <fmt/format.h>

#include "platform/text.hpp"

namespace zk {

std::expected<CanvasSize, CanvasError> checked_canvas(double width, double height, std::string_view field) {
    // Tested as doubles before the narrowing casts, so a huge size is refused instead of wrapping,
    // and a NaN fails every comparison. Fractions are cut: 99.9 becomes 99.
    const bool fits = width >= 1 && height >= 1 && width <= MAX_CANVAS_SIDE && height <= MAX_CANVAS_SIDE &&
                      width * height <= static_cast<double>(MAX_CANVAS_PIXELS);
    if (fits) return CanvasSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    return std::unexpected(CanvasError{
        std::string(field),
        fmt::format("gives a {}x{} canvas; the most is {} pixels a side and {} in all", shortest_decimal(width),
                    shortest_decimal(height), MAX_CANVAS_SIDE, MAX_CANVAS_PIXELS)});
}

const Picture& as_rgba8(const Picture& picture, Picture& holder) {
    if (picture.type == SampleType::U8 && picture.channels == 4) return picture;
    holder = converted_layout(picture, 4);
    return holder;
}

Picture filled_picture(std::uint32_t width, std::uint32_t height, RgbaColor color) {
    Picture out = Picture::allocate(width, height, 4);
    std::uint8_t* d = out.pixels.data();
    const std::size_t n = std::size_t(width) * height;
    for (std::size_t i = 0; i < n; ++i) std::memcpy(d + 4 * i, color.data(), 4);
    return out;
}

}  // namespace zk
