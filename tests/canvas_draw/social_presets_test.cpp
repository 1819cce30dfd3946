#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>

#include "tests/support/headless_gui.hpp"
#include "ui/kit/social_presets.hpp"

namespace zk {
namespace {

struct Section {
    std::optional<SocialPlatform> chosen;
    std::optional<std::size_t> current;
    std::optional<std::size_t> picked;
    ImVec2 start, end;
    float avail = 0;
    void operator()() {
        start = ImGui::GetCursorScreenPos();
        avail = ImGui::GetContentRegionAvail().x;
        Palette palette;
        const auto now = social_presets_section(palette, Language::English, chosen, current, std::nullopt);
        if (now) picked = current = now;
        end = ImGui::GetCursorScreenPos();
    }
};

ImVec2 chip(const Section& s, std::size_t k) { return ImVec2(s.start.x + 15 + float(k) * 38, s.start.y + 15); }

TEST(SocialPresetFrames, ChipsChooseAndCardsPick) {
    test::HeadlessGui gui(false);
    Section s;
    gui.settle([&] { s(); });
    const float chips_only = s.end.y - s.start.y;
    EXPECT_LT(chips_only, 40);  // no platform chosen: the chips' row alone

    gui.click(chip(s, 2), [&] { s(); });  // YouTube
    EXPECT_EQ(s.chosen, SocialPlatform::YouTube);
    EXPECT_EQ(s.picked, 4u);
    gui.frame([&] { s(); });
    EXPECT_GT(s.end.y - s.start.y, chips_only + 30);  // the cards' frame appeared

    // The second card of the chosen platform: picked, the platform kept.
    const float wrap = std::max(s.avail - 24 - 54, 40.0f);
    const Size2 name = measure_text(gui.gui(), "Video thumbnail", {FontFamily::Bold, 13}, wrap);
    const float first_width = std::ceil(name.width + 54);
    const float card_top = s.start.y + 30 + 6 + 12;
    gui.click(ImVec2(s.start.x + 12 + first_width + 8 + 10, card_top + 5), [&] { s(); });
    EXPECT_EQ(s.picked, 5u);
    EXPECT_EQ(s.chosen, SocialPlatform::YouTube);

    // The chosen platform's chip again picks its first format again.
    gui.click(chip(s, 2), [&] { s(); });
    EXPECT_EQ(s.picked, 4u);

    gui.click(chip(s, 0), [&] { s(); });  // Instagram: "Square post"
    EXPECT_EQ(s.chosen, SocialPlatform::Instagram);
    EXPECT_EQ(s.picked, 0u);
}

}  // namespace
}  // namespace zk
