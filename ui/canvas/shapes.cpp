/*
 * Appends one plain record per call to a frame's shape list and draws nothing itself. Rectangles,
 * ellipses and clips are complete once the common helper has filled them; a polyline adds its
 * points and closed flag afterwards, and a line is an open polyline of two points.
 */
#include "ui/canvas/shapes.hpp"

#include <utility>

namespace zk {
namespace {

CanvasShape shape(ShapeKind kind, const CanvasRect& r, float rounding, float width, Color color) {
    CanvasShape s;
    s.kind = kind;
    s.rect = r;
    s.rounding = rounding;
    s.width = width;
    s.color = color;
    return s;
}

}  // namespace

void fill_rect(CanvasShapes& out, const CanvasRect& r, float rounding, Color color) {
    out.push_back(shape(ShapeKind::FillRect, r, rounding, 0, color));
}

void stroke_rect(CanvasShapes& out, const CanvasRect& r, float rounding, float width, Color color) {
    out.push_back(shape(ShapeKind::StrokeRect, r, rounding, width, color));
}

void stroke_ellipse(CanvasShapes& out, const CanvasRect& box, float width, Color color) {
    out.push_back(shape(ShapeKind::Ellipse, box, 0, width, color));
}

void polyline(CanvasShapes& out, std::vector<Vec2> points, bool closed, float width, Color color) {
    CanvasShape s = shape(ShapeKind::Polyline, {}, 0, width, color);
    s.points = std::move(points);
    s.closed = closed;
    out.push_back(std::move(s));
}

void line(CanvasShapes& out, Vec2 a, Vec2 b, float width, Color color) { polyline(out, {a, b}, false, width, color); }

// Goes into the same list as the drawn shapes, so its place there decides which of them it
// affects.
void clip(CanvasShapes& out, const CanvasRect& r) { out.push_back(shape(ShapeKind::Clip, r, 0, 0, {})); }

}  // namespace zk
