#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "tests/support/x_session.hpp"
#include "tests/wheel_painter/wheel_scene.hpp"

namespace zk::test {
namespace {

constexpr double PI = std::numbers::pi;

using Rgba = Snapshot::Rgba;

Vec2 polar(double radius, double angle) {
    return {static_cast<float>(WHEEL_SCENE_CENTRE.x + radius * std::cos(angle)),
            static_cast<float>(WHEEL_SCENE_CENTRE.y + radius * std::sin(angle))};
}
double sector_middle(std::size_t index) { return label_angle(index, 6); }

Rgba probe(const Snapshot& shot, Vec2 p) {
    return shot.at(static_cast<std::uint32_t>(std::lround(p.x)), static_cast<std::uint32_t>(std::lround(p.y)));
}
bool bluish(Rgba c) { return c.b > c.r + 60 && c.b > c.g + 20; }
bool neutral(Rgba c) { return std::abs(c.r - c.b) < 24 && std::abs(c.r - c.g) < 24; }
bool near(Rgba a, Color b, int tolerance = 6) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
std::string text(Rgba c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

class WheelSnapshotTest : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(WheelSnapshotTest, SectorsRingAndLabelsWhereTheGeometryPutsThem) {
    XSession session;
    if (!session.ok()) GTEST_SKIP() << XSession::missing_reason();
    const auto [look, theme] = GetParam();
    const auto png = session.home() / (std::string(look) + "-" + theme + ".png");
    const std::string program = std::string(ZK_BINARY_DIR) + "/tests/wheel_painter/wheel_snapshot";
    ASSERT_EQ(session.run({program, look, theme}, {{"ZENTARUKO_SNAPSHOT", png.string()}}), 0);
    const auto shot = Snapshot::read(png);
    ASSERT_TRUE(shot) << png;
    if (const char* keep = std::getenv("ZK_KEEP_SNAPSHOTS"))
        std::filesystem::copy_file(png, std::filesystem::path(keep) / png.filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(shot->width(), 464U);
    ASSERT_EQ(shot->height(), 490U);

    // Outside the disc: the window's own fill.
    EXPECT_TRUE(near(shot->at(4, 486), WHEEL_SCENE_FILL)) << text(shot->at(4, 486));
    // The hovered sector is filled with the accent, the calm ones are not;
    // probed between the label and the outer edge.
    const Rgba hovered = probe(*shot, polar(165, sector_middle(WHEEL_SCENE_HOVERED)));
    EXPECT_TRUE(bluish(hovered)) << text(hovered);
    for (const std::size_t calm : {0U, 2U, 4U, 5U}) {
        const Rgba c = probe(*shot, polar(165, sector_middle(calm)));
        EXPECT_TRUE(neutral(c)) << "sector " << calm << ": " << text(c);
    }
    // The running item's sector is in the accent too, and so is its progress
    // ring up to 60 % of the turn from the top; the track after it is not.
    EXPECT_TRUE(bluish(probe(*shot, polar(165, sector_middle(WHEEL_SCENE_RUNNING)))));
    const double top = -PI / 2;
    const Rgba done = probe(*shot, polar(69, top + 0.3 * 2 * PI));
    const Rgba rest = probe(*shot, polar(69, top + 0.8 * 2 * PI));
    EXPECT_TRUE(bluish(done)) << text(done);
    EXPECT_TRUE(neutral(rest)) << text(rest);
    // A gap between two sectors shows the backdrop, not a sector.
    const Rgba gap = probe(*shot, polar(150, top + 2 * PI / 6 * 5));
    const Rgba beside = probe(*shot, polar(150, top + 2 * PI / 6 * 5 + 0.2));
    EXPECT_GT(std::abs(gap.r - beside.r) + std::abs(gap.g - beside.g) + std::abs(gap.b - beside.b), 6)
        << text(gap) << " " << text(beside);
    // Each label's glyph and text stand out of its calm sector.
    for (const std::size_t calm : {0U, 2U, 4U}) {
        const Vec2 a = label_anchor({WHEEL_SCENE_CENTRE, 1}, calm, 6, 0);
        const Rgba ground = probe(*shot, polar(165, sector_middle(calm)));
        const auto x = static_cast<std::uint32_t>(a.x), y = static_cast<std::uint32_t>(a.y);
        EXPECT_GT(shot->count_unlike(x - 12, y - 26, x + 12, y - 2, ground), 20U) << "glyph " << calm;
        EXPECT_GT(shot->count_unlike(x - 30, y + 4, x + 30, y + 30, ground), 20U) << "label " << calm;
    }
    // Each item shows its own glyph: those of items 0 and 5 (mirror images
    // in place, so their grounds match) differ.
    const Vec2 a = label_anchor({WHEEL_SCENE_CENTRE, 1}, 0, 6, 0), b = label_anchor({WHEEL_SCENE_CENTRE, 1}, 5, 6, 0);
    int differing = 0;
    for (int dy = -26; dy < -2; ++dy)
        for (int dx = -12; dx < 12; ++dx) {
            const Rgba p = probe(*shot, {a.x + dx, a.y + dy}), q = probe(*shot, {b.x + dx, b.y + dy});
            differing += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 72;
        }
    EXPECT_GT(differing, 20);
}

INSTANTIATE_TEST_SUITE_P(Looks, WheelSnapshotTest,
                         ::testing::Values(std::pair{"floating", "dark"}, std::pair{"floating", "light"},
                                           std::pair{"solid", "dark"}, std::pair{"solid", "light"}),
                         [](const auto& info) { return std::string(info.param.first) + "_" + info.param.second; });

}  // namespace
}  // namespace zk::test
