#pragma once
// What the picture operations share: the colour value, the bound on every
// canvas they make, and the RGBA view of their inputs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "codec/picture.hpp"

namespace zk {

// Red, green, blue and alpha bytes, in that order in memory.
using RgbaColor = std::array<std::uint8_t, 4>;

inline constexpr std::uint32_t MAX_CANVAS_SIDE = 16'384;
inline constexpr std::uint64_t MAX_CANVAS_PIXELS = 268'435'456;

// A canvas the operation refuses to make; `field` names the setting that asked
// for it (empty when the input picture alone is too large). The picture
// edits show it as a field error.
struct CanvasError {
    std::string field;
    std::string message;
    bool operator==(const CanvasError&) const = default;
};

struct CanvasSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const CanvasSize&) const = default;
};

// A canvas of width x height (any size a computation may reach) within the
// bounds, or the error on `field`.
std::expected<CanvasSize, CanvasError> checked_canvas(double width, double height, std::string_view field);

// The picture as 8-bit RGBA: itself when it already is, else a converted copy
// kept in `holder`.
const Picture& as_rgba8(const Picture& picture, Picture& holder);

// How much of pixel (i, j) of a width x height rectangle lies inside it once
// its corners are rounded with `radius` (0: square corners).
struct RoundedCorners {
    float radius, width, height;
    float operator()(std::uint32_t i, std::uint32_t j) const {
        if (radius <= 0.0f) return 1.0f;
        const float u = float(i) + 0.5f, v = float(j) + 0.5f;
        const float dx = u - std::clamp(u, radius, width - radius);
        const float dy = v - std::clamp(v, radius, height - radius);
        return std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
    }
};

// Red, green and blue of `dst` moved toward `src` by the share t (0..1).
inline void mix_rgb(std::uint8_t* dst, const std::uint8_t* src, float t) {
    for (int c = 0; c < 3; ++c) dst[c] = round_to_byte(float(dst[c]) * (1.0f - t) + float(src[c]) * t);
}

// A new RGBA picture of one colour.
Picture filled_picture(std::uint32_t width, std::uint32_t height, RgbaColor color);

}  // namespace zk
