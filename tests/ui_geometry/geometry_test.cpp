/*
 * Checks the wheel's geometry by numbers alone, with no window: which item a pointer hits, the
 * rounding of scale and hover, the sector meshes with their cache and label anchors, and the ear
 * clipping and arc sampling. The helpers at the top measure a finished mesh from outside, by
 * summing triangle areas and by testing points against its outlines. check_mesh joins them into
 * rules that must hold for any sector, and one test runs it over many counts and scales. The other
 * tests pin exact values at edges and for chosen shapes. Throughout, y grows downwards, so
 * straight up is negative y and growing angles turn clockwise.
 */
#include "ui/geometry/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace zk {
namespace {

constexpr double PI = std::numbers::pi;

// Angle 0 points to 3 o'clock. The sum is done in double and rounded to float once, at the end.
Vec2 polar(Vec2 c, double radius, double angle) {
    return {static_cast<float>(c.x + radius * std::cos(angle)), static_cast<float>(c.y + radius * std::sin(angle))};
}

// Each triangle counts as positive whichever way it winds, so overlapping triangles make the sum
// too large instead of cancelling out. Writing the bound as i + 2 keeps an empty list from
// wrapping below zero.
double triangles_area(const std::vector<Vec2>& points, const std::vector<std::uint32_t>& triangles) {
    double area = 0;
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
        const Vec2 a = points[triangles[i]], b = points[triangles[i + 1]], c = points[triangles[i + 2]];
        area += std::abs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) / 2;
    }
    return area;
}

// Even-odd rule over every outline of the shape.
bool inside(const SectorMesh& mesh, Vec2 p) {
    bool in = false;
    // Starting j at the last point includes the closing edge. An edge counts only when exactly one
    // of its ends lies below p, so a corner level with p is not counted twice and the division
    // never meets a zero height. In a full ring, a point in the hole crosses both outlines and
    // comes out as outside.
    for (const auto& path : mesh.outlines)
        for (std::size_t i = 0, j = path.size() - 1; i < path.size(); j = i++) {
            const Vec2 a = path[i], b = path[j];
            if ((a.y > p.y) != (b.y > p.y) &&
                p.x < (double(b.x) - a.x) * (double(p.y) - a.y) / (double(b.y) - a.y) + a.x)
                in = !in;
        }
    return in;
}

TEST(WheelHit, ItemsByAngle) {
    const WheelFrame frame{{300, 300}, 1};
    struct Case {
        std::size_t count;
        double degrees;  // clockwise from straight up
        double radius;
        std::optional<std::size_t> item;
    };
    // Item 0 begins at straight up. With six items each spans 60 degrees: 270 / 60 = 4.5 gives
    // item 4, and exactly 180 gives item 3. Radii 60 and 250 fall inside and outside the ring and
    // hit nothing.
    const Case cases[] = {
        {6, 0, 150, 0},   {6, 30, 150, 0},  {6, 90, 150, 1},   {6, 180, 150, 3},  {6, 270, 150, 4},
        {6, 359, 150, 5}, {4, 90, 150, 1},  {4, 45, 120, 0},   {1, 200, 150, 0},  {12, 15, 100, 0},
        {12, 345, 190, 11}, {6, 90, 60, std::nullopt},        {6, 90, 250, std::nullopt},
    };
    for (const Case& c : cases) {
        const Vec2 p = polar(frame.centre, c.radius, c.degrees * PI / 180 - PI / 2);
        EXPECT_EQ(wheel_item_at(frame, c.count, p), c.item) << c.count << " items at " << c.degrees << "°";
    }
}

