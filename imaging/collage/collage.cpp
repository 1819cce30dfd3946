/*
 * Lays pictures out in cells on one canvas. make_collage bounds the size, fills the canvas with
 * the background, gets one rectangle per picture from collage_cells and draws picture k into cell
 * k. A picture is scaled either to fill its cell, losing the overhang, or to fit whole over the
 * background, then blended in through the rounded corners. With large spacing cells may land past
 * the canvas edge, and drawing clips them.
 */
#include "imaging/collage/collage.hpp"

#include <algorithm>
#include <cmath>

#include "codec/parallel_rows.hpp"
#include "codec/resample.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

using u64 = std::uint64_t;

// Starts and lengths of k cells sharing a length with spacing g.
struct Share {
    u64 length, g, k, free;
    Share(u64 length_, u64 g_, u64 k_) : length(length_), g(g_), k(k_) {
        // What the cells divide once the k + 1 gaps are taken; 0 when the gaps take it all, since
        // the unsigned subtraction would wrap. Length 100, spacing 10 and 3 cells leave 60: cells
        // of 20 at 10, 40 and 70.
        free = length >= g * (k + 1) ? length - g * (k + 1) : 0;
    }
    u64 start(u64 i) const { return i * free / k + g * (i + 1); }
    // The difference of two rounded-down edges, not free / k, so the remainder is spread and no
    // pixel is lost: 100 over 3 cells gives 33, 33 and 34.
    u64 size(u64 i) const { return std::max<u64>((i + 1) * free / k - i * free / k, 1); }
};

u64 inner(u64 length, u64 g) { return length > 2 * g ? length - 2 * g : 1; }

