#include "ui/kit/wheel_painter.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "ui/kit/widgets.hpp"

namespace zk {
namespace {

ImVec2 im(Vec2 v) { return {v.x, v.y}; }

FontId font_id(const LabelFont& font) {
    return {font.family == LabelFamily::Bold ? FontFamily::Bold : FontFamily::Proportional, font.size};
}

}  // namespace

float ToolkitWheelPainter::text_width(std::string_view text, const LabelFont& font) const {
    return measure_text(gui_, text, font_id(font), 0).width;
}

float ToolkitWheelPainter::line_height(const LabelFont& font) const {
    const float h = measure_text(gui_, "Ag", font_id(font), 0).height;
    return h > 0 ? h : font.size;
}

void ToolkitWheelPainter::circle_shadow(Vec2 centre, float radius, Vec2 offset, float blur, Color color) {
    // The toolkit has no blurred shapes: a disc that fades out across the
    // blur width stands for one.
    const Vec2 c{centre.x + offset.x, centre.y + offset.y};
    const float inner = std::max(radius - blur / 2, 0.0F), outer = radius + blur / 2;
    constexpr std::uint32_t N = 96;
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    vertices.push_back({c, color});
    for (std::uint32_t i = 0; i < N; ++i) {
        const double a = i * 2 * std::numbers::pi / N;
        const float x = static_cast<float>(std::cos(a)), y = static_cast<float>(std::sin(a));
        vertices.push_back({{c.x + inner * x, c.y + inner * y}, color});
        vertices.push_back({{c.x + outer * x, c.y + outer * y}, Color{0, 0, 0, 0}});
    }
    for (std::uint32_t i = 0; i < N; ++i) {
        const std::uint32_t a = 1 + 2 * i, b = 1 + 2 * ((i + 1) % N);
        indices.insert(indices.end(), {0, a, b, a, a + 1, b + 1, a, b + 1, b});
    }
    mesh(vertices, indices);
}

void ToolkitWheelPainter::fill_circle(Vec2 centre, float radius, Color color) {
    list_.AddCircleFilled(im(centre), radius, toolkit_color(color), 0);
}

void ToolkitWheelPainter::stroke_circle(Vec2 centre, float radius, float width, Color color) {
    list_.AddCircle(im(centre), radius, toolkit_color(color), 0, width);
}

void ToolkitWheelPainter::mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) {
    if (vertices.empty() || indices.empty()) return;
    list_.PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vertices.size()));
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    const auto base = static_cast<ImDrawIdx>(list_._VtxCurrentIdx);
    for (const MeshVertex& v : vertices) {
        *list_._VtxWritePtr++ = ImDrawVert{im(v.pos), uv, toolkit_color(v.color)};
    }
    for (const std::uint32_t i : indices) *list_._IdxWritePtr++ = static_cast<ImDrawIdx>(base + i);
    list_._VtxCurrentIdx += static_cast<unsigned>(vertices.size());
}

void ToolkitWheelPainter::polyline(std::span<const Vec2> points, bool closed, float width, Color color) {
    std::vector<ImVec2> pts(points.size());
    std::transform(points.begin(), points.end(), pts.begin(), im);
    list_.AddPolyline(pts.data(), static_cast<int>(pts.size()), toolkit_color(color),
                      closed ? ImDrawFlags_Closed : ImDrawFlags_None, width);
}

void ToolkitWheelPainter::polyline_colored(std::span<const Vec2> points, std::span<const Color> colors, bool closed,
                                           float width) {
    // Segments a few points long, each in the mean of its ends' colours.
    const std::size_t n = points.size();
    if (n < 2) return;
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const std::size_t j = (i + 1) % n;
        list_.AddLine(im(points[i]), im(points[j]), toolkit_color(mix_colors(colors[i], colors[j], 0.5F)), width);
    }
}

void ToolkitWheelPainter::text(Vec2 at, const LabelFont& font, std::string_view text, Color color) {
    const Size2 size = measure_text(gui_, text, font_id(font), 0);
    paint_centered_text(list_, at.x + size.width / 2, at.y + size.height / 2, text, font_id(font), color);
}

void ToolkitWheelPainter::icon(IconGlyph glyph, Vec2 centre, float size, Color color) {
    paint_icon(list_, glyph, centre.x, centre.y, size, color);
}

float ToolkitAnimations::animate_bool(std::string_view name, std::uint64_t index, bool on, float seconds) {
    ImGui::PushID(name.data(), name.data() + name.size());
    const ImGuiID id = ImGui::GetID(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(index)));
    ImGui::PopID();
    return zk::animate_bool(id, on, seconds);
}

}  // namespace zk
