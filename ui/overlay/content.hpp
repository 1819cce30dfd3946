#pragma once
// What the overlay draws around the wheel, through the painter seam: the
// centre pill or the failure card, and the band of ring tabs; everything at
// the window's opacity.
#include <optional>
#include <string>
#include <vector>

#include "ui/overlay/overlay_app.hpp"
#include "ui/wheel/animations.hpp"
#include "ui/wheel/painter.hpp"

namespace zk {

// Points to the inner painter's pixels (`scale` of them per point), and
// every colour times the opacity (premultiplied: all four channels).
class OpacityPainter final : public Painter {
public:
    OpacityPainter(Painter& inner, float opacity, float scale = 1)
        : inner_(inner), opacity_(opacity), scale_(scale) {}
    float pixels_per_point() const override { return inner_.pixels_per_point() * scale_; }
    float line_height(const LabelFont& font) const override { return inner_.line_height(px(font)) / scale_; }
    float text_width(std::string_view text, const LabelFont& font) const override {
        return inner_.text_width(text, px(font)) / scale_;
    }
    void circle_shadow(Vec2 centre, float radius, Vec2 offset, float blur, Color color) override;
    void fill_circle(Vec2 centre, float radius, Color color) override;
    void stroke_circle(Vec2 centre, float radius, float width, Color color) override;
    void mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) override;
    void polyline(std::span<const Vec2> points, bool closed, float width, Color color) override;
    void polyline_colored(std::span<const Vec2> points, std::span<const Color> colors, bool closed,
                          float width) override;
    void text(Vec2 at, const LabelFont& font, std::string_view text, Color color) override;
    void icon(IconGlyph glyph, Vec2 centre, float size, Color color) override;

private:
    Color scaled(Color c) const;
    Vec2 px(Vec2 v) const { return {v.x * scale_, v.y * scale_}; }
    LabelFont px(const LabelFont& f) const { return {f.family, f.size * scale_}; }
    std::vector<Vec2> px(std::span<const Vec2> points) const;
    Painter& inner_;
    float opacity_;
    float scale_;
};

// What the centre pill says and how.
struct PillContent {
    std::string text;
    Color color;
    std::optional<IconGlyph> icon;
};
// None while the failure card is shown.
std::optional<PillContent> centre_pill_content(const OverlayApp& app);

struct ContentFrame {
    double now = 0;
    std::optional<Vec2> pointer;       // the toolkit's pointer in the window, points
    Animations* animations = nullptr;  // hover of the sectors and tabs
    float scale = 1;                   // the painter's pixels per point
};

// The wheel, the pill or card, and the tab band, at the window's opacity.
void draw_overlay_content(Painter& painter, OverlayApp& app, const ContentFrame& frame);

}  // namespace zk
