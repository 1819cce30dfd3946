#pragma once
// The editors' canvases on the toolkit: the pointer read into the plain
// form the canvases take, their shapes drawn on a draw list, and the crop
// and area list canvases of one frame.
#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/canvas/areas.hpp"
#include "ui/canvas/crop.hpp"
#include "ui/kit/widgets.hpp"

namespace zk {

// A texture the window holds, with its size in pixels.
struct ShownTexture {
    ImTextureID id = nullptr;
    float width = 0;
    float height = 0;
};

// Left-aligned text vertically centred on `cy`; gives its width.
float paint_text_left(ImDrawList& list, float x, float cy, std::string_view text, FontId font, Color color);

// This frame's pointer and keys over the area's response. Keeps whether a
// drag is going on in the window's storage, so that its start and stop are
// seen once each.
CanvasPointer canvas_pointer(const Response& area);

// Straight-alpha drawing of premultiplied shapes; a clip shape clips the
// shapes after it.
void draw_canvas_shapes(ImDrawList& list, const CanvasShapes& shapes);

void apply_cursor(std::optional<CursorShape> cursor);

// The crop canvas over the fitted picture at `picture` (screen) and `scale`
// (points per picture pixel); the crop rectangle is changed in place.
void crop_canvas(const Response& area, const CanvasRect& picture, float scale, CanvasRect& crop, float width,
                 float height, bool lock, float ratio, Color accent);

// The area list canvas; true when the areas or outlines changed.
bool area_list_canvas(const Response& area, const CanvasRect& picture, float scale, std::vector<CanvasRect>& areas,
                      std::vector<AreaOutline>& outlines, NewAreaKind kind, std::optional<std::size_t>& selection,
                      float width, float height, Color accent);

}  // namespace zk
