// Window options of the settings and overlay windows, the snapshot options
// from the environment, the snapshot PNG and the settings read that never
// stops a window.
#include <gtest/gtest.h>

#include "codec/codec.hpp"
#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/kit/snapshot.hpp"
#include "ui/kit/windows.hpp"

namespace zk {
namespace {

// The expected sizes fit a height of 436 x scale + 54 and a width of 436 x scale that is held at
// 464 or more: 0.85 gives 370.6 + 54 = 424.6 high but still 464 wide, 1.5 gives 654 x 708. The
// given point lies half the width from the left and 54 + 218 x scale from the top, so {1000, 600}
// at scale 1 puts the corner at 1000 - 232 = 768 and 600 - 272 = 328. With no point, standby parks
// the window at -32000 and otherwise the position stays unset.
TEST(OverlayWindow, SizeAndPlaceFollowTheWheelScale) {
    struct Case {
        float scale;
        std::optional<std::pair<std::int32_t, std::int32_t>> at;
        bool standby;
        WindowSize size;
        std::optional<WindowPosition> position;
    } cases[] = {
        {1, std::nullopt, true, {464, 490}, WindowPosition{-32000, -32000}},
        {0.85f, std::nullopt, true, {464, 424.6f}, WindowPosition{-32000, -32000}},
        {1, std::pair{1000, 600}, false, {464, 490}, WindowPosition{768, 328}},
        {1.5f, std::pair{0, 0}, false, {654, 708}, WindowPosition{-327, -381}},
        {1, std::nullopt, false, {464, 490}, std::nullopt},
    };
    for (const auto& c : cases) {
        const WindowOptions o = overlay_window_options(c.scale, c.at, c.standby);
        // Compared with a tolerance because 0.85 has no exact float value.
        EXPECT_NEAR(o.inner_size.width, c.size.width, 1e-3) << c.scale;
        EXPECT_NEAR(o.inner_size.height, c.size.height, 1e-3) << c.scale;
        EXPECT_EQ(o.position, c.position) << c.scale;
        EXPECT_EQ(o.title, "Zentaruko");
        EXPECT_EQ(o.app_id, "zentaruko-overlay");
        // Joined with "or", so one flag left on is enough to fail.
        EXPECT_FALSE(o.resizable || o.decorations || o.activate || o.taskbar);
        EXPECT_TRUE(o.always_on_top);
        EXPECT_EQ(o.icon_size, 64u);
        EXPECT_EQ(o.icon_rgba.size(), 64u * 64 * 4);
    }
}

TEST(SettingsWindow, OptionsAndTheSnapshotWidth) {
    test::EnvGuard env;
    // Cleared first, since a width left in the caller's environment would replace the expected
    // 800.
    env.set("ZENTARUKO_SNAPSHOT_WIDTH", std::nullopt);
    WindowOptions o = settings_window_options();
    EXPECT_EQ(o.title, "Zentaruko");
    EXPECT_EQ(o.app_id, "zentaruko-settings");
    EXPECT_EQ(o.inner_size, (WindowSize{800, 640}));
    EXPECT_EQ(o.min_inner_size, (WindowSize{640, 600}));
    EXPECT_TRUE(o.decorations && o.activate && o.taskbar);
    env.set("ZENTARUKO_SNAPSHOT_WIDTH", "1024.5");
    EXPECT_EQ(settings_window_options().inner_size.width, 1024.5f);
    // Text that isn't a number falls back to the normal width instead of giving 0.
    env.set("ZENTARUKO_SNAPSHOT_WIDTH", "wide");
    EXPECT_EQ(settings_window_options().inner_size.width, 800);
}

TEST(SnapshotOptions, ReadFromTheEnvironment) {
    test::EnvGuard env;
    for (const char* v : {"ZENTARUKO_SNAPSHOT", "ZENTARUKO_SNAPSHOT_THEME", "ZENTARUKO_SNAPSHOT_RING",
                          "ZENTARUKO_SNAPSHOT_HOVER"})
        env.set(v, std::nullopt);
    EXPECT_EQ(snapshot_options(), std::nullopt);
    // Set but empty differs from unset: it still asks for a snapshot, with an empty path.
    env.set("ZENTARUKO_SNAPSHOT", "");
    ASSERT_TRUE(snapshot_options());
    EXPECT_EQ(snapshot_options()->path, "");
    EXPECT_EQ(snapshot_options()->ring, 0u);
    EXPECT_FALSE(snapshot_options()->taken);

    struct Case {
        const char* theme;
        const char* ring;
        const char* hover;
        std::optional<SnapshotTheme> want_theme;
        std::uint64_t want_ring;
        std::optional<std::uint64_t> want_hover;
    } cases[] = {
        {"dark", "7", "+3", SnapshotTheme::Dark, 2, 3},
        {"light", "-1", "x", SnapshotTheme::Light, 0, std::nullopt},
        {"Dark", "1", "18446744073709551615", std::nullopt, 1, 18446744073709551615u},
        {"", "+", "18446744073709551616", std::nullopt, 0, std::nullopt},
        {"dark ", "2", "", std::nullopt, 2, std::nullopt},
    };
    // The theme must match exactly, so a capital or a trailing space leaves it unset. A ring of 7
    // comes out as 2, and "-1" or a lone "+" as 0. The hover accepts a leading plus and the
    // largest 64-bit value; one more than that overflows and gives no hover rather than a wrapped
    // number.
    for (const auto& c : cases) {
        env.set("ZENTARUKO_SNAPSHOT", "/tmp/shot.png");
        env.set("ZENTARUKO_SNAPSHOT_THEME", c.theme);
        env.set("ZENTARUKO_SNAPSHOT_RING", c.ring);
        env.set("ZENTARUKO_SNAPSHOT_HOVER", c.hover);
        const auto o = snapshot_options();
        ASSERT_TRUE(o);
        EXPECT_EQ(o->path, "/tmp/shot.png");
        EXPECT_EQ(o->theme, c.want_theme) << c.theme;
        EXPECT_EQ(o->ring, c.want_ring) << c.ring;
        EXPECT_EQ(o->hover, c.want_hover) << c.hover;
    }
}

TEST(SnapshotPng, StraightAlphaAndRowOrder) {
    test::TempDir dir;
    // 2 x 2, rows bottom-up as OpenGL reads them: premultiplied half-red at
    // the bottom left, transparent, opaque green, opaque blue.
    const std::vector<std::uint8_t> rgba = {128, 0, 0, 128, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 255};
    ASSERT_TRUE(write_snapshot_png(dir / "a.png", 2, 2, rgba, true));
    auto picture = decode_image_file(dir / "a.png");
    ASSERT_TRUE(picture);
    // Both row comparisons below read 8 bytes, which is two pixels only with four channels.
    ASSERT_EQ(picture->channels, 4);
    const std::uint8_t* top = picture->row(0);
    const std::uint8_t* bottom = picture->row(1);
    EXPECT_EQ(std::vector<std::uint8_t>(top, top + 8), (std::vector<std::uint8_t>{0, 255, 0, 255, 0, 0, 255, 255}));
    // Dividing by alpha restores the colour: 128 x 255 / 128 = 255. The pixel with alpha 0 has
    // nothing to divide by and must stay all zero.
    EXPECT_EQ(std::vector<std::uint8_t>(bottom, bottom + 8), (std::vector<std::uint8_t>{255, 0, 0, 128, 0, 0, 0, 0}));
    // Eight bytes are half of the 2 x 2 x 4 = 16 needed, so the size check has to refuse them.
    EXPECT_FALSE(write_snapshot_png(dir / "b.png", 2, 2, std::span(rgba).first(8), false));
    EXPECT_FALSE(write_snapshot_png(dir / "no" / "such" / "c.png", 2, 2, rgba, false));
}

TEST(SettingsRead, UnreadableSettingsGiveTheDefaults) {
    test::TempDir dir;
    test::EnvGuard env;
    // Points the settings lookup at the empty temporary folder, so the user's own settings can't
    // affect the result.
    env.set("XDG_CONFIG_HOME", dir.path().string());
    EXPECT_EQ(load_settings_or_default(), default_settings());  // no file
    dir.write("zentaruko/settings.toml", "version = [broken");
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_settings_or_default(), default_settings());
    const std::string err = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the parser's own text free.
    EXPECT_EQ(err.rfind("zentaruko: ignoring unreadable settings (", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// The scale is the dpi over 96, held between 0.5 and 4: 9600 would be 100 and becomes 4, 20 would
// be about 0.21 and becomes 0.5. A missing, unreadable or negative value gives 1, not the lower
// limit. The key must start its line, so "*Xft.dpi" doesn't count.
TEST(ScreenScale, FromTheXftDpiResource) {
    struct Case {
        const char* resources;
        float want;
    } cases[] = {
        {"Xft.dpi:\t192\n", 2},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5f},
        {"Xft.dpi: 96", 1},
        {"Xft.dpi:\t120.5\n", 120.5f / 96},
        {"", 1},
        {"Xft.dpi:\tlarge\n", 1},
        {"Xft.dpi:\t-96\n", 1},
        {"Xft.dpi:\t9600\n", 4},
        {"Xft.dpi:\t20\n", 0.5f},
        {"*Xft.dpi:\t192\n", 1},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(scale_from_x_resources(c.resources), c.want) << c.resources;
}

}  // namespace
}  // namespace zk