TEST(WheelHit, RingEdgesAndCentre) {
    // Centre at the origin so that the radii are exact floats.
    const WheelFrame unit{{0, 0}, 1};
    const WheelFrame half{{0, 0}, 0.5F};
    struct Case {
        WheelFrame frame;
        Vec2 pointer;
        std::optional<std::size_t> item;
    };
    const float dead = WHEEL_DEAD_ZONE;  // 71.4
    // Both edges belong to the ring: the radius 71.4 and the radius 206 hit, while the next float
    // beyond either misses. At half scale the edges move to 35.7 and 103, so 35 misses and 36
    // hits.
    const Case cases[] = {
        {unit, {0, 0}, std::nullopt},
        {unit, {60, 0}, std::nullopt},
        {unit, {std::nextafter(dead, 0.0F), 0}, std::nullopt},
        {unit, {dead, 0}, 1},
        {unit, {206, 0}, 1},
        {unit, {std::nextafter(206.0F, 300.0F), 0}, std::nullopt},
        {unit, {0, -206}, 0},
        {unit, {0, 206}, 3},
        {half, {0, -35}, std::nullopt},
        {half, {0, -36}, 0},
        {half, {0, 103}, 3},
        {half, {0, 104}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wheel_item_at(c.frame, 6, c.pointer), c.item) << c.pointer.x << "," << c.pointer.y;
    // A pointer on a boundary ray belongs to the sector starting there.
    EXPECT_EQ(wheel_item_at(unit, 4, {150, 0}), 1U);
    EXPECT_EQ(wheel_item_at(unit, 4, {0, 150}), 2U);
    EXPECT_EQ(wheel_item_at(unit, 4, {-150, 0}), 3U);
    // Just left of straight up belongs to the last item.
    EXPECT_EQ(wheel_item_at(unit, 6, {-1e-6F, -150}), 5U);
    // So close to straight up that the angle rounds to a full turn: the
    // index reaches the count and is held to the last item.
    EXPECT_EQ(wheel_item_at(unit, 6, {-1e-14F, -150}), 5U);
}

TEST(WheelScale, KeyFields) {
    // Thousandths are cut off, not rounded: 0.8499 gives 849. Negative numbers and NaN become 0,
    // and values too large for 32 bits are held at 4294967295.
    EXPECT_EQ(scale_milli(0.85F), 850U);
    EXPECT_EQ(scale_milli(0.8499F), 849U);
    EXPECT_EQ(scale_milli(1.0F), 1000U);
    EXPECT_EQ(scale_milli(0.65625F), 656U);
    EXPECT_EQ(scale_milli(-1.0F), 0U);
    EXPECT_EQ(scale_milli(std::numeric_limits<float>::quiet_NaN()), 0U);
    // The largest float below 2^32. Divided by 1000 it is stored as 4294967, and multiplying that
    // by 1000 rounds back to 4294967040, so it must pass through without being held.
    EXPECT_EQ(scale_milli(4294967040.0F / 1000), 4294967040U);
    EXPECT_EQ(scale_milli(1e12F), 4294967295U);
    EXPECT_EQ(scale_milli(4294967.5F), 4294967295U);  // s · 1000 is exactly 2^32
    EXPECT_EQ(hover_step(0), 0);
    // Hover is rounded to the nearest of twelve steps: 0.04 * 12 = 0.48 falls to 0, and 11.5 rises
    // to 12.
    EXPECT_EQ(hover_step(0.04F), 0);
    EXPECT_EQ(hover_step(0.5F), 6);
    EXPECT_EQ(hover_step(11.5F / 12), 12);
    EXPECT_EQ(hover_step(1), 12);
}

// The ASSERT checks leave only this function, so the caller's loop goes on to the next mesh; the
// trace names the mesh that failed.
void check_mesh(const SectorMesh& mesh, const WheelFrame& frame, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(mesh.outlines.empty());
    double outline_area = 0;
    // The areas are added with their signs and made positive only at the end, so the hole of a
    // full ring is subtracted when its outline winds the other way.
    for (const auto& path : mesh.outlines) outline_area += shoelace_sum(path) / 2;
    outline_area = std::abs(outline_area);
    ASSERT_GT(outline_area, 0);
    EXPECT_NEAR(triangles_area(mesh.points, mesh.triangles), outline_area, outline_area * 1e-4);
    EXPECT_NEAR(triangles_area(mesh.split_points, mesh.split_triangles), outline_area, outline_area * 1e-4);

    // No triangle of the split mesh may reach across the horizontal line halfway down the sector.
    // Touching the line is allowed, within 0.001.
    const double mid = (double(mesh.min_y) + mesh.max_y) / 2;
    for (std::size_t i = 0; i + 2 < mesh.split_triangles.size(); i += 3) {
        double lo = INFINITY, hi = -INFINITY;
        for (int k = 0; k < 3; ++k) {
            const double y = mesh.split_points[mesh.split_triangles[i + k]].y;
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        EXPECT_TRUE(hi <= mid + 1e-3 || lo >= mid - 1e-3) << "split triangle " << i / 3 << " crosses the middle";
    }

    // A short step along each normal must leave the shape and the same step back must enter it,
    // which proves direction as well as length. The step shrinks with the scale so that it stays
    // small beside the sector.
    const float eps = 0.05F * frame.s;
    ASSERT_EQ(mesh.normals.size(), mesh.outlines.size());
    for (std::size_t o = 0; o < mesh.outlines.size(); ++o)
        for (std::size_t m = 0; m < mesh.outlines[o].size(); ++m) {
            const Vec2 p = mesh.outlines[o][m], n = mesh.normals[o][m];
            ASSERT_NEAR(std::hypot(n.x, n.y), 1, 1e-4);
            EXPECT_FALSE(inside(mesh, {p.x + eps * n.x, p.y + eps * n.y})) << "normal " << o << ":" << m;
            EXPECT_TRUE(inside(mesh, {p.x - eps * n.x, p.y - eps * n.y})) << "normal " << o << ":" << m;
        }
}

TEST(WheelMesh, InvariantsOverEveryCountAndRing) {
    // Counts 1 to 24 make 300 sectors; with three scales and the two ends of hover that is 1800
    // meshes.
    for (const float s : {1.0F, 0.65625F, 1.5F})
        for (std::size_t count = 1; count <= 24; ++count)
            for (std::size_t index = 0; index < count; ++index)
                for (const std::uint8_t step : {std::uint8_t{0}, std::uint8_t{12}}) {
                    const WheelFrame frame{{250, 270}, s};
                    check_mesh(build_sector_mesh(frame, index, count, step), frame,
                               "s " + std::to_string(s) + " item " + std::to_string(index) + " of " +
                                   std::to_string(count) + " step " + std::to_string(step));
                }
}

TEST(WheelMesh, NarrowSectorsStillHaveOutlines) {
    const WheelFrame frame{{0, 0}, 1};
    // At 120 items the outer arc is 2π * 180 / 120, about 9.4 long, and sides set back 4.5 each
    // leave about 0.4 of it. The sides meet near radius 172, yet one outline with at least three
    // points has to remain.
    for (const std::size_t count : {40U, 60U, 120U}) {
        const SectorMesh mesh = build_sector_mesh(frame, 3, count, 0);
        ASSERT_EQ(mesh.outlines.size(), 1U);
        EXPECT_GE(mesh.outlines[0].size(), 3U);
    }
}

TEST(WheelMesh, FullRingAndHalves) {
    const WheelFrame frame{{100, 100}, 1};
    const SectorMesh ring = build_sector_mesh(frame, 0, 1, 0);
    // The outer circle is cut into pieces no longer than 3: 1131 / 3 rounds up to 377 points. The
    // inner circle has as many, and each piece of the ring takes two triangles, hence 6 * k
    // indices.
    const std::size_t k = static_cast<std::size_t>(std::ceil(2 * PI * 180 / 3));
    ASSERT_EQ(ring.outlines.size(), 2U);
    EXPECT_EQ(ring.outlines[0].size(), k);
    EXPECT_EQ(ring.points.size(), 2 * k);
    EXPECT_EQ(ring.triangles.size(), 6 * k);
    EXPECT_NEAR(ring.outlines[0][0].y, 100 - 180, 1e-3);  // starts at the top
    // The outer radius here is 1.8, whose circle would need only 4 pieces of length 3; at least 12
    // points are kept so that it stays round.
    EXPECT_EQ(build_sector_mesh({{0, 0}, 0.01F}, 0, 1, 0).outlines[0].size(), 12U);

    // Two items: straight sides along the horizontal diameter, set back 4.5.
    const SectorMesh right = build_sector_mesh(frame, 0, 2, 0);
    float min_x = INFINITY;
    for (const Vec2 p : right.points) min_x = std::min(min_x, p.x);
    EXPECT_NEAR(min_x, 100 + 4.5, 1e-3);
    float max_x = -INFINITY;
    for (const Vec2 p : right.points) max_x = std::max(max_x, p.x);
    EXPECT_NEAR(max_x, 100 + 180, 1e-3);
}

TEST(WheelMesh, CacheKeepsOneMeshPerKey) {
    SectorMeshCache cache;
    // Addresses are compared, not contents: the same key must return the same stored mesh, and
    // this reference is used while further meshes are added to the cache.
    const SectorMesh& first = wheel_layout(cache, {{10, 10}, 0.85F}, 2, 6, 0);
    EXPECT_EQ(&wheel_layout(cache, {{10, 10}, 0.85F}, 2, 6, 0), &first);
    // The centre is not part of the key: a moved wheel gets its old mesh.
    EXPECT_EQ(&wheel_layout(cache, {{500, 500}, 0.85F}, 2, 6, 0), &first);
    // 0.8501 is cut to 850 thousandths like 0.85, whereas 0.8499 further down gives 849 and so a
    // mesh of its own.
    EXPECT_EQ(&wheel_layout(cache, {{10, 10}, 0.8501F}, 2, 6, 0), &first);
    EXPECT_NE(&wheel_layout(cache, {{10, 10}, 0.85F}, 2, 6, 1), &first);
    EXPECT_NE(&wheel_layout(cache, {{10, 10}, 0.85F}, 2, 7, 0), &first);
    EXPECT_NE(&wheel_layout(cache, {{10, 10}, 0.8499F}, 2, 6, 0), &first);
    // The first key, the one with hover step 1, the one with seven items and the one with scale
    // 849.
    EXPECT_EQ(cache.size(), 4U);
    // Grown by hover: the outer arc reaches 185·s.
    const SectorMesh& grown = wheel_layout(cache, {{0, 0}, 1}, 0, 1, 12);
    EXPECT_NEAR(-grown.min_y, 185, 1e-3);
}

TEST(WheelMesh, LabelAnchor) {
    const WheelFrame frame{{200, 300}, 1};
    // A single item has its label straight above the centre, not at the middle of its full turn,
    // which would be at the bottom.
    const Vec2 top = label_anchor(frame, 0, 1, 0);
    EXPECT_NEAR(top.x, 200, 1e-4);
    EXPECT_NEAR(top.y, 300 - 132, 1e-4);
    // Full hover moves the anchor out by 2.5, from 132 to 134.5, half of the 5 by which the outer
    // arc grows.
    const Vec2 hovered = label_anchor(frame, 1, 4, 1);  // middle of 0°..90° from 3 o'clock
    EXPECT_NEAR(hovered.x, 200 + 134.5 * std::cos(PI / 4), 1e-3);
    EXPECT_NEAR(hovered.y, 300 + 134.5 * std::sin(PI / 4), 1e-3);
    const Vec2 scaled = label_anchor({{0, 0}, 0.5F}, 0, 2, 0);
    EXPECT_NEAR(scaled.x, 66, 1e-4);
    EXPECT_NEAR(scaled.y, 0, 1e-4);
}

// Ear clipping fills the whole outline with n - 2 triangles, whichever way
// the outline winds and whether or not it is convex.
TEST(WheelMesh, EarClipFillsTheOutline) {
    // The square and the L shape each come in both windings; the L has an inward corner that must
    // not be clipped as an ear.
    const std::vector<Vec2> shapes[] = {
        {{0, 0}, {10, 0}, {5, 8}},
        {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
        {{0, 0}, {0, 10}, {10, 10}, {10, 0}},
        {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}},
        {{0, 20}, {10, 20}, {10, 10}, {20, 10}, {20, 0}, {0, 0}},
    };
    for (const std::vector<Vec2>& shape : shapes) {
        const std::vector<std::uint32_t> t = ear_clip(shape);
        // The six corners of the L give 4 triangles, so 12 indices.
        ASSERT_EQ(t.size(), 3 * (shape.size() - 2)) << shape.size();
        double area = 0;
        for (std::size_t i = 0; i < t.size(); i += 3) {
            // The indices are checked before they are used to read the shape below.
            ASSERT_TRUE(t[i] < shape.size() && t[i + 1] < shape.size() && t[i + 2] < shape.size());
            const std::vector<Vec2> tri{shape[t[i]], shape[t[i + 1]], shape[t[i + 2]]};
            area += std::abs(shoelace_sum(tri)) / 2;
        }
        // Areas are summed without sign, so triangles that overlap or spill out of the L would
        // exceed its 300.
        EXPECT_NEAR(area, std::abs(shoelace_sum(shape)) / 2, 1e-6) << shape.size();
    }
    EXPECT_TRUE(ear_clip(std::vector<Vec2>{{0, 0}, {1, 1}}).empty());
    // Points on one line have no ear: the scan ends without a triangle.
    EXPECT_TRUE(ear_clip(std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}).empty());
}

// An arc is sampled the short way round, starting and ending exactly on its
// two ends.
TEST(WheelMesh, SampledArcsKeepTheirEnds) {
    struct Case {
        Vec2 from, to;
        double mid_y;  // the sign of y halfway along shows which way it went
    };
    const Case cases[] = {{{100, 0}, {0, 100}, 1},
                          {{0, 100}, {100, 0}, 1},
                          {{100, 0}, {0, -100}, -1},
                          // A half turn goes the positive way, whichever end it starts from.
                          {{100, 0}, {-100, 0}, 1},
                          {{-100, 0}, {100, 0}, -1}};
    for (const Case& c : cases) {
        const std::vector<Vec2> arc = sample_arc({0, 0}, c.from, c.to);
        ASSERT_GE(arc.size(), 3u);
        EXPECT_NEAR(arc.front().x, c.from.x, 1e-3);
        EXPECT_NEAR(arc.front().y, c.from.y, 1e-3);
        EXPECT_NEAR(arc.back().x, c.to.x, 1e-3);
        EXPECT_NEAR(arc.back().y, c.to.y, 1e-3);
        // A product above zero means both have the same sign; an arc that went the other way
        // round, or straight through the centre, fails.
        EXPECT_GT(arc[arc.size() / 2].y * c.mid_y, 0);
        // No gap between neighbouring points may exceed 3.5, so a quarter turn of radius 100,
        // about 157 long, needs at least 45 pieces.
        for (std::size_t i = 1; i < arc.size(); ++i)
            EXPECT_LE(std::hypot(arc[i].x - arc[i - 1].x, arc[i].y - arc[i - 1].y), 3.5);
    }
}

}  // namespace
}  // namespace zk
