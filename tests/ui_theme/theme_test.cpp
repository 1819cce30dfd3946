// Palette rules: the accent's contrast steps, the text drawn on it, both
// themes' colours, colour mixing and colour texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/theme/theme.hpp"

namespace {

using zk::Color;

std::string hex_with_alpha(Color c) { return zk::color_to_hex(c) + "/" + std::to_string(c.a); }

TEST(ReadableAccent, DarkensUntilTextReadsAndPicksTheTextColour) {
    struct Case {
        const char* accent;
        const char* want_accent;
        const char* want_text;
    };
    const std::vector<Case> cases = {
        {"#0078D7", "#0073CE", "#FFFFFF"},  // 4.46 with white: one step
        {"#FFFFFF", "#FFFFFF", "#1E160C"},
        {"#000000", "#000000", "#FFFFFF"},
        {"#FFB400", "#FFB400", "#1E160C"},  // the default accent
        {"#7A7A7A", "#757575", "#FFFFFF"},
        {"#FF8A1F", "#FF8A1F", "#1E160C"},
    };
    for (const auto& c : cases) {
        const auto r = zk::readable_accent(*zk::parse_hex_color(c.accent));
        EXPECT_EQ(zk::color_to_hex(r.accent), c.want_accent) << c.accent;
        EXPECT_EQ(r.accent.a, 255) << c.accent;
        EXPECT_EQ(zk::color_to_hex(r.on_accent), c.want_text) << c.accent;
    }
}

TEST(ReadableAccent, EveryGreyEndsReadable) {
    for (int v = 0; v < 256; v += 5) {
        const auto g = static_cast<std::uint8_t>(v);
        const auto r = zk::readable_accent({g, g, g, 255});
        const double l = zk::relative_luminance(r.accent);
        const double white = 1.05 / (l + 0.05);
        const double dark = (std::max(l, 0.008763823) + 0.05) / (std::min(l, 0.008763823) + 0.05);
        EXPECT_GE(std::max(white, dark), 4.5) << v;
        EXPECT_LE(r.accent.r, g) << v;
    }
}

TEST(Palette, BothThemesHoldTheirSixteenColours) {
    zk::Appearance dark;
    dark.theme = zk::Theme::Dark;
    zk::Appearance light;
    light.theme = zk::Theme::Light;
    auto roles = [](const zk::Palette& p) {
        return std::vector<std::string>{hex_with_alpha(p.tint),        hex_with_alpha(p.accent),
                                        hex_with_alpha(p.on_accent),   hex_with_alpha(p.glass),
                                        hex_with_alpha(p.line),        hex_with_alpha(p.raised),
                                        hex_with_alpha(p.text),        hex_with_alpha(p.text_weak),
                                        hex_with_alpha(p.tint_strong), hex_with_alpha(p.shadow),
                                        hex_with_alpha(p.good),        hex_with_alpha(p.bad),
                                        hex_with_alpha(p.window),      hex_with_alpha(p.surface),
                                        hex_with_alpha(p.control),     hex_with_alpha(p.control_hover)};
    };
    const auto d = zk::palette_for(dark, {});
    EXPECT_TRUE(d.dark);
    EXPECT_EQ(roles(d), (std::vector<std::string>{
                            "#161616/22", "#FFB400/255", "#1E160C/255", "#1A1A1D/238", "#343439/255", "#242428/255",
                            "#F5F5F7/255", "#9898A0/255", "#161616/22", "#000000/150", "#34C759/255", "#FF453A/255",
                            "#18181B/255", "#222226/255", "#34343A/255", "#404048/255"}));
    const auto l = zk::palette_for(light, {});
    EXPECT_FALSE(l.dark);
    EXPECT_EQ(roles(l), (std::vector<std::string>{
                            "#000000/20", "#FFB400/255", "#1E160C/255", "#E9E9ED/242", "#E0E0E7/255", "#FCFCFE/255",
                            "#1D1D1F/255", "#6E6E76/255", "#000000/28", "#000000/70", "#1C8A3A/255", "#DC3545/255",
                            "#FFFFFF/255", "#F8F8FA/255", "#FFFFFF/255", "#F4F5F8/255"}));
}

TEST(Palette, SettingsAndDesktopAnswersDecideThemeAndAccent) {
    struct Case {
        zk::Theme theme;
        const char* accent;
        zk::DesktopAppearance desktop;
        bool want_dark;
        const char* want_accent;
    };
    const zk::PortalAccent blue{0.0, 120 / 255.0, 215 / 255.0};
    const std::vector<Case> cases = {
        {zk::Theme::System, "#3B82F6", {}, true, "#3B82F6"},          // no answer: dark
        {zk::Theme::System, "#3B82F6", {0u, {}}, true, "#3B82F6"},    // no preference: dark
        {zk::Theme::System, "#3B82F6", {1u, {}}, true, "#3B82F6"},
        {zk::Theme::System, "#3B82F6", {2u, {}}, false, "#3B82F6"},
        {zk::Theme::System, "#3B82F6", {7u, {}}, true, "#3B82F6"},    // unknown value: dark
        {zk::Theme::Dark, "#3B82F6", {2u, {}}, true, "#3B82F6"},      // the setting wins
        {zk::Theme::Light, "#3B82F6", {1u, {}}, false, "#3B82F6"},
        {zk::Theme::Dark, "system", {{}, blue}, true, "#0073CE"},     // desktop accent, darkened
        {zk::Theme::Dark, "system", {}, true, "#FF8A1F"},             // desktop has none
        {zk::Theme::Dark, "system", {{}, zk::PortalAccent{-1, -1, -1}}, true, "#FF8A1F"},  // portal's "unset"
        {zk::Theme::Dark, "system", {{}, zk::PortalAccent{0.5, 1.2, 0}}, true, "#FF8A1F"},
        {zk::Theme::Dark, "orange", {{}, blue}, true, "#FF8A1F"},     // not #RRGGBB
        {zk::Theme::Dark, "#ffb400", {}, true, "#FFB400"},
    };
    for (const auto& c : cases) {
        zk::Appearance a;
        a.theme = c.theme;
        a.accent = c.accent;
        const auto p = zk::palette_for(a, c.desktop);
        EXPECT_EQ(p.dark, c.want_dark) << c.accent << " scheme " << c.desktop.color_scheme.value_or(99);
        EXPECT_EQ(zk::color_to_hex(p.accent), c.want_accent) << c.accent;
    }
}

TEST(DesktopAccent, RoundsEachChannel) {
    const auto c = zk::desktop_accent({{}, zk::PortalAccent{0.5, 0.0019, 1.0}});
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, (Color{128, 0, 255, 255}));
}

TEST(MixColors, RoundsAndClampsT) {
    const Color a{0, 10, 255, 0};
    const Color b{255, 20, 0, 255};
    struct Case {
        float t;
        Color want;
    };
    const std::vector<Case> cases = {
        {0.0f, a},
        {0.5f, {128, 15, 128, 128}},  // 127.5 goes up either way
        {1.0f, b},
        {-0.4f, a},
        {1.7f, b},
        {0.25f, {64, 13, 191, 64}},  // 63.75, 12.5, 191.25
    };
    for (const auto& c : cases) EXPECT_EQ(hex_with_alpha(zk::mix_colors(a, b, c.t)), hex_with_alpha(c.want)) << c.t;
}

TEST(ColorTexts, WriteAndRead) {
    EXPECT_EQ(zk::color_to_hex({31, 138, 255, 9}), "#1F8AFF");
    EXPECT_EQ(zk::parse_hex_color("#1f8aFF"), (Color{31, 138, 255, 255}));
    for (const char* bad : {"1F8AFF", "#1F8AF", "#1F8AFF0", "#1G8AFF", "system", "", "#"})
        EXPECT_FALSE(zk::parse_hex_color(bad)) << bad;
}

}  // namespace
