#pragma once
// The wheel's painter and hover values on the toolkit: shapes and meshes go
// to a draw list, premultiplied colours become the toolkit's straight alpha
// here and nowhere else, text and glyphs use the kit's fonts.
#include <string_view>

#include "ui/theme/theme.hpp"
#include "ui/wheel/animations.hpp"
#include "ui/wheel/painter.hpp"

struct ImDrawList;
struct ImGuiContext;

namespace zk {

class ToolkitWheelPainter final : public Painter {
public:
    // `ppp`: the window's physical pixels per point.
    ToolkitWheelPainter(ImDrawList& list, ImGuiContext* gui, float ppp) : list_(list), gui_(gui), ppp_(ppp) {}

    float pixels_per_point() const override { return ppp_; }
    float text_width(std::string_view text, const LabelFont& font) const override;
    float line_height(const LabelFont& font) const override;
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
    ImDrawList& list_;
    ImGuiContext* gui_;
    float ppp_;
};

// Hover values from the kit's animation store, keyed by name and index.
class ToolkitAnimations final : public Animations {
public:
    float animate_bool(std::string_view name, std::uint64_t index, bool on, float seconds) override;
};

}  // namespace zk
