#pragma once
// The drawing seam of the wheel: filled and stroked circles, a soft circle
// shadow, meshes with a colour per vertex, polylines and text. Colours are
// premultiplied; the toolkit's adapter turns them into what it draws with.
// A recording painter stands in for the toolkit in tests.
#include <cstdint>
#include <span>
#include <string_view>

#include "ui/geometry/geometry.hpp"
#include "ui/texts/icons.hpp"
#include "ui/theme/theme.hpp"
#include "ui/wheel/text_measure.hpp"

namespace zk {

struct MeshVertex {
    Vec2 pos;
    Color color;
};

struct Rect {
    Vec2 min;
    Vec2 max;
};

class Painter : public TextMeasure {
public:
    // Physical pixels per logical point of the window.
    virtual float pixels_per_point() const = 0;
    // The height of one line of text in the font.
    virtual float line_height(const LabelFont& font) const { return font.size; }

    // A blurred circle: offset and blur are whole points, -128..127 and 0..255.
    virtual void circle_shadow(Vec2 centre, float radius, Vec2 offset, float blur, Color color) = 0;
    virtual void fill_circle(Vec2 centre, float radius, Color color) = 0;
    virtual void stroke_circle(Vec2 centre, float radius, float width, Color color) = 0;
    // Triangles given as index triples into the vertices.
    virtual void mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) = 0;
    virtual void polyline(std::span<const Vec2> points, bool closed, float width, Color color) = 0;
    // A polyline whose colour runs from point to point (one colour per point).
    virtual void polyline_colored(std::span<const Vec2> points, std::span<const Color> colors, bool closed,
                                  float width) = 0;
    // One line of text with its top-left corner at `at`.
    virtual void text(Vec2 at, const LabelFont& font, std::string_view text, Color color) = 0;
    // One glyph of the icon font centred on the point.
    virtual void icon(IconGlyph glyph, Vec2 centre, float size, Color color) = 0;
};

// Lays the text out on one line, centred on the point, paints it and gives
// the rectangle it covers.
Rect paint_wheel_label(Painter& painter, Vec2 point, const LabelFont& font, std::string_view text, Color color);

}  // namespace zk