std::uint32_t u32(u64 v) { return static_cast<std::uint32_t>(std::min<u64>(v, 0xffff'ffffu)); }

CollageCell cell(u64 x, u64 y, u64 w, u64 h) { return {u32(x), u32(y), u32(w), u32(h)}; }

// A picture resized with Catmull-Rom to `scale` and, for a cell it fills, cut
// to the middle of the cell's size: only the kept part is computed, and a
// side that fell short of the cell by rounding is stretched to it with a
// triangle filter.
Picture cell_tile(const Picture& pic, std::uint32_t cw, std::uint32_t ch, bool whole) {
    const float w = float(std::max(pic.width, 1u)), h = float(std::max(pic.height, 1u));
    const float sx = float(cw) / w, sy = float(ch) / h;
    // The larger ratio covers the cell, the smaller fits inside it. For 300x200 in a 100x100 cell,
    // 1/2 gives 150x100, cut to the middle 100 columns, while 1/3 gives 100x67.
    const float scale = whole ? std::min(sx, sy) : std::max(sx, sy);
    // Casting a float of 2^32 or more to 32 bits is undefined, so it is capped first; a very thin
    // picture keeps at least one pixel.
    auto side = [](float v) { return v >= 4294967295.0f ? 0xffff'ffffu : std::max(1u, std::uint32_t(std::round(v))); };
    const std::uint32_t rw = side(w * scale), rh = side(h * scale);
    if (whole) return resize_picture(pic, rw, rh, ResizeFilter::CatmullRom);
    const std::uint32_t left = rw < cw ? 0 : (rw - cw) / 2, top = rh < ch ? 0 : (rh - ch) / 2;
    const ResizeWindow keep{left, top, rw < cw ? rw : std::min(cw, rw - left), rh < ch ? rh : std::min(ch, rh - top)};
    Picture first = resize_window(pic, rw, rh, ResizeFilter::CatmullRom, keep);
    if (rw >= cw && rh >= ch) return first;
    return resize_picture(first, rw < cw ? cw : first.width, rh < ch ? ch : first.height, ResizeFilter::Triangle);
}

// The picture over a background-coloured cell, straight alpha, truncated.
Picture whole_tile(const Picture& resized, std::uint32_t cw, std::uint32_t ch, RgbaColor background) {
    Picture tile = filled_picture(cw, ch, background);
    const std::uint32_t ox = resized.width < cw ? (cw - resized.width) / 2 : 0;
    const std::uint32_t oy = resized.height < ch ? (ch - resized.height) / 2 : 0;
    for (std::uint32_t j = 0; j < resized.height && oy + j < ch; ++j) {
        const std::uint8_t* s = resized.row(j);
        std::uint8_t* d = tile.row(oy + j) + std::size_t(ox) * 4;
        for (std::uint32_t i = 0; i < resized.width && ox + i < cw; ++i, s += 4, d += 4) {
            if (s[3] == 0) continue;
            if (s[3] == 255) {
                std::copy(s, s + 4, d);
                continue;
            }
            const float as = float(s[3]) / 255.0f, ad = float(d[3]) / 255.0f;
            // Above 0 here because clear source pixels were skipped, so the division holds even
            // over a fully transparent background.
            const float a = as + ad - as * ad;
            for (int c = 0; c < 3; ++c)
                d[c] = static_cast<std::uint8_t>((float(d[c]) * ad * (1.0f - as) + float(s[c]) * as) / a);
            d[3] = static_cast<std::uint8_t>(a * 255.0f);
        }
    }
    return tile;
}

void draw_cell(Picture& canvas, const Picture& pic, const CollageCell& c, const CollageDesign& design) {
    if (c.w == 0 || c.h == 0 || pic.width == 0 || pic.height == 0) return;
    Picture holder;
    const Picture& src = as_rgba8(pic, holder);
    Picture tile = cell_tile(src, c.w, c.h, design.whole);
    if (design.whole) tile = whole_tile(tile, c.w, c.h, design.background);
    // Held to half the shorter side, as std::clamp in RoundedCorners needs its lower bound no
    // higher than its upper: corners of 50 on a 40x20 cell become 10.
    const std::uint32_t radius = std::min(design.corners, std::min(c.w, c.h) / 2);
    const RoundedCorners cover{float(radius), float(c.w), float(c.h)};
    const std::uint32_t tw = std::min(tile.width, canvas.width > c.x ? canvas.width - c.x : 0);
    const std::uint32_t th = std::min(tile.height, canvas.height > c.y ? canvas.height - c.y : 0);
    for_row_bands(th, tw * 8ull, [&](std::uint32_t j0, std::uint32_t j1) {
        for (std::uint32_t j = j0; j < j1; ++j) {
            const std::uint8_t* s = tile.row(j);
            std::uint8_t* d = canvas.row(c.y + j) + std::size_t(c.x) * 4;
            // Corner coverage times tile alpha is the weight. Only colour is mixed, so the canvas
            // keeps the background's alpha.
            for (std::uint32_t i = 0; i < tw; ++i, s += 4, d += 4) mix_rgb(d, s, cover(i, j) * float(s[3]) / 255.0f);
        }
    });
}

}  // namespace

std::expected<CanvasSize, CanvasError> collage_canvas(std::uint32_t width, std::uint32_t ratio_w,
                                                      std::uint32_t ratio_h) {
    // Rounded down: width 1000 at 16:9 gives 562. A zero ratio_w gives height 1 instead of
    // dividing by zero.
    const u64 height = ratio_w ? std::max<u64>(u64(width) * ratio_h / ratio_w, 1) : 1;
    return checked_canvas(width, static_cast<double>(height), "ratio");
}

std::vector<CollageCell> collage_cells(const CollageDesign& design, std::size_t count) {
    const u64 n = count, g = design.spacing, W = std::max(design.width, 1u), H = std::max(design.height, 1u);
    std::vector<CollageCell> cells;
    if (n == 0) return cells;
    switch (design.layout) {
        case CollageDesign::Layout::Grid: {
            // Five pictures in 3 columns take 2 rows; the last row keeps the same cell widths and
            // leaves its end empty.
            const u64 cols = std::clamp<u64>(design.columns, 1, n), rows = (n + cols - 1) / cols;
            const Share across(W, g, cols), down(H, g, rows);
            for (u64 k = 0; k < n; ++k) {
                const u64 cx = k % cols, cy = k / cols;
                cells.push_back(cell(across.start(cx), down.start(cy), across.size(cx), down.size(cy)));
            }
            break;
        }
        case CollageDesign::Layout::Row: {
            const Share across(W, g, n);
            for (u64 k = 0; k < n; ++k) cells.push_back(cell(across.start(k), g, across.size(k), inner(H, g)));
            break;
        }
        case CollageDesign::Layout::Column: {
            const Share down(H, g, n);
            for (u64 k = 0; k < n; ++k) cells.push_back(cell(g, down.start(k), inner(W, g), down.size(k)));
            break;
        }
        case CollageDesign::Layout::Featured: {
            if (n == 1) {
                cells.push_back(cell(g, g, inner(W, g), inner(H, g)));
                break;
            }
            // Two thirds of what three gaps leave: width 1000 with spacing 10 gives 646, and the
            // side column starts at 666 with the other 324.
            const u64 big = W < 3 * g ? 0 : 2 * (W - 3 * g) / 3;
            cells.push_back(cell(g, g, big, inner(H, g)));
            const u64 x = 2 * g + big, w = W >= 3 * g + big + 1 ? W - 3 * g - big : 1;
            const Share down(H, g, n - 1);
            for (u64 k = 0; k + 1 < n; ++k) cells.push_back(cell(x, down.start(k), w, down.size(k)));
            break;
        }
    }
    return cells;
}

std::expected<Picture, CanvasError> make_collage(std::span<const Picture> pictures, const CollageDesign& design) {
    // The error names the width only when that alone breaks the side limit; otherwise the height
    // is too large and the ratio is named.
    auto size = TRY(checked_canvas(std::max(design.width, 1u), std::max(design.height, 1u),
                                   design.width > MAX_CANVAS_SIDE ? "width" : "ratio"));
    Picture canvas = filled_picture(size.width, size.height, design.background);
    const std::vector<CollageCell> cells = collage_cells(design, pictures.size());
    for (std::size_t k = 0; k < cells.size(); ++k) draw_cell(canvas, pictures[k], cells[k], design);
    return canvas;
}

}  // namespace zk
