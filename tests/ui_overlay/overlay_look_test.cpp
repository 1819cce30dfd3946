// The overlay's tab labels and failure card as a compositor shows them over
// a white and over a dark window, in both themes: drawn by the toolkit
// under Xvfb and read back from the snapshot PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "tests/support/x_session.hpp"
#include "tests/ui_overlay/overlay_scene.hpp"

namespace zk::test {
namespace {

namespace fs = std::filesystem;
using Rgba = Snapshot::Rgba;

// Runs the snapshot program in an X session for one theme and backdrop, then measures how strongly
// the drawn text stands out in the PNG it wrote. Each test builds the matching scene in its own
// process too, only to learn where the labels lie, so that scene and the program's arguments must
// describe the same picture. Small rectangles around those places go to the ink measurement, which
// finds the background colour and the strongest contrast against it. The tests hold these ratios
// to fixed minimums.
double luminance(Rgba c) {
    auto linear = [](std::uint8_t v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}
// The order of the arguments doesn't matter. Equal colours give 1, and black against white gives
// 1.05 / 0.05 = 21. The added 0.05 also keeps the divisor above zero for black.
double contrast(Rgba a, Rgba b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The ground of a rectangle (its most common colour) and the contrast of
// the pixel that stands out of it most: a text's ink against its ground.
struct Ink {
    Rgba ground{};
    double contrast = 1;
    std::size_t pixels = 0;  // pixels at least half that far from the ground
};
Ink ink_in(const Snapshot& shot, float cx, float cy, float half_w, float half_h) {
    // Clamped before the cast, since converting a negative float to an unsigned integer is
    // undefined.
    const auto x0 = std::uint32_t(std::max(cx - half_w, 0.0F)), y0 = std::uint32_t(std::max(cy - half_h, 0.0F));
    const auto x1 = std::min(std::uint32_t(cx + half_w), shot.width());
    const auto y1 = std::min(std::uint32_t(cy + half_h), shot.height());
    std::map<std::uint32_t, std::size_t> counts;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            const Rgba c = shot.at(x, y);
            // Packs the colour into one key without alpha, so 30,30,30 becomes 0x1E1E1E.
            ++counts[std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b];
        }
    Ink ink;
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // A rectangle that covers no pixels keeps the defaults, contrast 1 and no pixels, which fails
    // the minimums below.
    if (most == counts.end()) return ink;
    ink.ground = {std::uint8_t(most->first >> 16), std::uint8_t(most->first >> 8), std::uint8_t(most->first), 255};
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) ink.contrast = std::max(ink.contrast, contrast(shot.at(x, y), ink.ground));
    // Needs its own pass because the threshold depends on the final contrast: a peak of 5 counts
    // pixels from 3 upward. In a flat rectangle the threshold is 1 and every pixel counts, so the
    // count means something only together with the contrast.
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x)
            ink.pixels += contrast(shot.at(x, y), ink.ground) >= 1 + (ink.contrast - 1) / 2;
    return ink;
}
std::string text(Rgba c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

struct Case {
    const char* theme;
    const char* backdrop;  // RRGGBB of the window behind
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter.
void PrintTo(const Case& c, std::ostream* out) { *out << c.theme << " over " << c.backdrop; }

class OverlayLookTest : public ::testing::TestWithParam<Case> {
protected:
    // Empty when the session didn't start or no snapshot could be read. The exit code is checked
    // with EXPECT because ASSERT can't be used in a function that returns a value.
    std::optional<Snapshot> shoot(const char* what) {
        if (!session_.ok()) return std::nullopt;
        const auto [theme, backdrop] = GetParam();
        const fs::path png = session_.home() / (std::string(what) + "-" + theme + "-" + backdrop + ".png");
        const std::string program = std::string(ZK_BINARY_DIR) + "/tests/ui_overlay/overlay_snapshot";
        EXPECT_EQ(session_.run({program, theme, "floating", backdrop, what}, {{"ZENTARUKO_SNAPSHOT", png.string()}}),
                  0);
        auto shot = Snapshot::read(png);
        // The directory must already exist, or copy_file throws. Subject, theme and backdrop in
        // the name keep the cases from overwriting each other.
        if (const char* keep = std::getenv("ZK_KEEP_SNAPSHOTS"); keep && shot)
            fs::copy_file(png, fs::path(keep) / png.filename(), fs::copy_options::overwrite_existing);
        return shot;
    }
    // The string_view makes this compare characters, not pointers.
    OverlayScene scene(bool card) const { return {std::string_view(GetParam().theme) == "dark", true, card}; }

    XSession session_;
};

TEST_P(OverlayLookTest, TabsThatCanBeChosenReadAsSo) {
    if (!XSession::xvfb_installed()) GTEST_SKIP() << XSession::missing_reason();
    const auto shot = shoot("wheel");
    ASSERT_TRUE(shot);
    const OverlayApp app = overlay_scene_app(scene(false));
    const TabBand band = tab_band(app.centre);
    // Tools and Actions, enabled beside the selected Convert tab.
    ASSERT_EQ(app.current_ring(), 0U);
    for (std::size_t tab = 1; tab < 3; ++tab) {
        ASSERT_TRUE(tab_enabled(app, tab));
        const float m = band.tab_left(tab);
        // Centred midway between m + 50 and 6 short of the tab's width: a width of 136 gives m +
        // 90.
        const Ink name = ink_in(*shot, m + 50 + (band.tab - 56) / 2, 30, 30, 7);
        const Ink key = ink_in(*shot, m + 28, 30, 16, 6);
        // Large text's contrast: what a label that can be chosen needs.
        EXPECT_GE(name.contrast, 3.0) << "tab " << tab << " over " << text(name.ground);
        EXPECT_GE(key.contrast, 3.0) << "key of tab " << tab << " over " << text(key.ground);
        // Keeps a few stray pixels from passing as a label.
        EXPECT_GT(name.pixels, 12U) << "tab " << tab;
    }
}

TEST_P(OverlayLookTest, TheFailureCardReads) {
    if (!XSession::xvfb_installed()) GTEST_SKIP() << XSession::missing_reason();
    const auto shot = shoot("card");
    ASSERT_TRUE(shot);
    const OverlayApp app = overlay_scene_app(scene(true));
    const float s = app.scale, cx = app.centre.x, cy = app.centre.y;
    // In units of s around cy, the three rectangles span rows -32 to -16, -8 to 28 and 48 to 60,
    // so no text is measured twice.
    const Ink title = ink_in(*shot, cx, cy - 24 * s, 60 * s, 8 * s);
    const Ink message = ink_in(*shot, cx, cy + 10 * s, 58 * s, 18 * s);
    const Ink hint = ink_in(*shot, cx, cy + 54 * s, 58 * s, 6 * s);
    EXPECT_GE(title.contrast, 7.0) << "over " << text(title.ground);
    EXPECT_GE(message.contrast, 4.5) << "over " << text(message.ground);
    EXPECT_GE(hint.contrast, 4.5) << "over " << text(hint.ground);
}

// Test names allow only letters, digits and underscores, which a backdrop without a leading #
// satisfies, as in dark_FFFFFF.
INSTANTIATE_TEST_SUITE_P(Backdrops, OverlayLookTest,
                         ::testing::Values(Case{"dark", "FFFFFF"}, Case{"dark", "1E1E1E"}, Case{"light", "FFFFFF"},
                                           Case{"light", "1E1E1E"}),
                         [](const auto& info) { return std::string(info.param.theme) + "_" + info.param.backdrop; });

}  // namespace
}  // namespace zk::test
