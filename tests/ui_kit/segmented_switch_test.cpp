// The two-option switch in headless frames: segment widths from the texts,
// clicks, the thumb gliding to the chosen segment and a bound value that
// matches neither option.
#include <gtest/gtest.h>

#include "headless.hpp"
#include "ui/kit/segmented_switch.hpp"

namespace zk {
namespace {

Palette dark() { return palette_for(Appearance{Theme::Dark, OverlayStyle::Floating, "#FFB400", 1, false}, {}); }

TEST(SwitchLayout, SegmentsAreTheirTextsPlusTwentyEightInsideThreePixels) {
    const SwitchLayout l = switch_layout(40, 70);
    EXPECT_EQ(l.segment_w, (std::array<float, 2>{68, 98}));
    EXPECT_EQ(l.segment_x, (std::array<float, 2>{3, 71}));
    EXPECT_EQ(l.width, 172);
}

TEST(SwitchLayout, TheSelectedOptionIsTheFirstMatchElseTheLeft) {
    const SwitchOptions two{{{4, "a"}, {9, "b"}}};
    EXPECT_EQ(selected_option(two, 4), 0u);
    EXPECT_EQ(selected_option(two, 9), 1u);
    EXPECT_EQ(selected_option(two, 7), 0u);
    const SwitchOptions same{{{2, "a"}, {2, "b"}}};
    EXPECT_EQ(selected_option(same, 2), 0u);
}

class SegmentedSwitch : public ::testing::Test {
protected:
    // The switch at the top left with a label beside it, so that the layout
    // after it is seen too.
    void draw() {
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        changes += segmented_switch("test-switch", value, options, palette);
        ImGui::SameLine();
        ImGui::TextUnformatted("after");
        after = ImGui::GetItemRectMin();
    }
    void frames(int n = 1, float dt = 1.0f / 60) {
        for (int i = 0; i < n; ++i) gui.frame([&] { draw(); }, dt);
    }
    void click(ImVec2 at) { gui.click(at, [&] { draw(); }); }
    Size2 text(std::string_view s) { return measure_text(gui.gui(), s, {FontFamily::Bold, 13}, 0); }
    float thumb_x() {
        ImGui::PushID("test-switch");
        const ImGuiID id = ImGui::GetID("thumb");
        ImGui::PopID();
        return *gui.kit().animations.value(id);
    }
    float thumb_w() {
        ImGui::PushID("test-switch");
        const ImGuiID id = ImGui::GetID("w");
        ImGui::PopID();
        return *gui.kit().animations.value(id);
    }
    // Thumb ids are taken inside the test window, as the switch takes them.
    template <class F>
    auto in_window(F f) {
        decltype(f()) out{};
        gui.frame([&] {
            draw();
            out = f();
        });
        return out;
    }

    test::HeadlessGui gui;
    Palette palette = dark();
    SwitchOptions options{{{0, "Original"}, {1, "Normalized"}}};
    std::uint8_t value = 1;
    int changes = 0;
    ImVec2 after{};
};

TEST_F(SegmentedSwitch, AClickOnTheOtherSegmentSwitchesAndTheThumbSlidesOverItsTime) {
    gui.settle([&] { draw(); });
    const SwitchLayout l = switch_layout(text("Original").width, text("Normalized").width);
    ASSERT_GT(l.segment_w[1], l.segment_w[0]);
    // Beside the whole track: the next item starts after its width.
    EXPECT_GE(after.x, 20 + l.width);
    EXPECT_EQ(in_window([&] { return thumb_x(); }), l.segment_x[1]);
    EXPECT_EQ(in_window([&] { return thumb_w(); }), l.segment_w[1]);

    click(ImVec2(20 + l.segment_x[0] + 10, 38));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(changes, 1);
    // Half the slide time later the thumb is half way, in place and width.
    const float start_x = in_window([&] { return thumb_x(); });
    gui.frame([&] { draw(); }, 0.07f);
    const float half_x = in_window([&] { return thumb_x(); });
    EXPECT_LT(half_x, start_x);
    EXPECT_GT(half_x, l.segment_x[0]);
    EXPECT_TRUE(gui.kit().animations.moving());
    frames(2, 0.1f);
    EXPECT_EQ(in_window([&] { return thumb_x(); }), l.segment_x[0]);
    EXPECT_EQ(in_window([&] { return thumb_w(); }), l.segment_w[0]);
    EXPECT_FALSE(gui.kit().animations.moving());
}

TEST_F(SegmentedSwitch, TheSelectedSegmentIgnoresItsClick) {
    gui.settle([&] { draw(); });
    const SwitchLayout l = switch_layout(text("Original").width, text("Normalized").width);
    click(ImVec2(20 + l.segment_x[1] + 10, 38));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(changes, 0);
    // A click outside the track, below it, neither.
    click(ImVec2(20 + l.segment_x[0] + 10, 20 + 36 + 4));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(changes, 0);
}

TEST_F(SegmentedSwitch, ABoundValueOfNeitherOptionShowsTheLeftAndItsClickTakesIt) {
    value = 7;
    gui.settle([&] { draw(); });
    const SwitchLayout l = switch_layout(text("Original").width, text("Normalized").width);
    EXPECT_EQ(in_window([&] { return thumb_x(); }), l.segment_x[0]);
    click(ImVec2(20 + l.segment_x[0] + 10, 38));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(changes, 1);
}

TEST_F(SegmentedSwitch, TheHandShowsOverASegment) {
    gui.settle([&] { draw(); });
    gui.pointer(ImVec2(30, 38));
    frames();
    EXPECT_TRUE(gui.kit().pointing_hand);
    gui.pointer(ImVec2(700, 500));
    frames();
    EXPECT_FALSE(gui.kit().pointing_hand);
}

TEST_F(SegmentedSwitch, TheFlagFormMapsLeftToFalse) {
    bool stereo = true;
    int changed = 0;
    auto flag = [&] {
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        changed += segmented_switch("channels-output", stereo, "Mono", "Stereo", palette);
    };
    gui.settle(flag);
    gui.click(ImVec2(30, 38), flag);
    EXPECT_FALSE(stereo);
    EXPECT_EQ(changed, 1);
}

}  // namespace
}  // namespace zk
