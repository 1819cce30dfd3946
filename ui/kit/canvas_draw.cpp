#include "ui/kit/canvas_draw.hpp"

#include <imgui_internal.h>

#include <cmath>
#include <numbers>

#include "ui/kit/kit_state.hpp"

namespace zk {
namespace {

ImVec2 im(Vec2 v) { return {v.x, v.y}; }

constexpr int ELLIPSE_SEGMENTS = 48;

// The drag state of a widget, kept in the kit's per-window memory.
template <class T>
std::optional<T> load_drag(ImGuiID key) {
    KitState* kit = kit_state();
    if (!kit) return std::nullopt;
    const auto found = kit->drag_states.find(key);
    if (found == kit->drag_states.end()) return std::nullopt;
    if (const T* state = std::any_cast<T>(&found->second)) return *state;
    return std::nullopt;
}

template <class T>
void store_drag(ImGuiID key, const std::optional<T>& state) {
    KitState* kit = kit_state();
    if (!kit) return;
    if (state)
        kit->drag_states[key] = *state;
    else
        kit->drag_states.erase(key);
}

ImGuiID child_key(const Response& area, const char* word) { return ImHashStr(word, 0, area.id); }

bool key_pressed(ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    return index >= 0 && ImGui::IsKeyPressed(index, false);
}

}  // namespace

float paint_text_left(ImDrawList& list, float x, float cy, std::string_view text, FontId font, Color color) {
    const Size2 size = measure_text(ImGui::GetCurrentContext(), text, font, 0);
    paint_centered_text(list, x + size.width / 2, cy, text, font, color);
    return size.width;
}

CanvasPointer canvas_pointer(const Response& area) {
    ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = child_key(area, "pointer-drag");
    const bool was = storage->GetBool(key, false);
    const bool now = area.pressed && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    storage->SetBool(key, now);

    CanvasPointer p;
    p.hovered = area.hovered;
    p.drag_started = now && !was;
    p.dragging = now;
    p.drag_stopped = was && !now;
    p.clicked = area.clicked && !was;  // a release that ends a drag is no click
    if (area.pressed || was) p.press_origin = Vec2{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
    if (ImGui::IsMousePosValid(&io.MousePos)) p.position = Vec2{io.MousePos.x, io.MousePos.y};
    p.delete_presses = key_pressed(ImGuiKey_Delete) ? 1 : 0;
    p.backspace_presses = key_pressed(ImGuiKey_Backspace) ? 1 : 0;
    p.typing = io.WantTextInput;
    return p;
}

void draw_canvas_shapes(ImDrawList& list, const CanvasShapes& shapes) {
    int clips = 0;
    for (const CanvasShape& s : shapes) {
        const ImVec2 a{s.rect.left, s.rect.top}, b{s.rect.right, s.rect.bottom};
        const ImU32 color = toolkit_color(s.color);
        switch (s.kind) {
        case ShapeKind::Clip:
            list.PushClipRect(a, b, true);
            ++clips;
            break;
        case ShapeKind::FillRect: list.AddRectFilled(a, b, color, s.rounding); break;
        case ShapeKind::StrokeRect: list.AddRect(a, b, color, s.rounding, 0, s.width); break;
        case ShapeKind::Ellipse: {
            const ImVec2 c{(a.x + b.x) / 2, (a.y + b.y) / 2};
            const float rx = (b.x - a.x) / 2, ry = (b.y - a.y) / 2;
            for (int i = 0; i < ELLIPSE_SEGMENTS; ++i) {
                const float t = 2 * std::numbers::pi_v<float> * float(i) / ELLIPSE_SEGMENTS;
                list.PathLineTo({c.x + rx * std::cos(t), c.y + ry * std::sin(t)});
            }
            list.PathStroke(color, ImDrawFlags_Closed, s.width);
            break;
        }
        case ShapeKind::Polyline: {
            std::vector<ImVec2> points;
            points.reserve(s.points.size());
            for (const Vec2 p : s.points) points.push_back(im(p));
            list.AddPolyline(points.data(), int(points.size()), color, s.closed ? ImDrawFlags_Closed : 0, s.width);
            break;
        }
        }
    }
    while (clips-- > 0) list.PopClipRect();
}

void apply_cursor(std::optional<CursorShape> cursor) {
    if (!cursor) return;
    // The toolkit has no open hand and no crosshair: the move arrows and
    // the plain arrow stand for them.
    ImGuiMouseCursor shape = ImGuiMouseCursor_Arrow;
    switch (*cursor) {
    case CursorShape::OpenHand: shape = ImGuiMouseCursor_ResizeAll; break;
    case CursorShape::ResizeDiagonalDown: shape = ImGuiMouseCursor_ResizeNWSE; break;
    case CursorShape::ResizeDiagonalUp: shape = ImGuiMouseCursor_ResizeNESW; break;
    case CursorShape::ResizeHorizontal: shape = ImGuiMouseCursor_ResizeEW; break;
    case CursorShape::ResizeVertical: shape = ImGuiMouseCursor_ResizeNS; break;
    case CursorShape::Crosshair: shape = ImGuiMouseCursor_Arrow; break;
    }
    if (KitState* kit = kit_state()) kit->pointing_hand = false;
    ImGui::SetMouseCursor(shape);
}

void crop_canvas(const Response& area, const CanvasRect& picture, float scale, CanvasRect& crop, float width,
                 float height, bool lock, float ratio, Color accent) {
    const CanvasPointer pointer = canvas_pointer(area);
    const PictureView view{{picture.left, picture.top}, scale};
    const ImGuiID key = child_key(area, "crop");
    std::optional<CropDrag> drag = load_drag<CropDrag>(key);
    const CropFrame frame = crop_canvas_step(drag, pointer, view, crop, width, height, lock, ratio);
    store_drag(key, drag);
    draw_canvas_shapes(*ImGui::GetWindowDrawList(),
                       crop_canvas_shapes(picture, to_screen(view, crop), pointer.dragging, accent));
    apply_cursor(frame.cursor);
}

bool area_list_canvas(const Response& area, const CanvasRect& picture, float scale, std::vector<CanvasRect>& areas,
                      std::vector<AreaOutline>& outlines, NewAreaKind kind, std::optional<std::size_t>& selection,
                      float width, float height, Color accent) {
    const CanvasPointer pointer = canvas_pointer(area);
    const PictureView view{{picture.left, picture.top}, scale};
    const ImGuiID key = child_key(area, "areas");
    std::optional<AreaDrag> drag = load_drag<AreaDrag>(key);
    const AreaFrame frame = area_canvas_step(drag, pointer, view, {areas, outlines, selection}, kind, width, height);
    draw_canvas_shapes(*ImGui::GetWindowDrawList(),
                       area_canvas_shapes(picture, view, areas, outlines, selection, drag, accent));
    store_drag(key, drag);
    if (pointer.hovered) apply_cursor(frame.cursor);
    return frame.changed;
}

}  // namespace zk
