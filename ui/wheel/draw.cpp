#include "ui/wheel/draw.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "ui/texts/texts.hpp"
#include "ui/wheel/label_fit.hpp"

namespace zk {
namespace {

constexpr double PI = std::numbers::pi;
constexpr double TAU = 2 * std::numbers::pi;
constexpr Color TRANSPARENT{0, 0, 0, 0};
constexpr Color OPAQUE_WHITE{255, 255, 255, 255};

Vec2 at(Vec2 c, double radius, double angle) {
    return {static_cast<float>(c.x + radius * std::cos(angle)), static_cast<float>(c.y + radius * std::sin(angle))};
}

struct Glass {
    Color c0, c1, c2, highlight;
    Color disc_top, disc_bottom, rim_top, rim_bottom;
    std::array<Color, 3> idle_fill, idle_stroke, active_fill;
    Color active_stroke, drop_shadow;
};

Glass glass_set(const OverlayPalette& p) {
    const Color light = mix_colors(p.accent, OPAQUE_WHITE, 0.45F);
    const Color pale = mix_colors(p.accent, OPAQUE_WHITE, 0.55F);
    const Color deep{static_cast<std::uint8_t>(p.accent.r * 0.97), static_cast<std::uint8_t>(p.accent.g * 0.855),
                     p.accent.b, 255};
    Glass g;
    if (p.dark) {
        g = {white(13), white(23), white(77), white(191), black(107), black(51), black(128), white(66),
             {composite_over(white(66), p.base2), composite_over(white(28), p.base2),
              composite_over(white(41), p.base2)},
             {white(140), white(41), white(20)}, {}, {}, black(89)};
    } else {
        g = {white(87), white(128), white(235), OPAQUE_WHITE, {140, 143, 140, 158}, white(168), {6, 9, 6, 51},
             white(242), {white(247), white(194), white(219)}, {OPAQUE_WHITE, white(140), {4, 6, 4, 36}}, {}, {},
             {4, 6, 4, 33}};
    }
    g.active_fill = {light, p.accent, deep};
    g.active_stroke = pale;
    return g;
}

struct Solid {
    Color backdrop_lit, backdrop_shaded, centre_lit, centre_shaded;
    Color calm_lit, calm_shaded, lifted_lit, lifted_shaded;
    Color shadow_wide, shadow_narrow;
};

Solid solid_set(bool dark) {
    if (dark)
        return {white(110), black(60), black(110), white(26), white(46), black(70), white(120), black(40), black(14),
                black(26)};
    return {white(255), black(26), black(28), white(200), white(255), black(20), white(170), black(30), black(7),
            black(13)};
}

// Three stops over t in 0..1: top → middle over the first half, middle → bottom after.
Color three_stop(const std::array<Color, 3>& stops, float t) {
    return t < 0.5F ? mix_colors(stops[0], stops[1], 2 * t) : mix_colors(stops[1], stops[2], 2 * t - 1);
}

std::array<Color, 3> mix_stops(const std::array<Color, 3>& a, const std::array<Color, 3>& b, float t) {
    return {mix_colors(a[0], b[0], t), mix_colors(a[1], b[1], t), mix_colors(a[2], b[2], t)};
}

// A ribbon along a closed outline: lit where the outward normal faces up
// and left, shaded down and right, fading to nothing inward over `width`.
void edge_light(Painter& painter, std::span<const Vec2> points, std::span<const Vec2> normals, float width, Color lit,
                Color shaded) {
    const std::size_t n = points.size();
    if (n < 2) return;
    std::vector<MeshVertex> vertices;
    vertices.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 p = points[i], nv = normals[i];
        vertices.push_back({p, mix_colors(lit, shaded, (0.89F * nv.y + 0.45F * nv.x + 1) / 2)});
        vertices.push_back({{p.x - width * nv.x, p.y - width * nv.y}, TRANSPARENT});
    }
    std::vector<std::uint32_t> indices;
    indices.reserve(6 * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t j = static_cast<std::uint32_t>((i + 1) % n);
        indices.insert(indices.end(), {2 * i, 2 * j, 2 * i + 1, 2 * j, 2 * j + 1, 2 * i + 1});
    }
    painter.mesh(vertices, indices);
}

void circle_edge_light(Painter& painter, Vec2 c, float radius, float width, Color lit, Color shaded) {
    const auto k = static_cast<std::size_t>(std::max(std::ceil(TAU * radius / 3), 24.0));
    std::vector<Vec2> points(k), normals(k);
    for (std::size_t i = 0; i < k; ++i) {
        const double a = static_cast<double>(i) * TAU / static_cast<double>(k);
        points[i] = at(c, radius, a);
        normals[i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    }
    edge_light(painter, points, normals, width, lit, shaded);
}

void draw_veil(Painter& painter, Vec2 c, float R, const Glass& g) {
    static constexpr std::array<float, 7> RADII{0.25F, 0.5F, 0.68F, 0.8F, 0.9F, 0.96F, 1.0F};
    constexpr std::uint32_t N = VEIL_RING_POINTS;
    const Vec2 light{c.x, c.y - 0.16F * R};
    auto colour = [&](Vec2 p) {
        const float u = std::hypot(p.x - light.x, p.y - light.y) / (1.2F * R);
        if (u < 0.55F) return g.c0;
        if (u < 0.92F) return mix_colors(g.c0, g.c1, (u - 0.55F) / 0.37F);
        return mix_colors(g.c1, g.c2, std::min((u - 0.92F) / 0.08F, 1.0F));
    };
    std::vector<MeshVertex> vertices;
    vertices.reserve(1 + RADII.size() * N);
    vertices.push_back({c, colour(c)});
    for (const float k : RADII)
        for (std::uint32_t i = 0; i < N; ++i) {
            const Vec2 p = at(c, k * R, i * TAU / N);
            vertices.push_back({p, colour(p)});
        }
    std::vector<std::uint32_t> indices;
    indices.reserve(3 * N + 6 * N * (RADII.size() - 1));
    for (std::uint32_t i = 0; i < N; ++i) indices.insert(indices.end(), {0, 1 + i, 1 + (i + 1) % N});
    for (std::uint32_t r = 0; r + 1 < RADII.size(); ++r) {
        const std::uint32_t a = 1 + r * N, b = 1 + (r + 1) * N;
        for (std::uint32_t i = 0; i < N; ++i) {
            const std::uint32_t j = (i + 1) % N;
            indices.insert(indices.end(), {a + i, b + i, b + j, a + i, b + j, a + j});
        }
    }
    painter.mesh(vertices, indices);
}

void draw_highlight_arc(Painter& painter, Vec2 c, float R, float s, const Glass& g) {
    constexpr double HALF = 1.012291;
    const double r = R - 4 * s;
    std::vector<Vec2> points;
    std::vector<Color> colors;
    for (int m = -24; m <= 24; ++m) {
        const double a = m == 24 ? HALF : m * HALF / 24;
        const Vec2 p{static_cast<float>(c.x + r * std::sin(a)), static_cast<float>(c.y - r * std::cos(a))};
        points.push_back(p);
        colors.push_back(mix_colors(g.highlight, TRANSPARENT,
                                    static_cast<float>(std::min(std::abs(p.x - c.x) / (0.8480481 * r), 1.0))));
    }
    painter.polyline_colored(points, colors, false, 2.5F * s);
}

void draw_centre_disc(Painter& painter, Vec2 c, float s, const Glass& g) {
    constexpr std::uint32_t N = CENTRE_DISC_POINTS;
    const float radius = WHEEL_CENTRE_RADIUS * s;
    auto t_of = [&](Vec2 p) { return (p.y - (c.y - radius)) / (2 * radius); };
    std::vector<MeshVertex> vertices;
    vertices.reserve(N + 1);
    vertices.push_back({c, mix_colors(g.disc_top, g.disc_bottom, t_of(c))});
    std::vector<Vec2> rim(N);
    std::vector<Color> rim_colors(N);
    for (std::uint32_t i = 0; i < N; ++i) {
        const Vec2 p = at(c, radius, i * TAU / N);
        vertices.push_back({p, mix_colors(g.disc_top, g.disc_bottom, t_of(p))});
        rim[i] = p;
        rim_colors[i] = mix_colors(g.rim_top, g.rim_bottom, t_of(p));
    }
    std::vector<std::uint32_t> indices;
    indices.reserve(3 * N);
    for (std::uint32_t i = 0; i < N; ++i) indices.insert(indices.end(), {0, 1 + i, 1 + (i + 1) % N});
    painter.mesh(vertices, indices);
    painter.polyline_colored(rim, rim_colors, true, 1.5F * s);
}

std::vector<Color> colors_by_y(std::span<const Vec2> points, const SectorMesh& mesh, const std::array<Color, 3>& stops) {
    std::vector<Color> out(points.size());
    const float span = mesh.max_y - mesh.min_y;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float t = span > 0 ? std::clamp((points[i].y - mesh.min_y) / span, 0.0F, 1.0F) : 0.0F;
        out[i] = three_stop(stops, t);
    }
    return out;
}

void fill_triangles(Painter& painter, std::span<const Vec2> points, std::span<const Color> colors,
                    std::span<const std::uint32_t> triangles, Vec2 offset = {}) {
    std::vector<MeshVertex> vertices(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        vertices[i] = {{points[i].x + offset.x, points[i].y + offset.y}, colors[i]};
    painter.mesh(vertices, triangles);
}

bool running(WheelItemState s) { return s == WheelItemState::Busy || s == WheelItemState::Progress; }
bool finished(WheelItemState s) { return s == WheelItemState::Done || s == WheelItemState::Failed; }

void draw_label(Painter& painter, const WheelView& view, const WheelItem& item, std::size_t index, float h,
                Color colour) {
    const WheelFrame& frame = view.frame;
    const float s = frame.s;
    const float ppp = painter.pixels_per_point();
    const Vec2 anchor = label_anchor(frame, index, view.items.size(), h);
    const IconGlyph glyph = item.state == WheelItemState::Done     ? ICON_DONE
                               : item.state == WheelItemState::Failed ? ICON_FAILED
                                                                      : item.icon;
    if (!item.on_outer_ring && !finished(item.state)) {
        paint_wheel_label(painter, anchor, {LabelFamily::Bold, pixel_font_size(17, s, ppp)}, item.label, colour);
        return;
    }
    const SectorMesh& calm = wheel_layout(*view.cache, frame, index, view.items.size(), 0);
    const LabelWidths widths = label_widths(frame, index, view.items.size(), calm);
    const FittedLabel fitted = fit_label(upper_label(current_ui_language(), item.label), widths, painter, s, ppp);
    const float a2 = fitted.lines.size() == 2 ? 6 * s : 0;
    painter.icon(glyph, {anchor.x, anchor.y - 12 * s - a2}, 24 * s, colour);
    const LabelFont font{LabelFamily::Bold, pixel_font_size(fitted.size, s, ppp)};
    for (std::size_t i = 0; i < fitted.lines.size(); ++i)
        paint_wheel_label(painter, {anchor.x, anchor.y + 16 * s - a2 + 12 * s * static_cast<float>(i)}, font,
                          fitted.lines[i], colour);
}

void draw_progress(Painter& painter, const WheelView& view, const WheelItem& item) {
    const Vec2 c = view.frame.centre;
    const float s = view.frame.s;
    const float radius = WHEEL_PROGRESS_RADIUS * s;
    painter.stroke_circle(c, radius, 5 * s, view.palette->track);
    double start = -PI / 2, sweep = 0;
    if (item.state == WheelItemState::Progress) {
        sweep = std::clamp(static_cast<double>(item.fraction), 0.0, 1.0) * TAU;
        if (sweep < 0.02) return;
    } else {
        sweep = 1.7592919;
        start = view.time * 2.4 - PI / 2;
    }
    const auto k = static_cast<std::size_t>(std::max(std::ceil(sweep / TAU * 96), 2.0));
    std::vector<Vec2> points(k + 1);
    for (std::size_t i = 0; i <= k; ++i) points[i] = at(c, radius, start + sweep * static_cast<double>(i) / k);
    painter.polyline(points, false, 5 * s, view.palette->accent);
    painter.fill_circle(points.front(), 2.5F * s, view.palette->accent);
    painter.fill_circle(points.back(), 2.5F * s, view.palette->accent);
}

}  // namespace

Color composite_over(Color src, Color dst) {
    const double k = 1 - src.a / 255.0;
    auto ch = [k](std::uint8_t s, std::uint8_t d) {
        return static_cast<std::uint8_t>(std::min(std::floor(s + d * k + 0.5), 255.0));
    };
    return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), ch(src.a, dst.a)};
}

