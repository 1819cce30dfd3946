#include "ui/overlay/content.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "ui/kit/widget_metrics.hpp"
#include "ui/wheel/draw.hpp"
#include "ui/wheel/label_fit.hpp"

namespace zk {
namespace {

constexpr TextKey CLICK_OR_ESC = 5;        // "Click or press Esc"
constexpr TextKey DROP_A_FILE = 3;         // "Drop a file"
constexpr std::string_view KEY_NAMES[] = {"Shift", "Ctrl", "Alt", "Win"};

// The outline of a rounded rectangle, clockwise from the top-left corner.
std::vector<Vec2> rounded_rect(Vec2 min, Vec2 max, float radius) {
    radius = std::clamp(radius, 0.0F, std::min(max.x - min.x, max.y - min.y) / 2);
    const Vec2 corners[4] = {{min.x + radius, min.y + radius}, {max.x - radius, min.y + radius},
                             {max.x - radius, max.y - radius}, {min.x + radius, max.y - radius}};
    constexpr int STEPS = 8;
    std::vector<Vec2> points;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i <= STEPS; ++i) {
            const double a = std::numbers::pi * (1 + 0.5 * c) + std::numbers::pi / 2 * i / STEPS;
            points.push_back({corners[c].x + radius * float(std::cos(a)), corners[c].y + radius * float(std::sin(a))});
        }
    return points;
}

void fill_rounded(Painter& p, Vec2 min, Vec2 max, float radius, Color color) {
    const std::vector<Vec2> outline = rounded_rect(min, max, radius);
    std::vector<MeshVertex> vertices;
    vertices.push_back({{(min.x + max.x) / 2, (min.y + max.y) / 2}, color});
    for (Vec2 v : outline) vertices.push_back({v, color});
    std::vector<std::uint32_t> indices;
    const auto n = std::uint32_t(outline.size());
    for (std::uint32_t i = 0; i < n; ++i) indices.insert(indices.end(), {0, 1 + i, 1 + (i + 1) % n});
    p.mesh(vertices, indices);
}

void stroke_rounded(Painter& p, Vec2 min, Vec2 max, float radius, float width, Color color) {
    const std::vector<Vec2> outline = rounded_rect(min, max, radius);
    p.polyline(outline, true, width, color);
}

Color pill_fill(const OverlayApp& app) {
    if (!app.floating) return app.palette.card;
    return app.palette.dark ? Color{31, 31, 36, 232} : Color{250, 250, 250, 250};
}

void draw_pill(Painter& p, const OverlayApp& app, const PillContent& pill) {
    const float s = app.scale, ppp = p.pixels_per_point();
    const bool plain = !pill.icon && app.current_ring() != 0;
    const std::string text = plain ? upper_label(app.lang, pill.text) : pill.text;
    const LabelFont font{plain ? LabelFamily::Bold : LabelFamily::Text, pixel_font_size(plain ? 12 : 16.5F, s, ppp)};
    const float width = p.text_width(text, font) + 38 * s + (pill.icon ? 24 * s : 0);
    const float height = 38 * s;
    const Vec2 min{app.centre.x - width / 2, app.centre.y - height / 2};
    const Vec2 max{app.centre.x + width / 2, app.centre.y + height / 2};
    const Color shadow = app.palette.dark ? Color{0, 0, 0, 90} : Color{0, 0, 0, 34};
    // The soft shadow as three widening layers below the pill.
    for (int i = 3; i >= 1; --i) {
        const float grow = 8 * s * float(i) / 3;
        fill_rounded(p, {min.x - grow / 2, min.y + 2 * s - grow / 2}, {max.x + grow / 2, max.y + 2 * s + grow / 2},
                     19 * s + grow / 2, scale_color(shadow, 1.0F / 3));
    }
    fill_rounded(p, min, max, 19 * s, pill_fill(app));
    stroke_rounded(p, min, max, 19 * s, 1, app.palette.outline);
    float text_left = min.x + 19 * s;
    if (pill.icon) {
        p.icon(*pill.icon, {min.x + 28 * s, app.centre.y}, 20 * s, pill.color);
        text_left = min.x + 43 * s;
    }
    p.text({text_left, app.centre.y - p.line_height(font) / 2}, font, text, pill.color);
}

// Words laid out in lines no wider than `width`; a word wider than that
// stands alone.
std::vector<std::string> wrap_words(const Painter& p, std::string_view text, const LabelFont& font, float width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(at, end - at);
        const std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (!line.empty() && p.text_width(candidate, font) > width) {
            lines.push_back(line);
            line = std::string(word);
        } else {
            line = candidate;
        }
        at = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void draw_failure_card(Painter& p, const OverlayApp& app) {
    const float s = app.scale, ppp = p.pixels_per_point();
    const Vec2 c = app.centre;
    const Vec2 min{c.x - 75 * s, c.y - 4 * s - 64 * s}, max{c.x + 75 * s, c.y - 4 * s + 64 * s};
    fill_rounded(p, min, max, 20 * s, pill_fill(app));
    stroke_rounded(p, min, max, 20 * s, 1, app.palette.outline);
    const bool done = app.result.kind == OverlayResult::Kind::Success;
    p.icon(done ? ICON_DONE : ICON_FAILED, {c.x, c.y - 48 * s}, 24 * s, done ? app.palette.success : app.palette.failure);
    paint_wheel_label(p, {c.x, c.y - 24 * s}, {LabelFamily::Bold, pixel_font_size(15, s, ppp)},
                      ui_text(app.lang, app.result.title.value_or(done ? DONE_TITLE : COULDNT_CONVERT)),
                      app.palette.text);
    const LabelFont small{LabelFamily::Text, pixel_font_size(11.5F, s, ppp)};
    float y = c.y - 10 * s;
    for (const std::string& line : wrap_words(p, app.result.message, small, 117 * s)) {
        p.text({c.x - p.text_width(line, small) / 2, y}, small, line, app.palette.muted);
        y += p.line_height(small);
    }
    paint_wheel_label(p, {c.x, c.y + 54 * s}, {LabelFamily::Text, pixel_font_size(11, s, ppp)},
                      ui_text(app.lang, CLICK_OR_ESC), app.palette.muted);
}

std::string_view key_name(ModifierKey key) { return KEY_NAMES[std::size_t(key)]; }

void draw_tab_band(Painter& p, const OverlayApp& app, const ContentFrame& frame) {
    const OverlayPalette& pal = app.palette;
    const float px = 1 / std::max(p.pixels_per_point(), 0.01F);
    const TabBand band = tab_band(app.centre);
    const Vec2 bmin{band.x0, 8}, bmax{band.x0 + band.width, 52};
    const Color band_fill =
        app.floating ? (pal.dark ? Color{14, 14, 16, 150} : Color{170, 170, 170, 170}) : pal.track;
    const Color highlight = pal.dark ? white(38) : white(210);
    fill_rounded(p, bmin, bmax, 22, band_fill);
    stroke_rounded(p, bmin, bmax, 22, px, pal.outline);
    const Vec2 line[] = {{band.x0 + 22, 8 + px}, {band.x0 + band.width - 22, 8 + px}};
    p.polyline(line, false, px, highlight);

    const Color selected_fill = app.floating ? (pal.dark ? white(46) : white(235)) : pal.card;
    const ModifierKey keys[RING_COUNT] = {app.settings.modifiers.convert, app.settings.modifiers.tools,
                                          app.settings.modifiers.actions};
    const std::optional<std::size_t> under = frame.pointer ? tab_at(app.centre, *frame.pointer) : std::nullopt;
    const float ppp = p.pixels_per_point();
    for (std::size_t i = 0; i < RING_COUNT; ++i) {
        const float m = band.tab_left(i), w = band.tab;
        const bool enabled = tab_enabled(app, i);
        const bool selected = i == app.current_ring();
        const Vec2 tmin{m, 13}, tmax{m + w, 47};
        const float h = frame.animations
                            ? frame.animations->animate_bool("zentaruko-tab", i, enabled && under == i, 0.1F)
                            : 0.0F;
        if (selected) {
            fill_rounded(p, tmin, tmax, 17, selected_fill);
            const Vec2 hl[] = {{m + 17, 13 + px}, {m + w - 17, 13 + px}};
            p.polyline(hl, false, px, highlight);
            stroke_rounded(p, tmin, tmax, 17, px, pal.outline);
        } else if (h > 0) {
            fill_rounded(p, tmin, tmax, 17, scale_color(selected_fill, 0.45F * h));
        }
        fill_rounded(p, {m + 9, 20}, {m + 47, 40}, 6, scale_color(pal.outline, selected ? 0.5F : 0.35F));
        stroke_rounded(p, {m + 9, 20}, {m + 47, 40}, 6, 1, pal.outline);
        // The floating band lets the window behind show through: muted text
        // on it over a light window (dark theme) or a dark one (light theme)
        // reads as disabled, so an enabled tab's labels take the text colour.
        const Color enabled_colour = selected || app.floating ? pal.text : pal.muted;
        const Color colour = enabled ? enabled_colour : scale_color(pal.muted, 0.6F);
        paint_wheel_label(p, {m + 28, 30}, {LabelFamily::Bold, pixel_font_size(10, 1, ppp)}, key_name(keys[i]),
                          colour);
        paint_wheel_label(p, {m + 50 + (w - 56) / 2, 30},
                          {selected ? LabelFamily::Bold : LabelFamily::Text, pixel_font_size(12, 1, ppp)},
                          ui_text(app.lang, TextKey(i)), colour);
    }
}

}  // namespace

Color OpacityPainter::scaled(Color c) const { return opacity_ >= 1 ? c : scale_color(c, opacity_); }

std::vector<Vec2> OpacityPainter::px(std::span<const Vec2> points) const {
    std::vector<Vec2> out;
    out.reserve(points.size());
    for (Vec2 v : points) out.push_back(px(v));
    return out;
}
void OpacityPainter::circle_shadow(Vec2 centre, float radius, Vec2 offset, float blur, Color color) {
    inner_.circle_shadow(px(centre), radius * scale_, px(offset), blur * scale_, scaled(color));
}
void OpacityPainter::fill_circle(Vec2 centre, float radius, Color color) {
    inner_.fill_circle(px(centre), radius * scale_, scaled(color));
}
void OpacityPainter::stroke_circle(Vec2 centre, float radius, float width, Color color) {
    inner_.stroke_circle(px(centre), radius * scale_, width * scale_, scaled(color));
}
void OpacityPainter::mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) {
    if (opacity_ >= 1 && scale_ == 1) return inner_.mesh(vertices, indices);
    std::vector<MeshVertex> copy(vertices.begin(), vertices.end());
    for (MeshVertex& v : copy) v = {px(v.pos), scaled(v.color)};
    inner_.mesh(copy, indices);
}
void OpacityPainter::polyline(std::span<const Vec2> points, bool closed, float width, Color color) {
    inner_.polyline(px(points), closed, width * scale_, scaled(color));
}
void OpacityPainter::polyline_colored(std::span<const Vec2> points, std::span<const Color> colors, bool closed,
                                      float width) {
    std::vector<Color> copy(colors.begin(), colors.end());
    for (Color& c : copy) c = scaled(c);
    inner_.polyline_colored(px(points), copy, closed, width * scale_);
}
void OpacityPainter::text(Vec2 at, const LabelFont& font, std::string_view text, Color color) {
    inner_.text(px(at), px(font), text, scaled(color));
}
void OpacityPainter::icon(IconGlyph glyph, Vec2 centre, float size, Color color) {
    inner_.icon(glyph, px(centre), size * scale_, scaled(color));
}

