/*
 * Turns pointer input into changes of a crop rectangle and lists the shapes that show it. In
 * crop_canvas_step a press is hit-tested in screen space, the grabbed sides and the starting
 * rectangle go into the caller's drag state, and later frames recompute the crop from that start
 * through drag_crop_rect. No state is held here between frames, so the caller has to pass the same
 * drag back each time. The drawing functions take rectangles already in screen points, while
 * pixel_crop_rect works in picture pixels.
 */
#include "ui/canvas/crop.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zk {
namespace {

constexpr float CORNER_REACH = 20;
constexpr float EDGE_REACH = 10;

// std::clamp wants low <= high; a rectangle or picture narrower than the
// minimum side gives the bounds the other way round.
float clamp_between(float v, float a, float b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

// The gap two sides keep on an axis of the picture: a picture narrower than
// the gap keeps half its size, so that it can still be cropped.
float min_side(float extent) { return extent >= CROP_MIN_SIDE ? CROP_MIN_SIDE : std::max(0.0f, extent / 2); }

float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Zero and below, or not a number, gives 0 and a huge value the largest integer, since converting
// a double outside the target's range is undefined.
std::uint32_t saturate(double v) {
    if (!(v > 0)) return 0;
    if (v >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(v);
}

}  // namespace

std::array<CropHandle, 8> crop_handles(const CanvasRect& s) {
    const float mx = (s.left + s.right) / 2, my = (s.top + s.bottom) / 2;
    return {{
        {{s.left, s.top}, {.left = true, .top = true}},
        {{s.right, s.top}, {.right = true, .top = true}},
        {{s.left, s.bottom}, {.left = true, .bottom = true}},
        {{s.right, s.bottom}, {.right = true, .bottom = true}},
        {{mx, s.top}, {.top = true}},
        {{mx, s.bottom}, {.bottom = true}},
        {{s.left, my}, {.left = true}},
        {{s.right, my}, {.right = true}},
    }};
}

// Corners come first, so they win where their reach overlaps an edge band. Top and bottom are
// tested before left and right, so they win in a very flat rectangle.
std::optional<EdgeSet> crop_handle_at(const CanvasRect& s, Vec2 p) {
    const auto handles = crop_handles(s);
    for (std::size_t i = 0; i < 4; ++i)
        if (distance(handles[i].at, p) < CORNER_REACH) return handles[i].edges;
    const bool inside_y = s.top < p.y && p.y < s.bottom;
    if (s.left < p.x && p.x < s.right) {
        if (std::abs(p.y - s.top) < EDGE_REACH) return EdgeSet{.top = true};
        if (std::abs(p.y - s.bottom) < EDGE_REACH) return EdgeSet{.bottom = true};
    }
    if (!inside_y) return std::nullopt;
    if (std::abs(p.x - s.left) < EDGE_REACH) return EdgeSet{.left = true};
    if (std::abs(p.x - s.right) < EDGE_REACH) return EdgeSet{.right = true};
    return std::nullopt;
}

CanvasRect drag_crop_rect(const CanvasRect& start, EdgeSet e, float dx, float dy, float width, float height,
                          bool lock, float ratio) {
    const float x0 = start.left, y0 = start.top, x1 = start.right, y1 = start.bottom;
    if (e.is_move()) {
        // Clamping the offset instead of the sides keeps the size: with left 10, right 60 and a
        // width of 100, dx is held between -10 and 40.
        dx = clamp_between(dx, -x0, width - x1);
        dy = clamp_between(dy, -y0, height - y1);
        return {x0 + dx, y0 + dy, x1 + dx, y1 + dy};
    }
    const float gx = min_side(width), gy = min_side(height);
    // The last clamp keeps a side inside the picture when the start
    // rectangle was narrower than the gap.
    CanvasRect r = start;
    // The gap stops a side short of the opposite one: with x1 = 50 and a gap of 8, the left side
    // goes no further right than 42.
    if (e.left) r.left = std::clamp(clamp_between(x0 + dx, 0, x1 - gx), 0.0f, std::max(0.0f, width));
    if (e.right) r.right = std::clamp(clamp_between(x1 + dx, x0 + gx, width), 0.0f, std::max(0.0f, width));
    if (e.top) r.top = std::clamp(clamp_between(y0 + dy, 0, y1 - gy), 0.0f, std::max(0.0f, height));
    if (e.bottom) r.bottom = std::clamp(clamp_between(y1 + dy, y0 + gy, height), 0.0f, std::max(0.0f, height));
    // A ratio that is zero, negative, infinite or not a number leaves the free result as it is,
    // because the steps below divide by it.
    if (!lock || !(ratio > 0) || !std::isfinite(ratio)) return r;

    float w = 0, h = 0;
    if (e.left || e.right) {
        w = r.right - r.left;
        h = w / ratio;
    } else {
        h = r.bottom - r.top;
        w = ratio * h;
    }
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // Room is measured from the side that stays put to the picture's border. An axis without a
    // moved side grows both ways from its centre, so it gets twice the distance to the nearer
    // border.
    const float room_x = e.left ? x1 : e.right ? width - x0 : 2 * std::min(cx, width - cx);
    const float room_y = e.top ? y1 : e.bottom ? height - y0 : 2 * std::min(cy, height - cy);
    // One factor shrinks both sides, which keeps the ratio: 200 by 100 with room for 150 by 90
    // gives s = 0.75, hence 150 by 75.
    float s = 1;
    if (w > 0) s = std::min(s, room_x / w);
    if (h > 0) s = std::min(s, room_y / h);
    s = std::max(s, 0.0f);
    w *= s;
    h *= s;
    const float left = e.left ? x1 - w : e.right ? x0 : cx - w / 2;
    const float top = e.top ? y1 - h : e.bottom ? y0 : cy - h / 2;
    return {left, top, left + w, top + h};
}

std::optional<CursorShape> handle_cursor(std::optional<EdgeSet> hit, bool inside) {
    if (!hit) return inside ? std::optional(CursorShape::OpenHand) : std::nullopt;
    const EdgeSet e = *hit;
    // Has to precede the diagonal tests, which a move with all four sides set would pass as well.
    if (e.is_move()) return CursorShape::OpenHand;
    if ((e.left && e.top) || (e.right && e.bottom)) return CursorShape::ResizeDiagonalDown;
    if ((e.right && e.top) || (e.left && e.bottom)) return CursorShape::ResizeDiagonalUp;
    if (e.left || e.right) return CursorShape::ResizeHorizontal;
    return CursorShape::ResizeVertical;
}

CanvasRect fit_aspect_rect(const CanvasRect& current, float width, float height, float ratio) {
    // Full width is tried first, then full height if that is too tall. A 400 by 300 picture with
    // ratio 1 gives 300 by 300, and for a centre at x = 50 the left side is held at 0. The ratio
    // must be above zero.
    float w = width, h = width / ratio;
    if (width / ratio > height) {
        w = height * ratio;
        h = height;
    }
    const float cx = (current.left + current.right) / 2, cy = (current.top + current.bottom) / 2;
    const float left = clamp_between(cx - w / 2, 0, width - w);
    const float top = clamp_between(cy - h / 2, 0, height - h);
    return {left, top, left + w, top + h};
}

PixelRect pixel_crop_rect(const CanvasRect& r, float width, float height) {
    // Negated tests so that a side that is not a number counts as empty.
    if (!(width >= 1) || !(height >= 1) || !(r.right > r.left) || !(r.bottom > r.top)) return {};
    const std::uint32_t pw = saturate(width), ph = saturate(height);
    PixelRect out;
    // The position is capped first, so that at least one pixel is left for the size. With a width
    // of 100, sides at 99.7 and 100 give x = 99 and a rounded width of 0, raised to 1.
    out.x = std::min(saturate(std::round(double(r.left))), pw - 1);
    out.y = std::min(saturate(std::round(double(r.top))), ph - 1);
    out.w = std::max<std::uint32_t>(1, std::min(saturate(std::round(double(r.right) - r.left)), pw - out.x));
    out.h = std::max<std::uint32_t>(1, std::min(saturate(std::round(double(r.bottom) - r.top)), ph - out.y));
    return out;
}

CanvasRect to_screen(const PictureView& view, const CanvasRect& r) {
    const Vec2 a = view.to_screen({r.left, r.top}), b = view.to_screen({r.right, r.bottom});
    return {a.x, a.y, b.x, b.y};
}

CropFrame crop_canvas_step(std::optional<CropDrag>& drag, const CanvasPointer& p, const PictureView& view,
                           CanvasRect& crop, float width, float height, bool lock, float ratio) {
    CropFrame frame;
    if (p.drag_started) {
        drag.reset();
        // The press point is preferred, as the pointer may have left the handle by the time the
        // drag is recognised.
        if (const auto origin = p.press_origin ? p.press_origin : p.position) {
            const CanvasRect screen = to_screen(view, crop);
            std::optional<EdgeSet> edges = crop_handle_at(screen, *origin);
            if (!edges && rect_contains(screen, *origin)) edges = EDGES_MOVE;
            if (edges) drag = CropDrag{*edges, crop, *origin};
        }
    }
    if (p.dragging && p.position && drag && view.scale > 0) {
        // Offsets count from the press and apply to the starting rectangle, so clamping does not
        // add up over frames and the crop follows the pointer back.
        const float dx = (p.position->x - drag->origin.x) / view.scale;
        const float dy = (p.position->y - drag->origin.y) / view.scale;
        const CanvasRect next = drag_crop_rect(drag->start, drag->edges, dx, dy, width, height, lock, ratio);
        if (next != crop) {
            crop = next;
            frame.changed = true;
        }
    }
    // Comes after the drag above, so that movement reported together with the stop still counts.
    if (p.drag_stopped) drag.reset();
    if (p.hovered && p.position) {
        const CanvasRect screen = to_screen(view, crop);
        frame.cursor = handle_cursor(crop_handle_at(screen, *p.position), rect_contains(screen, *p.position));
    }
    return frame;
}

void paint_crop_handles(CanvasShapes& out, const CanvasRect& screen, Color color) {
    constexpr Color HALO{220, 220, 220, 220};
    for (std::size_t i = 0; const CropHandle& h : crop_handles(screen)) {
        const float hw = i < 4 ? 8 : i < 6 ? 15 : 3.5f;
        const float hh = i < 4 ? 8 : i < 6 ? 3.5f : 15;
        ++i;
        const CanvasRect bar{h.at.x - hw, h.at.y - hh, h.at.x + hw, h.at.y + hh};
        fill_rect(out, {bar.left - 1.5f, bar.top - 1.5f, bar.right + 1.5f, bar.bottom + 1.5f}, 4, HALO);
        fill_rect(out, bar, 3, color);
    }
}

CanvasShapes crop_canvas_shapes(const CanvasRect& pic, const CanvasRect& c, bool dragging, Color accent) {
    constexpr Color DIM{0, 0, 0, 130};
    constexpr Color THIRDS{110, 110, 110, 110};
    CanvasShapes out;
    // Has to come first, as a clip acts on later shapes; the margin of 20 leaves room for handles
    // that reach past the picture's border.
    clip(out, {pic.left - 20, pic.top - 20, pic.right + 20, pic.bottom + 20});
    // The four bands must not overlap, since the translucent colour would look darker where two
    // met.
    fill_rect(out, {pic.left, pic.top, pic.right, c.top}, 0, DIM);
    fill_rect(out, {pic.left, c.bottom, pic.right, pic.bottom}, 0, DIM);
    fill_rect(out, {pic.left, c.top, c.left, c.bottom}, 0, DIM);
    fill_rect(out, {c.right, c.top, pic.right, c.bottom}, 0, DIM);
    if (dragging) {
        for (const float t : {1.0f / 3, 2.0f / 3}) {
            const float x = c.left + (c.right - c.left) * t, y = c.top + (c.bottom - c.top) * t;
            line(out, {x, c.top}, {x, c.bottom}, 1, THIRDS);
            line(out, {c.left, y}, {c.right, y}, 1, THIRDS);
        }
    }
    stroke_rect(out, c, 0, 2, accent);
    paint_crop_handles(out, c, accent);
    return out;
}

}  // namespace zk
