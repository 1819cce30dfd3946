#pragma once
// The one picture resampler: separable, in 32-bit floats, with straight
// (not premultiplied) channels, for the engine's conversions and the picture
// operations alike.
#include <cstdint>

#include "codec/picture.hpp"

namespace zk {

enum class ResizeFilter : std::uint8_t {
    Lanczos3,    // support 3
    CatmullRom,  // cubic, support 2
    Triangle,    // bilinear, support 1
    Area,        // each output pixel averages the source area it covers
};

// The part [x, x + width) x [y, y + height) of a resized picture.
struct ResizeWindow {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The picture resized to exactly width x height (both at least 1). The result
// is 8-bit with the source's channel count.
Picture resize_picture(const Picture& picture, std::uint32_t width, std::uint32_t height, ResizeFilter filter);

// The same pixels as cutting the window out of resize_picture's result, made
// without the rest of it, so a large enlargement of which only a part is shown
// costs only that part. The window must lie inside width x height.
Picture resize_window(const Picture& picture, std::uint32_t width, std::uint32_t height, ResizeFilter filter,
                      ResizeWindow window);

}  // namespace zk
