#pragma once
// Covering part of a picture with a plain colour or a smooth mosaic: a box,
// the ellipse in it, or a free outline inside it.
#include <array>
#include <cstdint>
#include <vector>

#include "codec/picture.hpp"
#include "imaging/canvas/canvas.hpp"

namespace zk {

// In pixels; it may reach past the right and bottom edges.
struct CoverBox {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
};

struct CoverOutline {
    enum class Kind : std::uint8_t { Rect, Ellipse, Free };
    Kind kind = Kind::Rect;
    // Free: a closed polygon in box units (u = 0 left edge, 1 right edge;
    // v = 0 top, 1 bottom), the last point joined to the first.
    std::vector<std::array<float, 2>> points;
};

struct CoverMode {
    enum class Kind : std::uint8_t { Fill, Blur };
    Kind kind = Kind::Fill;
    RgbaColor color{};  // Fill: written as it is, alpha included

    static CoverMode fill(RgbaColor color) { return {Kind::Fill, color}; }
    static CoverMode blur() { return {Kind::Blur, {}}; }
};

// Covers the part of the box inside the picture; the picture becomes RGBA.
void cover_rect(Picture& picture, CoverBox box, const CoverMode& mode);

// Covers the pixels of the box inside the picture whose centres lie inside
// the outline (even-odd rule for a free outline).
void redact_region(Picture& picture, CoverBox box, const CoverOutline& outline, const CoverMode& mode);

}  // namespace zk
