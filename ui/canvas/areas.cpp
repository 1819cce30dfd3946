/*
 * Turns pointer and key input over a picture into edits of a list of areas, and turns that list
 * into shapes to draw. Areas are kept in picture coordinates, while hits, handles and minimum
 * sizes are judged on the screen, so they feel the same at any zoom. Outlines run parallel to the
 * areas by index, and edits must keep the two in step. The drag passed to area_canvas_step has to
 * survive between frames, as it holds the gesture in progress, including a freehand stroke that is
 * not yet an area.
 */
#include "ui/canvas/areas.hpp"

#include <algorithm>
#include <cmath>

namespace zk {
namespace {

// std::clamp needs its lower bound not to exceed the upper one, so a negative size is raised to 0
// first.
Vec2 clamp_into(Vec2 p, float width, float height) {
    return {std::clamp(p.x, 0.0f, std::max(0.0f, width)), std::clamp(p.y, 0.0f, std::max(0.0f, height))};
}

// Needs at least one point, because the box is seeded from the first; finish_stroke calls it with
// three or more.
CanvasRect bounds_of(const std::vector<Vec2>& points) {
    CanvasRect b{points.front().x, points.front().y, points.front().x, points.front().y};
    for (const Vec2 p : points) {
        b.left = std::min(b.left, p.x), b.right = std::max(b.right, p.x);
        b.top = std::min(b.top, p.y), b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

// A selection whose index lies past the end of the list counts as none.
std::optional<std::size_t> valid(std::optional<std::size_t> selection, std::size_t count) {
    return selection && *selection < count ? selection : std::nullopt;
}

// Decides by priority what a press takes hold of: a handle of the selected area, then the topmost
// area under the pointer, and otherwise a new shape. Handles come first so that they can still be
// grabbed where another area overlaps them.
void start_drag(std::optional<AreaDrag>& drag, Vec2 origin, const PictureView& view, AreaList& list,
                NewAreaKind kind, float width, float height) {
    if (const auto sel = valid(list.selection, list.areas.size())) {
        if (const auto edges = crop_handle_at(to_screen(view, list.areas[*sel]), origin)) {
            drag = AreaAdjust{*edges, *sel, list.areas[*sel], origin};
            return;
        }
    }
    if (const auto hit = area_at(view, list.areas, origin)) {
        list.selection = hit;
        drag = AreaAdjust{EDGES_MOVE, *hit, list.areas[*hit], origin};
        return;
    }
    // A freehand start is clamped to the picture at once, while a box start stays raw because
    // continue_drag clips the rectangle built from it.
    const Vec2 at = view.to_picture(origin);
    if (kind == NewAreaKind::Freehand)
        drag = AreaFreehand{{clamp_into(at, width, height)}};
    else
        drag = AreaNewBox{at};
}

// Gives whether the lists changed.
bool continue_drag(std::optional<AreaDrag>& drag, Vec2 pointer, const PictureView& view, AreaList& list,
                   NewAreaKind kind, float width, float height) {
    const Vec2 c = view.to_picture(pointer);
    if (auto* adjust = std::get_if<AreaAdjust>(&*drag)) {
        if (adjust->index >= list.areas.size()) return false;
        // Movement is measured from the start of the drag and applied to the rectangle as it was
        // then, so nothing adds up from frame to frame. At scale 2, 30 pixels on the screen are 15
        // picture units.
        const float dx = (pointer.x - adjust->origin.x) / view.scale, dy = (pointer.y - adjust->origin.y) / view.scale;
        const CanvasRect next = drag_crop_rect(adjust->start, adjust->edges, dx, dy, width, height, false, 1);
        if (next == list.areas[adjust->index]) return false;
        list.areas[adjust->index] = next;
        return true;
    }
    if (auto* box = std::get_if<AreaNewBox>(&*drag)) {
        const Vec2 s = box->start;
        // Orders the two corners and clips them to the picture: x from -10 to 50 becomes 0 to 50.
        const CanvasRect r{std::max(std::min(s.x, c.x), 0.0f), std::max(std::min(s.y, c.y), 0.0f),
                           std::min(std::max(s.x, c.x), width), std::min(std::max(s.y, c.y), height)};
        // The box becomes an area only once both sides exceed the minimum on the screen. One
        // dragged wholly outside the picture has a negative side and is refused too.
        if (!(r.width() * view.scale > AREA_MIN_SCREEN && r.height() * view.scale > AREA_MIN_SCREEN)) return false;
        list.areas.push_back(r);
        list.outlines.push_back({kind == NewAreaKind::Ellipse ? OutlineKind::Ellipse : OutlineKind::Rect, {}});
        list.selection = list.areas.size() - 1;
        // The new area goes on as a resize by the corner under the pointer. Dragging from (10, 10)
        // to (40, 5) holds the right and top edges.
        const EdgeSet corner{.left = s.x > c.x, .right = !(s.x > c.x), .top = c.y < s.y, .bottom = !(c.y < s.y)};
        drag = AreaAdjust{corner, list.areas.size() - 1, r, pointer};
        return true;
    }
    auto& stroke = std::get<AreaFreehand>(*drag).points;
    const Vec2 p = clamp_into(c, width, height);
    const Vec2 last = stroke.back();
    // The distance is taken from the last kept point, not the last pointer position, so slow
    // movement still adds points in time.
    if (std::hypot(p.x - last.x, p.y - last.y) * view.scale > FREEHAND_STEP) stroke.push_back(p);
    return false;
}

bool finish_stroke(const AreaDrag& drag, const PictureView& view, AreaList& list) {
    const auto* free = std::get_if<AreaFreehand>(&drag);
    if (!free || free->points.size() < 3) return false;
    const CanvasRect box = bounds_of(free->points);
    // This check precedes outline_from_points, which divides by both sides of the box.
    if (!(box.width() * view.scale >= AREA_MIN_SCREEN && box.height() * view.scale >= AREA_MIN_SCREEN)) return false;
    list.areas.push_back(box);
    list.outlines.push_back({OutlineKind::Free, outline_from_points(free->points, box)});
    list.selection = list.areas.size() - 1;
    return true;
}

}  // namespace

std::optional<std::size_t> area_at(const PictureView& view, const std::vector<CanvasRect>& areas, Vec2 point) {
    // Goes from the back because later areas are drawn over earlier ones, so the topmost hit wins.
    for (std::size_t i = areas.size(); i-- > 0;)
        if (rect_contains(to_screen(view, areas[i]), point)) return i;
    return std::nullopt;
}

// Stores points as fractions of the box, so the outline follows when the area is moved or resized.
// With left 20 and width 40, x = 30 becomes 0.25.
std::vector<Vec2> outline_from_points(const std::vector<Vec2>& points, const CanvasRect& box) {
    std::vector<Vec2> out;
    out.reserve(points.size());
    for (const Vec2 p : points) out.push_back({(p.x - box.left) / box.width(), (p.y - box.top) / box.height()});
    return out;
}

AreaFrame area_canvas_step(std::optional<AreaDrag>& drag, const CanvasPointer& p, const PictureView& view,
                           AreaList list, NewAreaKind kind, float width, float height) {
    AreaFrame frame;
    // Gives areas without an outline a default one and drops surplus outlines, so that one index
    // serves both lists.
    list.outlines.resize(list.areas.size());
    if (p.drag_started) {
        // A drag left over from before is discarded, and the press point decides what is grabbed,
        // since the pointer may have moved on by now.
        drag.reset();
        if (const auto origin = p.press_origin ? p.press_origin : p.position)
            start_drag(drag, *origin, view, list, kind, width, height);
    }
    // continue_drag divides by the scale and dereferences the drag, hence both conditions.
    if (p.dragging && p.position && drag && view.scale > 0)
        frame.changed |= continue_drag(drag, *p.position, view, list, kind, width, height);
    // Comes after the last movement, so the final point still joins the stroke. Boxes and
    // adjustments are already in the list by now.
    if (p.drag_stopped && drag) {
        frame.changed |= finish_stroke(*drag, view, list);
        drag.reset();
    }
    if (p.clicked && p.position) list.selection = area_at(view, list.areas, *p.position);
    // A key typed into a text field (the colour popup's hex field) is the
    // field's, never a deletion.
    if (const auto sel = valid(list.selection, list.areas.size());
        sel && !p.typing && (p.delete_presses > 0 || p.backspace_presses > 0)) {
        // Both lists lose the same index, and the selection is cleared because that index would
        // now name the following area.
        list.areas.erase(list.areas.begin() + std::ptrdiff_t(*sel));
        list.outlines.erase(list.outlines.begin() + std::ptrdiff_t(*sel));
        list.selection.reset();
        frame.changed = true;
    }
    if (p.hovered && p.position) {
        std::optional<EdgeSet> hit;
        if (const auto sel = valid(list.selection, list.areas.size()))
            hit = crop_handle_at(to_screen(view, list.areas[*sel]), *p.position);
        const bool inside = area_at(view, list.areas, *p.position).has_value();
        frame.cursor = handle_cursor(hit, inside).value_or(CursorShape::Crosshair);
    }
    return frame;
}

CanvasShapes area_canvas_shapes(const CanvasRect& pic, const PictureView& view, const std::vector<CanvasRect>& areas,
                                const std::vector<AreaOutline>& outlines, std::optional<std::size_t> selection,
                                const std::optional<AreaDrag>& drag, Color accent) {
    CanvasShapes out;
    // The 8 unit margin leaves room for strokes and handles on the picture's edge.
    clip(out, {pic.left - 8, pic.top - 8, pic.right + 8, pic.bottom + 8});
    const auto sel = valid(selection, areas.size());
    const Color half = mix_colors(Color{0, 0, 0, 0}, accent, 0.5f);
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const CanvasRect box = to_screen(view, areas[i]);
        const bool selected = sel == i;
        const float stroke = selected ? 2 : 1.5f;
        const Color color = selected ? accent : WHITE;
        static const AreaOutline plain;
        const AreaOutline& outline = i < outlines.size() ? outlines[i] : plain;
        switch (outline.kind) {
        case OutlineKind::Rect: stroke_rect(out, box, 0, stroke, color); break;
        case OutlineKind::Ellipse: stroke_ellipse(out, box, stroke, color);
            break;
        case OutlineKind::Free: {
            std::vector<Vec2> points;
            for (const Vec2 uv : outline.points)
                points.push_back({box.left + uv.x * box.width(), box.top + uv.y * box.height()});
            polyline(out, std::move(points), true, stroke, color);
            break;
        }
        }
        if (selected) {
            // Handles sit on the bounding box, so a shape that is not a rectangle also gets that
            // box drawn faintly.
            if (outline.kind != OutlineKind::Rect) stroke_rect(out, box, 0, 1, half);
            paint_crop_handles(out, box, accent);
        }
    }
    // An unfinished stroke exists only in the drag, so it is drawn from there as an open line.
    if (drag)
        if (const auto* free = std::get_if<AreaFreehand>(&*drag)) {
            std::vector<Vec2> points;
            for (const Vec2 p : free->points) points.push_back(view.to_screen(p));
            polyline(out, std::move(points), false, 2, accent);
        }
    return out;
}

}  // namespace zk
