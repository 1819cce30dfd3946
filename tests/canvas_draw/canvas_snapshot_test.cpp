#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/canvas_draw/canvas_scene.hpp"
#include "tests/support/x_session.hpp"

namespace zk::test {
namespace {

using Rgba = Snapshot::Rgba;

int brightness(Rgba c) { return c.r + c.g + c.b; }
bool near(Rgba a, Color b, int tolerance = 8) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class CanvasSnapshot : public ::testing::TestWithParam<const char*> {};

TEST_P(CanvasSnapshot, DimmingOutlinesHandlesAndChips) {
    XSession session;
    if (!session.ok()) GTEST_SKIP() << XSession::missing_reason();
    const std::string theme = GetParam();
    const auto png = session.home() / ("canvas-" + theme + ".png");
    const std::string program = std::string(ZK_BINARY_DIR) + "/tests/canvas_draw/canvas_snapshot";
    ASSERT_EQ(session.run({program, theme}, {{"ZENTARUKO_SNAPSHOT", png.string()}}), 0);
    const auto shot = Snapshot::read(png);
    ASSERT_TRUE(shot) << png;
    if (const char* keep = std::getenv("ZK_KEEP_SNAPSHOTS"))
        std::filesystem::copy_file(png, std::filesystem::path(keep) / png.filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(shot->width(), std::uint32_t(CANVAS_SCENE_WIDTH));

    const Palette palette = canvas_scene_palette(theme == "dark");
    const auto at = [&](float x, float y) { return shot->at(std::uint32_t(x), std::uint32_t(y)); };
    // Outside the crop the picture is dimmed; inside at the same height not.
    const float y = CROP_PICTURE.top + 100;
    EXPECT_LT(brightness(at(CROP_PICTURE.left + 20, y)) + 60, brightness(at(CROP_PICTURE.left + 60 + 20, y)));
    // The right edge's handle bar is in the accent colour.
    EXPECT_TRUE(near(at(CROP_PICTURE.left + SCENE_CROP.right, CROP_PICTURE.top + 100), palette.accent));
    // The selected ellipse's box has handles; its top-left corner bar is accent.
    const CanvasRect sel = scene_areas()[SCENE_SELECTION];
    EXPECT_TRUE(near(at(AREA_PICTURE.left + sel.left + 2, AREA_PICTURE.top + sel.top + 2), palette.accent));
    // An unselected box is outlined in white.
    const CanvasRect first = scene_areas()[0];
    const Rgba edge = at(AREA_PICTURE.left + (first.left + first.right) / 2, AREA_PICTURE.top + first.top);
    EXPECT_GT(brightness(edge), 600);
    // The chosen Instagram chip is filled with its gradient: its
    // bottom-left and top-right corners differ.
    const Rgba warm = at(PRESETS_AT.x + 5, PRESETS_AT.y + 24), cool = at(PRESETS_AT.x + 25, PRESETS_AT.y + 4);
    EXPECT_GT(warm.r, warm.b);
    EXPECT_GT(cool.b, cool.g);
}

INSTANTIATE_TEST_SUITE_P(Themes, CanvasSnapshot, ::testing::Values("dark", "light"));

}  // namespace
}  // namespace zk::test
