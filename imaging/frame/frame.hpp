#pragma once
// A photo on a new, larger canvas: a gradient, a colour or a blurred picture
// behind it, padding, rounded corners, a soft shadow and an optional shape.
#include <cstdint>
#include <expected>
#include <variant>
#include <vector>

#include "codec/picture.hpp"
#include "imaging/canvas/canvas.hpp"
#include "imaging/frame/blur.hpp"

namespace zk {

struct FrameBackground {
    // The colour's alpha is not used: the canvas is opaque.
    struct Color {
        RgbaColor color;
    };
    // Evenly spaced stops along the diagonal; an empty list is white.
    struct Gradient {
        std::vector<RgbaColor> stops;
    };
    // An RGBA picture cut to cover the canvas, blurred by `blur` pixels.
    struct Image {
        Picture picture;
        std::uint32_t blur = 0;
    };
    std::variant<Color, Gradient, Image> fill;
};

struct FrameDesign {
    FrameBackground background;
    bool has_ratio = false;
    float ratio = 0.0f;  // canvas width / height, read only with has_ratio
    std::uint32_t padding = 0;
    std::uint32_t corners = 0;
    std::uint32_t shadow = 0;
};

// The nine built-in gradients, numbered 1 to 9 by their place.
std::vector<std::vector<RgbaColor>> frame_gradients();

// The canvas a photo of width x height gets under the design's padding and
// ratio, or the refusal of one that is too large, on `padding` or `ratio`.
std::expected<CanvasSize, CanvasError> frame_canvas_size(std::uint32_t width, std::uint32_t height,
                                                         const FrameDesign& design);

// The opaque RGBA canvas with the photo on it; the refusal comes before any
// pixel is allocated.
std::expected<Picture, CanvasError> draw_frame(const Picture& photo, const FrameDesign& design);

// A picture chosen as a background, scaled by area averaging to fit inside
// 2400 x 2400 (small ones are enlarged) and made RGBA.
Picture frame_backdrop(const Picture& picture);

}  // namespace zk
