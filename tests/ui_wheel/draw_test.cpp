/*
 * Draws the wheel into a painter that records its calls, then checks their order, geometry, text
 * and colours without a window. A Scene owns the palette, mesh cache, animations and items that
 * its view refers to, and each draw() returns a fresh recording. Small helpers pick calls out of a
 * recording by shape, radius or colour. The expected positions assume the Scene's frame, centred
 * on (300, 280) at scale 1, so changing that frame means recalculating them.
 */
#include "ui/wheel/draw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/ui_wheel/linear_animations.hpp"
#include "tests/ui_wheel/recording_painter.hpp"
#include "ui/texts/texts.hpp"
#include "ui/wheel/label_fit.hpp"

namespace zk {
namespace {

using test::PaintCall;
using test::RecordingPainter;

// The accent is fixed so that the palette does not depend on a setting outside the test.
OverlayPalette palette(bool dark, bool floating) {
    Appearance a;
    a.theme = dark ? Theme::Dark : Theme::Light;
    a.accent = "#0A84FF";
    return overlay_palette(palette_for(a, {}), floating);
}

WheelItem item(std::string label, WheelItemState state = WheelItemState::Idle, bool outer = false, float fraction = 0) {
    WheelItem it;
    it.label = std::move(label);
    it.state = state;
    it.on_outer_ring = outer;
    it.fraction = fraction;
    // An arbitrary glyph number that the icon checks can recognise again.
    it.icon = 7;
    return it;
}

// The view holds pointers to this object's own members, so a Scene must stay where it was built: a
// copy's view would still point into the original.
struct Scene {
    OverlayPalette pal;
    SectorMeshCache cache;
    test::LinearAnimations animations;
    std::vector<WheelItem> items;
    WheelView view;
    Scene(bool dark, bool floating, std::vector<WheelItem> it = {}) : pal(palette(dark, floating)), items(std::move(it)) {
        view.cache = &cache;
        view.palette = &pal;
        view.items = items;
        view.frame = {{300, 280}, 1};
        view.floating = floating;
        view.animations = &animations;
    }
    RecordingPainter draw() {
        // Assigned again before each drawing, so that items changed or replaced by a test since
        // the last one are seen.
        view.items = items;
        RecordingPainter painter;
        draw_wheel(painter, view);
        return painter;
    }
};

std::vector<PaintCall::Kind> kinds(const RecordingPainter& p) {
    std::vector<PaintCall::Kind> out;
    for (const auto& c : p.calls) out.push_back(c.kind);
    return out;
}

// Distance from c to the farthest vertex, used to tell a grown sector from one at rest; 0 for a
// call without vertices.
float max_radius(const PaintCall& call, Vec2 c) {
    float r = 0;
    for (const auto& v : call.vertices) r = std::max(r, std::hypot(v.pos.x - c.x, v.pos.y - c.y));
    return r;
}

TEST(WheelDraw, BackdropOnlyInEachLook) {
    using K = PaintCall::Kind;
    {
        Scene dark(true, true);
        const RecordingPainter p = dark.draw();
        // The comparison covers order as well as kinds, and the fixed indices into p.calls below
        // depend on it.
        EXPECT_EQ(kinds(p), (std::vector<K>{K::Shadow, K::FillCircle, K::Mesh, K::StrokeCircle, K::PolylineColored,
                                             K::Mesh, K::PolylineColored}));
        const PaintCall& veil = p.calls[2];
        // 673 = 1 + 7 x 96: a centre vertex and seven rings of 96. The indices match that: 96
        // triangles around the centre, then six bands of 96 quads with two triangles each.
        EXPECT_EQ(veil.vertices.size(), 673U);
        EXPECT_EQ(veil.indices.size(), 3U * 96 + 6U * 96 * 6);
        EXPECT_EQ(veil.vertices[0].color, white(13));
        // Bottom of the rim: far from the light point, between c1 and c2.
        const PaintCall& disc = p.calls[5];
        // The same fan pattern on a smaller scale: a centre vertex and 64 around it, joined by 64
        // triangles.
        EXPECT_EQ(disc.vertices.size(), 65U);
        EXPECT_EQ(disc.indices.size(), 3U * 64);
        const PaintCall& arc = p.calls[4];
        // 49 points make 48 segments, which puts index 24 exactly in the middle of the arc.
        EXPECT_EQ(arc.points.size(), 49U);
        EXPECT_FALSE(arc.closed);
        EXPECT_EQ(arc.colors[24], white(191));  // straight up: full highlight
        EXPECT_EQ(arc.colors[0].a, 0);          // the ends fade out
        EXPECT_EQ(p.calls[6].points.size(), 64U);
        EXPECT_TRUE(p.calls[6].closed);
        EXPECT_EQ(p.calls[0].points[0].y, 8);
        EXPECT_EQ(p.calls[0].width, 34);
    }
    {
        Scene light(false, true);
        // The same list as in the dark look, less the filled circle after the shadow.
        EXPECT_EQ(kinds(light.draw()), (std::vector<K>{K::Shadow, K::Mesh, K::StrokeCircle, K::PolylineColored, K::Mesh,
                                                       K::PolylineColored}));
    }
    {
        Scene solid(true, false);
        const RecordingPainter p = solid.draw();
        EXPECT_EQ(kinds(p), (std::vector<K>{K::Shadow, K::FillCircle, K::StrokeCircle, K::FillCircle, K::StrokeCircle,
                                             K::Mesh, K::Mesh}));
        // Steps of at most 3 along the circumference: 2π x 192 / 3 = 402.1 rounds up to 403, and
        // two vertices per step give 806. The inner circle of radius 78 gives 164 steps and 328
        // vertices in the same way.
        const std::size_t rim = static_cast<std::size_t>(std::ceil(2 * std::numbers::pi * 192 / 3));
        EXPECT_EQ(p.calls[5].vertices.size(), 2 * rim);
        EXPECT_EQ(p.calls[6].vertices.size(), 2 * static_cast<std::size_t>(std::ceil(2 * std::numbers::pi * 78 / 3)));
        // Software drawing drops the shadow and both light meshes, leaving only the plain circles.
        solid.view.software = true;
        EXPECT_EQ(kinds(solid.draw()),
                  (std::vector<K>{K::FillCircle, K::StrokeCircle, K::FillCircle, K::StrokeCircle}));
    }
}

TEST(WheelDraw, PlaceholdersHaveNoLabels) {
    for (const bool floating : {true, false}) {
        Scene scene(true, floating, placeholder_items());
        const RecordingPainter p = scene.draw();
        EXPECT_TRUE(p.of(PaintCall::Text).empty());
        EXPECT_TRUE(p.of(PaintCall::Icon).empty());
        // Sectors are cached even when they carry neither label nor icon, one entry for each of
        // the six placeholders.
        EXPECT_EQ(scene.cache.size(), 6U);
    }
}

TEST(WheelDraw, OnlyAnIdleItemGrowsUnderThePointer) {
    const Vec2 c{300, 280};
    // Counts the meshes that reach a radius of about 185, that of a fully grown sector; the narrow
    // band keeps out sectors at rest and larger meshes such as the backdrop.
    auto grown = [&](const RecordingPainter& p) {
        int n = 0;
        for (const auto* m : p.of(PaintCall::Mesh)) n += max_radius(*m, c) > 184.9F && max_radius(*m, c) < 186;
        return n;
    };
    Scene scene(true, true, {item("PNG"), item("JPG"), item("GIF")});
    scene.view.hovered = 1;
    scene.view.reduce_motion = true;
    EXPECT_EQ(grown(scene.draw()), 1);  // at full size in the first frame

    // The pointer stays on the item, so only the change of state can take the growth away.
    scene.items[1].state = WheelItemState::Busy;
    EXPECT_EQ(grown(scene.draw()), 0);
    scene.items[1].state = WheelItemState::Done;
    EXPECT_EQ(grown(scene.draw()), 0);

    // Animated: from rest, half-way after 0.06 s.
    Scene moving(true, true, {item("PNG"), item("JPG")});
    moving.view.hovered = 0;
    moving.animations.set_time(10);
    // This drawing is needed for more than its check: it starts the animation at time 10, from
    // which the next one measures its 0.06 s.
    EXPECT_EQ(grown(moving.draw()), 0);
    moving.animations.set_time(10.06);
    RecordingPainter half = moving.draw();
    float widest = 0;
    for (const auto* line : half.of(PaintCall::PolylineColored))  // the outlines, not the shadow below them
        if (line->closed)
            for (const Vec2 q : line->points) widest = std::max(widest, std::hypot(q.x - c.x, q.y - c.y));
    // Full growth reaches 185 and the half-way point is 182.5, which puts the radius at rest at
    // 180.
    EXPECT_NEAR(widest, 182.5, 0.05);
    // The drop shadow under the half-lifted sector at half strength.
    int half_shadows = 0;
    for (const auto* m : half.of(PaintCall::Mesh)) half_shadows += m->vertices[0].color == Color{0, 0, 0, 45};
    EXPECT_EQ(half_shadows, 1);
}

// Picks the open lines in the accent colour, which are the progress and spinner arcs; closed lines
// are outlines and are left out.
std::vector<const PaintCall*> arcs(const RecordingPainter& p, Color accent) {
    std::vector<const PaintCall*> out;
    for (const auto* c : p.of(PaintCall::Polyline))
        if (c->color == accent && !c->closed) out.push_back(c);
    return out;
}

// The ring around the centre is recognised by its radius of 69, compared with a tolerance because
// it is a computed float.
std::vector<const PaintCall*> tracks(const RecordingPainter& p) {
    std::vector<const PaintCall*> out;
    for (const auto* c : p.of(PaintCall::StrokeCircle))
        if (std::abs(c->size - 69) < 1e-4) out.push_back(c);
    return out;
}

TEST(WheelDraw, ProgressRing) {
    Scene scene(false, true, {item("PNG"), item("JPG", WheelItemState::Progress, false, 0)});
    RecordingPainter p = scene.draw();
    ASSERT_EQ(tracks(p).size(), 1U);
    EXPECT_EQ(tracks(p)[0]->color, scene.pal.track);
    EXPECT_EQ(tracks(p)[0]->width, 5);
    // At fraction 0 the track is drawn but no arc, not even one of zero length.
    EXPECT_TRUE(arcs(p, scene.pal.accent).empty());

    scene.items[1].fraction = 1;
    p = scene.draw();
    ASSERT_EQ(arcs(p, scene.pal.accent).size(), 1U);
    // The vector returned by arcs is gone after this line, but the call it pointed to belongs to
    // p, so this reference holds only until p is assigned again.
    const auto& full = *arcs(p, scene.pal.accent)[0];
    // A full turn has 96 segments and so 97 points, the last falling on the first at the top of
    // the ring, y = 280 - 69 = 211.
    EXPECT_EQ(full.points.size(), 97U);
    EXPECT_NEAR(full.points.front().x, full.points.back().x, 1e-3);
    EXPECT_NEAR(full.points.front().y, 280 - 69, 1e-3);

    scene.items[1].fraction = 0.25F;
    p = scene.draw();
    // A quarter of the 96 segments is 24, which takes 25 points.
    EXPECT_EQ(arcs(p, scene.pal.accent)[0]->points.size(), 25U);
    EXPECT_NEAR(arcs(p, scene.pal.accent)[0]->points.back().x, 300 + 69, 1e-3);  // a quarter: 3 o'clock

    // Two busy items: one spinner, for the first, turning with the clock.
    scene.items = {item("A", WheelItemState::Busy), item("B", WheelItemState::Busy)};
    scene.view.time = 0.5;
    p = scene.draw();
    ASSERT_EQ(tracks(p).size(), 1U);
    ASSERT_EQ(arcs(p, scene.pal.accent).size(), 1U);
    const Vec2 start = arcs(p, scene.pal.accent)[0]->points.front();
    // The spinner turns at 2.4 radians a second from 12 o'clock, so after 0.5 s it starts at 1.2 -
    // π/2, about -0.37 radians.
    EXPECT_NEAR(std::atan2(start.y - 280, start.x - 300), 0.5 * 2.4 - std::numbers::pi / 2, 1e-4);
    EXPECT_EQ(arcs(p, scene.pal.accent)[0]->points.size(), 28U);  // ⌈1.7592919 / 2π · 96⌉ + 1
}

TEST(WheelDraw, LabelsAndIcons) {
    Scene scene(true, true, {item("webp"), item("Zip", WheelItemState::Idle, true), item("webp", WheelItemState::Done),
                             item("Copy the full path", WheelItemState::Idle, true)});
    scene.view.frame.s = 1;
    RecordingPainter p = scene.draw();
    std::vector<std::string> texts;
    for (const auto* t : p.of(PaintCall::Text)) texts.push_back(t->text);
    // The idle inner item keeps its own spelling, while the outer items and the finished one are
    // in capitals; the long label is split over two lines, each a text call of its own.
    EXPECT_EQ(texts, (std::vector<std::string>{"webp", "ZIP", "WEBP", "COPY THE", "FULL PATH"}));
    const auto icons = p.of(PaintCall::Icon);
    // Four items give only three glyphs. The second is already the done mark of the third item, so
    // one of the first two shows its text alone.
    ASSERT_EQ(icons.size(), 3U);
    EXPECT_EQ(icons[0]->glyph, 7);
    EXPECT_EQ(icons[1]->glyph, ICON_DONE);
    EXPECT_EQ(icons[1]->color, (Color{255, 255, 255, 255}));
    EXPECT_EQ(p.of(PaintCall::Text)[0]->font.size, 17);
    // Two lines move the glyph up by 6 and stack 12 apart.
    const Vec2 anchor = label_anchor(scene.view.frame, 3, 4, 0);
    EXPECT_NEAR(icons[2]->at.y, anchor.y - 12 - 6, 1e-3);
    const auto* first = p.of(PaintCall::Text)[3];
    const auto* second = p.of(PaintCall::Text)[4];
    // Adding half the font size to the top of the text gives the middle of the line: 10 below the
    // anchor for the first line and 22 for the second.
    EXPECT_NEAR(first->at.y + first->font.size / 2, anchor.y + 16 - 6, 1e-3);
    EXPECT_NEAR(second->at.y + second->font.size / 2, anchor.y + 16 - 6 + 12, 1e-3);

    ui_language(LanguageSetting::Tr);
    p = scene.draw();
    // English is set again right after the drawing, since the language is shared state and later
    // tests expect English labels.
    ui_language(LanguageSetting::En);
    // Turkish turns a small i into a dotted capital, so "Zip" changes while "COPY THE", which has
    // no i, stays the same.
    EXPECT_EQ(p.of(PaintCall::Text)[1]->text, "Z\u0130P");
    EXPECT_EQ(p.of(PaintCall::Text)[3]->text, "COPY THE");
}

TEST(WheelDraw, StateColours) {
    const OverlayPalette p = palette(true, false);
    struct Case {
        WheelItemState state;
        float h;
        Color fill, label;
    };
    const Color w{255, 255, 255, 255};
    // For an idle item h blends from the base colour at 0 to the accent at 1. The Failed row sets
    // h to 1 and still expects the plain failure colour.
    const Case cases[] = {
        {WheelItemState::Idle, 0, p.base2, p.text},         {WheelItemState::Idle, 1, p.accent, p.on_accent},
        {WheelItemState::Busy, 0, p.accent, p.on_accent},   {WheelItemState::Progress, 1, p.accent, p.on_accent},
        {WheelItemState::Done, 0, p.success, w},            {WheelItemState::Failed, 1, p.failure, w},
    };
    for (const Case& c : cases) {
        const ItemColors got = item_colors(p, c.state, c.h);
        EXPECT_EQ(got.fill, c.fill);
        EXPECT_EQ(got.label, c.label);
    }
    EXPECT_EQ(mix_colors(p.base2, p.accent, 0.5F), item_colors(p, WheelItemState::Idle, 0.5F).fill);
    // Each channel moves towards 255 by 66/255: 43 + 212 x 66/255 = 97.9 becomes 98, and 50
    // becomes 103. The alpha goes the same way, 247 + 8 x 66/255 = 249.1, giving 249.
    EXPECT_EQ(composite_over(white(66), Color{43, 43, 50, 247}), (Color{98, 98, 103, 249}));
    EXPECT_EQ(composite_over(white(255), Color{43, 43, 50, 247}), white(255));
}

TEST(WheelDraw, SolidCalmSectorsAreTintedByHeight) {
    Scene scene(true, false, {item("PNG"), item("JPG")});
    const RecordingPainter p = scene.draw();
    // Per sector: two shadow passes, the fill, the outline, the edge light.
    const auto lines = p.of(PaintCall::Polyline);
    // Three plain lines for each of the two sectors; the fill and the edge light are meshes and
    // are counted below.
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines[0]->width, 6);
    EXPECT_EQ(lines[1]->width, 3);
    EXPECT_EQ(lines[2]->color, scene.pal.outline);
    const auto meshes = p.of(PaintCall::Mesh);
    ASSERT_EQ(meshes.size(), 2U + 4U);  // backdrop and centre light, then fill and light per sector
    const PaintCall& fill = *meshes[2];
    Color top = fill.vertices[0].color;
    // Starts at infinity so that the first vertex is always taken, and the loop ends with the
    // colour of the highest one.
    float top_y = INFINITY;
    for (const auto& v : fill.vertices)
        if (v.pos.y < top_y) top_y = v.pos.y, top = v.color;
    // The vertex's position down the backdrop, 0 at y = 88 and 1 at y = 472, a diameter of 2 x 192
    // = 384.
    const float t = (top_y - (280 - 192)) / 384;
    // White is mixed in at up to 7 % at the top and fades to none at the bottom. A vertex at y =
    // 100 has t = 12/384 = 0.031 and so gets about 6.8 %.
    EXPECT_EQ(top, mix_colors(scene.pal.base2, Color{255, 255, 255, 255}, (1 - t) * 0.07F));
}

}  // namespace
}  // namespace zk
