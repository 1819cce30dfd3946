#pragma once
// The crop rectangle's handles, drags and whole-pixel form, and one frame of
// the crop canvas: the pointer in, the rectangle changed in place, shapes
// out. Picture space is the (turned) picture's pixel grid; screen space the
// window's points.
#include <array>
#include <cstdint>
#include <optional>

#include "ui/canvas/pointer.hpp"
#include "ui/canvas/shapes.hpp"

namespace zk {

// The sides a handle moves; all four is a move of the whole rectangle.
struct EdgeSet {
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool operator==(const EdgeSet&) const = default;
    bool is_move() const { return left && right && top && bottom; }
};
inline constexpr EdgeSet EDGES_MOVE{true, true, true, true};

// The sides keep this many picture pixels between them.
inline constexpr float CROP_MIN_SIDE = 8;

struct CropHandle {
    Vec2 at;
    EdgeSet edges;
};
// The eight handles of a screen rectangle: the corners top-left, top-right,
// bottom-left, bottom-right, then the middles of top, bottom, left, right.
std::array<CropHandle, 8> crop_handles(const CanvasRect& screen);

// The handle or edge band under a screen point, or none.
std::optional<EdgeSet> crop_handle_at(const CanvasRect& screen, Vec2 point);

// The rectangle after dragging `edges` by (dx, dy) picture pixels from
// `start`; always inside [0, width] x [0, height].
CanvasRect drag_crop_rect(const CanvasRect& start, EdgeSet edges, float dx, float dy, float width, float height,
                          bool lock, float ratio);

// The pointer shape for a hit-test result; none leaves the pointer alone.
std::optional<CursorShape> handle_cursor(std::optional<EdgeSet> hit, bool inside);

// The largest rectangle of the ratio inside the picture, centred on the
// centre of `current` as far as the picture allows.
CanvasRect fit_aspect_rect(const CanvasRect& current, float width, float height, float ratio);

struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 1;
    std::uint32_t h = 1;
    bool operator==(const PixelRect&) const = default;
};
// The rectangle in whole pixels, never empty, inside the picture.
PixelRect pixel_crop_rect(const CanvasRect& rect, float width, float height);

CanvasRect to_screen(const PictureView& view, const CanvasRect& r);

// A drag in progress: what it moves, the rectangle and the screen point
// where it began.
struct CropDrag {
    EdgeSet edges;
    CanvasRect start;
    Vec2 origin;
    bool operator==(const CropDrag&) const = default;
};

struct CropFrame {
    bool changed = false;
    std::optional<CursorShape> cursor;
};

// Applies one frame of pointer input to the crop rectangle.
CropFrame crop_canvas_step(std::optional<CropDrag>& drag, const CanvasPointer& pointer, const PictureView& view,
                           CanvasRect& crop, float width, float height, bool lock, float ratio);

// The handles as halo and bar, in `color`.
void paint_crop_handles(CanvasShapes& out, const CanvasRect& screen, Color color);
// The canvas of one frame: the dimmed surround, the thirds while dragging,
// the outline and the handles, clipped near the picture.
CanvasShapes crop_canvas_shapes(const CanvasRect& picture, const CanvasRect& crop, bool dragging, Color accent);

}  // namespace zk
