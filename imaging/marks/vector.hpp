#pragma once
// What the marks are drawn with, on a cairo context: paths and
// text blocks drawn from font outlines with per-character fallback.
#include <cairo.h>

#include <span>
#include <string_view>

#include "imaging/marks/marks.hpp"

namespace zk {

// The path through the points: a move to the first and a line to each next;
// one point becomes a line 0.01 to its right (so round caps draw a dot).
// False, with no path, for no points.
bool polyline_path(cairo_t* cr, std::span<const MarkDrawing::Point> points);

// A quadratic curve from (x0, y0), the current point, as the cubic that
// traces the same curve.
void quadratic_to(cairo_t* cr, double x0, double y0, double cx, double cy, double x, double y);

struct Paint {
    double r = 0, g = 0, b = 0, a = 1;  // straight colour, 0..1
};
Paint paint_of(MarkDrawing::Color color);

struct TextExtent {
    double width = 0;   // the longest line's advances
    double height = 0;  // lines x line step
};

// Text blocks: lines at every line feed, each character from the first font
// that maps it, advances without kerning or shaping; a character no font
// maps moves on by size / 2. Both 0 when no font is usable.
TextExtent measure_text_block(std::string_view text, double size, std::span<const FaceBytes> fonts);

// Fills the glyph outlines of the block, top-left corner at (x, y), as one
// path in the context's user space.
void draw_text_block(cairo_t* cr, std::string_view text, double x, double y, double size,
                     std::span<const FaceBytes> fonts, const Paint& paint);

}  // namespace zk
