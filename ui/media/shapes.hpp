#pragma once
// What the media pieces draw, as a list of plain shapes: the kit's painter
// puts them on a draw list, tests read them directly. Colours are
// premultiplied RGBA.
#include <variant>
#include <vector>

#include "ui/theme/theme.hpp"

namespace zk {

struct MediaRect {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const MediaRect&) const = default;
};

struct FillRect {
    MediaRect rect;
    float radius = 0;
    Color color;
};
struct StrokeRect {
    MediaRect rect;
    float radius = 0;
    float width = 1;
    Color color;
};
struct LineSegment {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width = 1;
    Color color;
};
// Everything up to the matching PopClip is clipped to the rectangle.
struct PushClip {
    MediaRect rect;
};
struct PopClip {};

using MediaShape = std::variant<FillRect, StrokeRect, LineSegment, PushClip, PopClip>;
using MediaShapes = std::vector<MediaShape>;

}  // namespace zk
