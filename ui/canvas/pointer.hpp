#pragma once
// One frame of the pointer over a canvas's picture area, as the kit reads
// it from the toolkit: plain values, so that the canvases' rules are tested
// without a display.
#include <optional>

#include "ui/geometry/geometry.hpp"

namespace zk {

struct CanvasPointer {
    bool hovered = false;
    bool drag_started = false;  // in this frame
    bool dragging = false;      // the drag goes on (also in its first frame)
    bool drag_stopped = false;  // in this frame
    bool clicked = false;       // a primary click that was no drag
    std::optional<Vec2> press_origin;  // where the primary button went down
    std::optional<Vec2> position;      // the pointer now, when known
    // Key presses of this frame and whether a text field has the keyboard.
    unsigned delete_presses = 0;
    unsigned backspace_presses = 0;
    bool typing = false;
};

// Where a picture sits on screen: a picture point (x, y) is at
// (left + x * scale, top + y * scale).
struct PictureView {
    Vec2 origin;
    float scale = 1;
    Vec2 to_screen(Vec2 p) const { return {origin.x + p.x * scale, origin.y + p.y * scale}; }
    Vec2 to_picture(Vec2 s) const { return {(s.x - origin.x) / scale, (s.y - origin.y) / scale}; }
};

}  // namespace zk
