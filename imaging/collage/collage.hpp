#pragma once
// Several pictures laid out on one canvas: a grid, a row, a column, or the
// first picture large beside the others.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "codec/picture.hpp"
#include "imaging/canvas/canvas.hpp"

namespace zk {

struct CollageDesign {
    enum class Layout : std::uint8_t { Grid, Row, Column, Featured };
    Layout layout = Layout::Grid;
    std::uint32_t columns = 0;  // grid only
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t spacing = 0;  // between cells and around them
    std::uint32_t corners = 0;  // corner radius of each cell
    RgbaColor background{};
    bool whole = false;  // show each picture whole; else it fills its cell
};

// A cell of the canvas, in pixels.
struct CollageCell {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool operator==(const CollageCell&) const = default;
};

// The canvas of a collage `width` wide in the shape ratio_w:ratio_h (height
// width x ratio_h / ratio_w, at least 1), or its refusal on `ratio`.
std::expected<CanvasSize, CanvasError> collage_canvas(std::uint32_t width, std::uint32_t ratio_w,
                                                      std::uint32_t ratio_h);

// The cells of `count` pictures under the design, in picture order.
std::vector<CollageCell> collage_cells(const CollageDesign& design, std::size_t count);

// A new RGBA picture of the design's size; pictures beyond the cells are not
// drawn. A canvas over the bounds is refused before anything is allocated.
std::expected<Picture, CanvasError> make_collage(std::span<const Picture> pictures, const CollageDesign& design);

}  // namespace zk
