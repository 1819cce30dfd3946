#pragma once
// What a canvas draws in one frame, as plain shapes in screen points with
// premultiplied colours; the kit turns them into toolkit drawing, tests read
// them directly.
#include <vector>

#include "ui/geometry/geometry.hpp"
#include "ui/theme/theme.hpp"

namespace zk {

// Four sides, in picture pixels or screen points as the use says.
struct CanvasRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    bool operator==(const CanvasRect&) const = default;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
};

// Borders included.
inline bool rect_contains(const CanvasRect& r, Vec2 p) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

enum class ShapeKind { FillRect, StrokeRect, Ellipse, Polyline, Clip };

struct CanvasShape {
    ShapeKind kind = ShapeKind::FillRect;
    CanvasRect rect;  // the box of rectangles and ellipses, the clip area
    float rounding = 0;
    float width = 0;  // stroke width; fills have 0
    Color color;
    std::vector<Vec2> points;  // polylines
    bool closed = false;
};

using CanvasShapes = std::vector<CanvasShape>;

// The shapes as a painter receives them.
void fill_rect(CanvasShapes& out, const CanvasRect& r, float rounding, Color color);
void stroke_rect(CanvasShapes& out, const CanvasRect& r, float rounding, float width, Color color);
void line(CanvasShapes& out, Vec2 a, Vec2 b, float width, Color color);
void stroke_ellipse(CanvasShapes& out, const CanvasRect& box, float width, Color color);
void polyline(CanvasShapes& out, std::vector<Vec2> points, bool closed, float width, Color color);
// Later shapes are clipped to the rectangle.
void clip(CanvasShapes& out, const CanvasRect& r);

// Pointer shapes the canvases ask for.
enum class CursorShape { OpenHand, ResizeDiagonalDown, ResizeDiagonalUp, ResizeHorizontal, ResizeVertical, Crosshair };

}  // namespace zk
