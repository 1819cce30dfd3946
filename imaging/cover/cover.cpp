/*
 * Overwrites part of a picture in place with a flat colour or a smoothed mosaic. Both entry points
 * first turn the picture into 8-bit RGBA and cut the box to its bounds, because the helpers
 * address pixels as four bytes and check no bounds themselves. A rectangle is covered directly. An
 * ellipse or polygon is covered in a copy of the box, and only the pixels inside the outline are
 * written back.
 */
#include "imaging/cover/cover.hpp"

#include <algorithm>
#include <cstring>

#include "codec/parallel_rows.hpp"

namespace zk {

namespace {

// The box cut to the picture.
CoverBox clipped(const Picture& p, CoverBox b) {
    // Capping the corner first keeps the subtractions from wrapping below zero. In a picture 100
    // wide, x = 90 with w = 30 gives w = 10, while x = 120 gives x = 100 and w = 0.
    const std::uint32_t x = std::min(b.x, p.width), y = std::min(b.y, p.height);
    return {x, y, std::min(p.width - x, b.w), std::min(p.height - y, b.h)};
}

void make_rgba(Picture& picture) {
    if (picture.type != SampleType::U8 || picture.channels != 4) picture = convert_layout(std::move(picture), 4);
}

// Cell means from the box as it was, then each pixel interpolated between
// the four nearest cell means.
void mosaic(Picture& p, CoverBox b) {
    // A tenth of the longer side, held between 4 and 64 pixels: a 300 x 120 box gets cells of 30,
    // so 10 columns and 4 rows.
    std::uint32_t cell = std::max(b.w, b.h) / 10;
    if (cell < 5) cell = 4;
    cell = std::min(cell, 64u);
    const std::uint32_t cols = (b.w + cell - 1) / cell, rows = (b.h + cell - 1) / cell;
    std::vector<float> means(std::size_t(cols) * rows * 4);
    for_row_bands(rows, std::uint64_t(b.w) * cell * 4, [&](std::uint32_t r0, std::uint32_t r1) {
        for (std::uint32_t cy = r0; cy < r1; ++cy) {
            const std::uint32_t y1 = std::min(b.h, (cy + 1) * cell);
            for (std::uint32_t cx = 0; cx < cols; ++cx) {
                const std::uint32_t x1 = std::min(b.w, (cx + 1) * cell);
                // At most 64 x 64 samples of 255 add up here, 1,044,480, which fits 32 bits and is
                // still exact as a float.
                std::uint32_t sum[4] = {};
                for (std::uint32_t y = cy * cell; y < y1; ++y) {
                    const std::uint8_t* s = p.row(b.y + y) + std::size_t(b.x + cx * cell) * 4;
                    for (std::uint32_t x = cx * cell; x < x1; ++x, s += 4)
                        for (int c = 0; c < 4; ++c) sum[c] += s[c];
                }
                // Cells in the last column or row may be cut short, so the mean divides by the
                // pixels really summed.
                const float count = float((y1 - cy * cell) * (x1 - cx * cell));
                for (int c = 0; c < 4; ++c) means[(std::size_t(cy) * cols + cx) * 4 + c] = float(sum[c]) / count;
            }
        }
    });
    const float size = float(cell);
    auto place = [&](std::uint32_t i, std::uint32_t last, std::uint32_t& lo, std::uint32_t& hi, float& t) {
        // A mean belongs to the centre of its cell, hence the half-cell shift. With cells of 10,
        // pixel 14 gives 14.5 / 10 - 0.5 = 0.95: 5% of cell 0 and 95% of cell 1. Pixels before the
        // first centre clamp to 0; past the last centre lo equals hi, so t has no effect.
        const float f = std::max((float(i) + 0.5f) / size - 0.5f, 0.0f);
        lo = std::min(static_cast<std::uint32_t>(f), last);
        hi = std::min(lo + 1, last);
        t = f - float(lo);
    };
    for_row_bands(b.h, std::uint64_t(b.w) * 16, [&](std::uint32_t j0, std::uint32_t j1) {
        for (std::uint32_t j = j0; j < j1; ++j) {
            std::uint32_t cy, cy2;
            float ty;
            place(j, rows - 1, cy, cy2, ty);
            std::uint8_t* d = p.row(b.y + j) + std::size_t(b.x) * 4;
            for (std::uint32_t i = 0; i < b.w; ++i, d += 4) {
                std::uint32_t cx, cx2;
                float tx;
                place(i, cols - 1, cx, cx2, tx);
                auto m = [&](std::uint32_t r, std::uint32_t c, int ch) {
                    return means[(std::size_t(r) * cols + c) * 4 + ch];
                };
                for (int c = 0; c < 4; ++c) {
                    const float top = m(cy, cx, c) + (m(cy, cx2, c) - m(cy, cx, c)) * tx;
                    const float bottom = m(cy2, cx, c) + (m(cy2, cx2, c) - m(cy2, cx, c)) * tx;
                    d[c] = round_to_byte(top + (bottom - top) * ty);
                }
            }
        }
    });
}

void cover_clipped(Picture& p, CoverBox b, const CoverMode& mode) {
    // Past this check mosaic has at least one row and one column of cells, so its rows - 1 and
    // cols - 1 are valid last indices.
    if (b.w == 0 || b.h == 0) return;
    if (mode.kind == CoverMode::Kind::Blur) return mosaic(p, b);
    for (std::uint32_t y = b.y; y < b.y + b.h; ++y) {
        std::uint8_t* d = p.row(y) + std::size_t(b.x) * 4;
        for (std::uint32_t x = 0; x < b.w; ++x) std::memcpy(d + 4 * x, mode.color.data(), 4);
    }
}

// Flips the answer at each edge that a ray from the point towards larger u crosses; an odd number
// of crossings means inside. An empty list skips the loop and gives false.
bool inside_polygon(const std::vector<std::array<float, 2>>& pts, float u, float v) {
    bool inside = false;
    for (std::size_t k = 0, prev = pts.size() - 1; k < pts.size(); prev = k++) {
        const auto& p = pts[k];
        const auto& q = pts[prev];
        // The first test is true only for an edge whose ends lie on different sides of v, so a
        // horizontal edge never reaches the division by q[1] - p[1].
        if ((v < p[1]) != (v < q[1]) && u < p[0] + (v - p[1]) * (q[0] - p[0]) / (q[1] - p[1])) inside = !inside;
    }
    return inside;
}

}  // namespace

void cover_rect(Picture& picture, CoverBox box, const CoverMode& mode) {
    make_rgba(picture);
    cover_clipped(picture, clipped(picture, box), mode);
}

void redact_region(Picture& picture, CoverBox box, const CoverOutline& outline, const CoverMode& mode) {
    if (outline.kind == CoverOutline::Kind::Rect) return cover_rect(picture, box, mode);
    make_rgba(picture);
    const CoverBox c = clipped(picture, box);
    if (c.w == 0 || c.h == 0) return;
    if (outline.kind == CoverOutline::Kind::Free && outline.points.empty()) return;
    // The whole clipped box is covered in a copy, so a blur keeps the cell
    // size of the box; only the pixels inside the outline take the copy.
    Picture copy = Picture::allocate(c.w, c.h, 4);
    for (std::uint32_t j = 0; j < c.h; ++j)
        std::memcpy(copy.row(j), picture.row(c.y + j) + std::size_t(c.x) * 4, std::size_t(c.w) * 4);
    cover_clipped(copy, {0, 0, c.w, c.h}, mode);
    const bool ellipse = outline.kind == CoverOutline::Kind::Ellipse;
    for_row_bands(c.h, std::uint64_t(c.w) * (ellipse ? 4 : outline.points.size() * 4),
                  [&](std::uint32_t j0, std::uint32_t j1) {
        for (std::uint32_t j = j0; j < j1; ++j) {
            // Measured against the uncut box, so an outline reaching past the picture is cut off,
            // not squeezed. For a box 200 wide of which 50 pixels are inside, the last u is 49.5 /
            // 200 = 0.2475.
            const float v = (float(c.y + j - box.y) + 0.5f) / float(box.h);
            const std::uint8_t* s = copy.row(j);
            std::uint8_t* d = picture.row(c.y + j) + std::size_t(c.x) * 4;
            for (std::uint32_t i = 0; i < c.w; ++i) {
                const float u = (float(c.x + i - box.x) + 0.5f) / float(box.w);
                // In box units the ellipse is a circle of radius 0.5 around (0.5, 0.5), and 0.25
                // is that radius squared.
                const bool in = ellipse ? (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) <= 0.25f
                                        : inside_polygon(outline.points, u, v);
                if (in) std::memcpy(d + 4 * i, s + 4 * i, 4);
            }
        }
    });
}

}  // namespace zk