ItemColors item_colors(const OverlayPalette& p, WheelItemState state, float h) {
    switch (state) {
        case WheelItemState::Busy:
        case WheelItemState::Progress: return {p.accent, p.on_accent};
        case WheelItemState::Done: return {p.success, OPAQUE_WHITE};
        case WheelItemState::Failed: return {p.failure, OPAQUE_WHITE};
        case WheelItemState::Idle: break;
    }
    return {mix_colors(p.base2, p.accent, h), mix_colors(p.text, p.on_accent, h)};
}

Rect paint_wheel_label(Painter& painter, Vec2 point, const LabelFont& font, std::string_view text, Color color) {
    const float w = painter.text_width(text, font);
    const float hgt = painter.line_height(font);
    const Vec2 top_left{point.x - w / 2, point.y - hgt / 2};
    painter.text(top_left, font, text, color);
    return {top_left, {top_left.x + w, top_left.y + hgt}};
}

void draw_wheel(Painter& painter, const WheelView& view) {
    const OverlayPalette& p = *view.palette;
    const Vec2 c = view.frame.centre;
    const float s = view.frame.s;
    const float R = WHEEL_BACKDROP_RADIUS * s;
    const float pixel = 1 / std::max(painter.pixels_per_point(), 0.01F);

    if (view.floating || !view.software) {
        const float offset = std::clamp(std::trunc(8 * s), -128.0F, 127.0F);
        const float blur = std::clamp(std::trunc(34 * s), 0.0F, 255.0F);
        painter.circle_shadow(c, R, {0, offset}, blur, p.shadow);
    }
    const Glass glass = glass_set(p);
    const Solid solid = solid_set(p.dark);
    if (view.floating) {
        if (p.dark) painter.fill_circle(c, R, p.base1);
        draw_veil(painter, c, R, glass);
        painter.stroke_circle(c, R, 1, glass.c2);
        draw_highlight_arc(painter, c, R, s, glass);
        draw_centre_disc(painter, c, s, glass);
    } else {
        painter.fill_circle(c, R, p.base1);
        painter.stroke_circle(c, R, pixel, p.outline);
        painter.fill_circle(c, WHEEL_CENTRE_RADIUS * s, p.base3);
        painter.stroke_circle(c, WHEEL_CENTRE_RADIUS * s, pixel, p.outline);
        if (!view.software) {
            circle_edge_light(painter, c, R, 2.5F * s, solid.backdrop_lit, solid.backdrop_shaded);
            circle_edge_light(painter, c, WHEEL_CENTRE_RADIUS * s, 7 * s, solid.centre_lit, solid.centre_shaded);
        }
    }
    const std::size_t count = view.items.size();
    if (count == 0) return;

    for (std::size_t i = 0; i < count; ++i) {
        const WheelItem& item = view.items[i];
        const bool on = view.hovered == i && item.state == WheelItemState::Idle;
        const float h = view.animations
                            ? view.animations->animate_bool("zentaruko-hover", i, on, view.reduce_motion ? 0 : 0.12F)
                            : 0.0F;
        const std::uint8_t step = hover_step(h);
        const SectorMesh& mesh = wheel_layout(*view.cache, view.frame, i, count, step);
        const ItemColors colors = item_colors(p, item.state, h);

        if (view.floating) {
            const float o = running(item.state) ? 1.0F : h;
            if (o < 1 && !finished(item.state)) {
                const std::vector<Color> shade(mesh.points.size(), scale_color(glass.drop_shadow, 1 - o));
                fill_triangles(painter, mesh.points, shade, mesh.triangles, {0, 2.5F * s});
            }
            std::array<Color, 3> fill{colors.fill, colors.fill, colors.fill};
            std::array<Color, 3> stroke = fill;
            if (!finished(item.state)) {
                fill = mix_stops(glass.idle_fill, glass.active_fill, o);
                stroke = mix_stops(glass.idle_stroke, {glass.active_stroke, glass.active_stroke, glass.active_stroke}, o);
            }
            fill_triangles(painter, mesh.split_points, colors_by_y(mesh.split_points, mesh, fill), mesh.split_triangles);
            for (const auto& outline : mesh.outlines)
                painter.polyline_colored(outline, colors_by_y(outline, mesh, stroke), true, 1.5F * s);
        } else {
            const bool calm = item.state == WheelItemState::Idle && h < 0.5F;
            if (calm && !view.software)
                for (const auto& outline : mesh.outlines) {
                    std::vector<Vec2> lowered;
                    for (std::size_t k = 0; k < outline.size(); k += 2)
                        lowered.push_back({outline[k].x, outline[k].y + 2.5F * s});
                    painter.polyline(lowered, true, 6 * s, solid.shadow_wide);
                    painter.polyline(lowered, true, 3 * s, solid.shadow_narrow);
                }
            std::vector<Color> fill(mesh.points.size(), colors.fill);
            if (calm && h == 0 && !view.software) {
                const Color F = colors.fill;
                const auto pm = [&](int v) { return static_cast<std::uint8_t>(std::lround(v * F.a / 255.0)); };
                const Color K{pm(236), pm(236), pm(241), F.a};
                for (std::size_t k = 0; k < fill.size(); ++k) {
                    const float t = std::clamp((mesh.points[k].y - (c.y - R)) / (2 * R), 0.0F, 1.0F);
                    fill[k] = p.dark ? mix_colors(F, OPAQUE_WHITE, (1 - t) * 0.07F) : mix_colors(F, K, t * 0.7F);
                }
            }
            fill_triangles(painter, mesh.points, fill, mesh.triangles);
            const Color line = item.state == WheelItemState::Idle ? mix_colors(p.outline, p.accent, h) : colors.fill;
            for (const auto& outline : mesh.outlines) painter.polyline(outline, true, pixel, line);
            if (!view.software)
                for (std::size_t o = 0; o < mesh.outlines.size(); ++o)
                    edge_light(painter, mesh.outlines[o], mesh.normals[o], 2.5F * s, calm ? solid.calm_lit : solid.lifted_lit,
                               calm ? solid.calm_shaded : solid.lifted_shaded);
        }
        if (!item.placeholder) draw_label(painter, view, item, i, h, colors.label);
    }

    const auto first_running =
        std::find_if(view.items.begin(), view.items.end(), [](const WheelItem& it) { return running(it.state); });
    if (first_running != view.items.end()) draw_progress(painter, view, *first_running);
}

std::vector<WheelItem> placeholder_items() {
    WheelItem empty;
    empty.placeholder = true;
    return std::vector<WheelItem>(6, empty);
}

}  // namespace zk
