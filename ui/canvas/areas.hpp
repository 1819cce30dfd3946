#pragma once
// The area list canvas: areas to cover, drawn as rectangles, ellipses or
// freehand outlines over a picture; drags add, move and resize them, a
// click selects, Delete removes. The caller owns the lists and the
// selection; one frame of pointer input changes them in place.
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "ui/canvas/crop.hpp"

namespace zk {

enum class OutlineKind { Rect, Ellipse, Free };

// How an area is drawn within its box; a freehand outline's points run
// from 0 to 1 across the box and close on themselves.
struct AreaOutline {
    OutlineKind kind = OutlineKind::Rect;
    std::vector<Vec2> points;
    bool operator==(const AreaOutline&) const = default;
};

// What a drag on an empty spot draws.
enum class NewAreaKind { Rectangle, Ellipse, Freehand };

struct AreaAdjust {
    EdgeSet edges;
    std::size_t index = 0;
    CanvasRect start;  // picture space
    Vec2 origin;       // screen
};
struct AreaNewBox {
    Vec2 start;  // picture space, not clamped
};
struct AreaFreehand {
    std::vector<Vec2> points;  // picture space
};
using AreaDrag = std::variant<AreaAdjust, AreaNewBox, AreaFreehand>;

// Box and stroke sizes, in screen points, below which nothing is added.
inline constexpr float AREA_MIN_SCREEN = 6;
inline constexpr float FREEHAND_STEP = 2;

struct AreaList {
    std::vector<CanvasRect>& areas;
    std::vector<AreaOutline>& outlines;
    std::optional<std::size_t>& selection;
};

struct AreaFrame {
    bool changed = false;  // an area added, moved, resized or removed
    std::optional<CursorShape> cursor;
};

// One frame: outline length, drag start, drag, drag stop, click, Delete.
AreaFrame area_canvas_step(std::optional<AreaDrag>& drag, const CanvasPointer& pointer, const PictureView& view,
                           AreaList list, NewAreaKind kind, float width, float height);

// The topmost area whose screen box holds the point (borders included).
std::optional<std::size_t> area_at(const PictureView& view, const std::vector<CanvasRect>& areas, Vec2 point);

// Freehand points as (u, v) across their box.
std::vector<Vec2> outline_from_points(const std::vector<Vec2>& points, const CanvasRect& box);

CanvasShapes area_canvas_shapes(const CanvasRect& picture, const PictureView& view,
                                const std::vector<CanvasRect>& areas, const std::vector<AreaOutline>& outlines,
                                std::optional<std::size_t> selection, const std::optional<AreaDrag>& drag,
                                Color accent);

}  // namespace zk
