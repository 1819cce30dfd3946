// Widget behaviour in headless frames: sizes, clicks, animations, the copy
// button's confirmation and the pointing hand.
#include <gtest/gtest.h>

#include "headless.hpp"
#include "ui/kit/widgets.hpp"

namespace zk {
namespace {

using test::centre;

Palette dark() { return palette_for(Appearance{Theme::Dark, OverlayStyle::Floating, "#FFB400", 1, false}, {}); }

class Widgets : public ::testing::Test {
protected:
    test::HeadlessGui gui;
    Palette palette = dark();
};

TEST_F(Widgets, ToggleFlipsAtOnceAndMovesOverItsDuration) {
    bool value = false;
    Response r;
    bool changed = false;
    auto draw = [&] {
        r = toggle_switch(value, palette);
        changed = changed || r.changed;
    };
    gui.settle(draw);
    EXPECT_EQ(r.max.x - r.min.x, 46);
    EXPECT_EQ(r.max.y - r.min.y, 36);
    gui.click(centre(r.min, r.max), draw);
    EXPECT_TRUE(value);
    EXPECT_TRUE(changed);
    // the click's own frame starts the movement; 0.07 s later it is half way
    const float start = *gui.kit().animations.value(r.id);
    EXPECT_LT(start, 0.2f);
    gui.frame(draw, 0.07f);
    EXPECT_NEAR(*gui.kit().animations.value(r.id), start + 0.5f, 0.02f);
    EXPECT_TRUE(gui.kit().animations.moving());
    gui.frame(draw, 0.1f);
    EXPECT_EQ(*gui.kit().animations.value(r.id), 1.0f);
}

TEST_F(Widgets, IconButtonIsAtLeastFortyByThirtySix) {
    Response r;
    gui.settle([&] { r = icon_button(ICON_DONE, "Apply", true, palette); });
    EXPECT_GE(r.max.x - r.min.x, 40);
    EXPECT_GE(r.max.y - r.min.y, 36);
}

TEST_F(Widgets, ChoiceRowIsItsLabelPlusTwentyEightAndClicks) {
    Response r;
    int clicks = 0;
    auto draw = [&] {
        r = choice_row("System default", false, palette);
        clicks += r.clicked;
    };
    gui.settle(draw);
    const Size2 label = measure_text(gui.gui(), "System default", {FontFamily::Bold, 13}, 0);
    ASSERT_GT(label.width, 40);
    EXPECT_NEAR(r.max.x - r.min.x, label.width + 28, 0.5f);
    EXPECT_EQ(r.max.y - r.min.y, 36);
    gui.click(centre(r.min, r.max), draw);
    EXPECT_EQ(clicks, 1);
    // hovered: the pointing hand, and the hover value climbs over 0.1 s
    EXPECT_TRUE(r.hovered);
    EXPECT_TRUE(gui.kit().pointing_hand);
    gui.pointer(ImVec2(700, 500));
    gui.frame(draw);
    EXPECT_FALSE(gui.kit().pointing_hand);
}

TEST_F(Widgets, CopyButtonConfirmsForOneAndAHalfSeconds) {
    Response r;
    auto draw = [&] { r = copy_button("/home/user/a.png", "Copy path", "Copied", true, palette); };
    gui.settle(draw);
    const float plain_width = r.max.x - r.min.x;
    gui.click(centre(r.min, r.max), draw);
    EXPECT_STREQ(ImGui::GetClipboardText(), "/home/user/a.png");
    gui.pointer(ImVec2(700, 500));
    gui.frame(draw, 0.5f);
    // the copied label with room for the check mark, and a repaint asked for
    const float copied_width = r.max.x - r.min.x;
    EXPECT_NE(copied_width, plain_width);
    EXPECT_GE(gui.kit().repaint_at, 0);
    // clicking again while copied starts the 1.5 s anew
    gui.frame(draw, 0.9f);  // 1.4 s after the first click
    gui.click(centre(r.min, r.max), draw);
    gui.pointer(ImVec2(700, 500));
    gui.frame(draw, 0.6f);  // 2.0 s after the first click, 0.6 s after the second
    EXPECT_EQ(r.max.x - r.min.x, copied_width);
    gui.frame(draw, 1.0f);
    EXPECT_EQ(r.max.x - r.min.x, plain_width);
    EXPECT_LT(gui.kit().repaint_at, 0);
}

TEST_F(Widgets, SwatchAndNoticeCards) {
    Response swatch;
    bool plain = true, clicked = false;
    float card_top = 0, card_right = 0;
    auto draw = [&] {
        swatch = color_swatch(Color{255, 0, 0, 255}, true, palette.text);
        plain = notice_card(palette, NoticeTone::Neutral, "Nothing `here` yet", std::nullopt);
        clicked = notice_card(palette, NoticeTone::Bad, "Couldn't convert", "Try again") || clicked;
        card_top = ImGui::GetItemRectMin().y;  // the last card's own area
        card_right = ImGui::GetItemRectMax().x;
    };
    gui.settle(draw);
    EXPECT_EQ(swatch.max.x - swatch.min.x, 36);
    EXPECT_FALSE(plain);
    EXPECT_FALSE(clicked);
    // the card's button sits at its right end, inside the 12-point margin
    gui.click(ImVec2(card_right - 12 - 10, card_top + 8 + 15), draw);
    EXPECT_TRUE(clicked);
}

TEST_F(Widgets, CentredTextCoversItsLaidOutSize) {
    Rect2 r, empty;
    gui.settle([&] {
        r = paint_centered_text(*ImGui::GetWindowDrawList(), 400, 300, "Convert", {FontFamily::Proportional, 40},
                                palette.text);
        empty = paint_centered_text(*ImGui::GetWindowDrawList(), 10, 20, "", {FontFamily::Proportional, 40},
                                    palette.text);
    });
    const Size2 size = measure_text(gui.gui(), "Convert", {FontFamily::Proportional, 40}, 0);
    EXPECT_NEAR(r.x1 - r.x0, size.width, 1e-3);
    EXPECT_NEAR((r.x0 + r.x1) / 2, 400, 1e-3);
    EXPECT_NEAR((r.y0 + r.y1) / 2, 300, 1e-3);
    EXPECT_EQ(empty.x0, 10);
    EXPECT_EQ(empty.x1, 10);
}

}  // namespace
}  // namespace zk