std::optional<PillContent> centre_pill_content(const OverlayApp& app) {
    if (app.result.card()) return std::nullopt;
    if (!app.has_selection()) return PillContent{std::string(ui_text(app.lang, DROP_A_FILE)), app.palette.muted, {}};
    if (app.result.kind == OverlayResult::Kind::Success) {
        const std::string text = app.status_text ? std::string(ui_text(app.lang, *app.status_text)) : std::string();
        return PillContent{text, app.palette.success, ICON_DONE};
    }
    for (const WheelItem& item : app.items) {
        if (item.state == WheelItemState::Progress)
            return PillContent{std::to_string(std::lround(item.fraction * 100)) + "%", app.palette.text, {}};
        if (item.state == WheelItemState::Busy) return PillContent{item.label, app.palette.text, {}};
    }
    if (app.hovered && *app.hovered < app.items.size())
        return PillContent{app.items[*app.hovered].label, app.palette.text, {}};
    return PillContent{std::string(ui_text(app.lang, TextKey(app.current_ring()))), app.palette.text, {}};
}

void draw_overlay_content(Painter& painter, OverlayApp& app, const ContentFrame& frame) {
    OpacityPainter p(painter, overlay_opacity(app, frame.now), frame.scale);
    WheelView view;
    view.hovered = app.hovered;
    view.cache = &app.mesh_cache;
    view.items = app.items;
    view.palette = &app.palette;
    view.time = frame.now;
    view.frame = WheelFrame{app.centre, app.scale};
    view.software = app.software;
    view.reduce_motion = app.settings.appearance.reduce_motion;
    view.floating = app.floating;
    view.animations = frame.animations;
    draw_wheel(p, view);
    if (auto pill = centre_pill_content(app)) draw_pill(p, app, *pill);
    else draw_failure_card(p, app);
    draw_tab_band(p, app, frame);
}

}  // namespace zk
