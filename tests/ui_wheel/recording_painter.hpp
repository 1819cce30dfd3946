#pragma once
// A painter that keeps every call: what was drawn, with how many vertices,
// in which colours. Text is measured with a fixed advance of 0.6 · size per
// character.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.hpp"
#include "ui/wheel/painter.hpp"

namespace zk::test {

struct PaintCall {
    enum Kind { Shadow, FillCircle, StrokeCircle, Mesh, Polyline, PolylineColored, Text, Icon } kind = Shadow;
    Vec2 at{};        // circle centre, text corner, icon centre
    float size = 0;   // radius, icon size
    float width = 0;  // stroke width, shadow blur
    Color color{};
    bool closed = false;
    std::vector<MeshVertex> vertices;  // meshes
    std::vector<std::uint32_t> indices;
    std::vector<Vec2> points;  // polylines
    std::vector<Color> colors;
    std::string text;
    LabelFont font;
    IconGlyph glyph = 0;
};

class RecordingPainter : public Painter {
public:
    explicit RecordingPainter(float ppp = 1) : ppp_(ppp) {}
    std::vector<PaintCall> calls;

    float pixels_per_point() const override { return ppp_; }
    float text_width(std::string_view text, const LabelFont& font) const override {
        return static_cast<float>(decode_utf8(text).size()) * font.size * 0.6F;
    }
    void circle_shadow(Vec2 centre, float radius, Vec2 offset, float blur, Color color) override {
        push(PaintCall::Shadow, centre, radius, blur, color).points = {offset};
    }
    void fill_circle(Vec2 centre, float radius, Color color) override {
        push(PaintCall::FillCircle, centre, radius, 0, color);
    }
    void stroke_circle(Vec2 centre, float radius, float width, Color color) override {
        push(PaintCall::StrokeCircle, centre, radius, width, color);
    }
    void mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) override {
        PaintCall& c = push(PaintCall::Mesh);
        c.vertices.assign(vertices.begin(), vertices.end());
        c.indices.assign(indices.begin(), indices.end());
    }
    void polyline(std::span<const Vec2> points, bool closed, float width, Color color) override {
        PaintCall& c = push(PaintCall::Polyline, {}, 0, width, color);
        c.points.assign(points.begin(), points.end());
        c.closed = closed;
    }
    void polyline_colored(std::span<const Vec2> points, std::span<const Color> colors, bool closed,
                          float width) override {
        PaintCall& c = push(PaintCall::PolylineColored, {}, 0, width);
        c.points.assign(points.begin(), points.end());
        c.colors.assign(colors.begin(), colors.end());
        c.closed = closed;
    }
    void text(Vec2 at, const LabelFont& font, std::string_view text, Color color) override {
        PaintCall& c = push(PaintCall::Text, at, 0, 0, color);
        c.font = font;
        c.text = std::string(text);
    }
    void icon(IconGlyph glyph, Vec2 centre, float size, Color color) override {
        push(PaintCall::Icon, centre, size, 0, color).glyph = glyph;
    }

    std::vector<const PaintCall*> of(PaintCall::Kind kind) const {
        std::vector<const PaintCall*> out;
        for (const auto& c : calls)
            if (c.kind == kind) out.push_back(&c);
        return out;
    }

private:
    PaintCall& push(PaintCall::Kind kind, Vec2 at = {}, float size = 0, float width = 0, Color color = {}) {
        PaintCall& c = calls.emplace_back();
        c.kind = kind;
        c.at = at;
        c.size = size;
        c.width = width;
        c.color = color;
        return c;
    }
    float ppp_;
};

}  // namespace zk::test
