// Sizes, colours, curves and the centring of the widgets as plain functions.
#include <gtest/gtest.h>

#include "ui/kit/animation.hpp"
#include "ui/kit/widget_metrics.hpp"
#include "ui/theme/theme.hpp"

namespace zk {
namespace {

Palette dark() { return palette_for(Appearance{Theme::Dark, OverlayStyle::Floating, "#FFB400", 1, false}, {}); }

TEST(CenteredRect, TheLaidOutSizeSitsCentredOnThePoint) {
    struct Case {
        float cx, cy;
        Size2 size;
        Rect2 want;
    } cases[] = {
        {100, 50, {40, 20}, {80, 40, 120, 60}},
        {0, 0, {3, 5}, {-1.5f, -2.5f, 1.5f, 2.5f}},
        {10, 10, {0, 0}, {10, 10, 10, 10}},
        {-20, 7, {11, 14}, {-25.5f, 0, -14.5f, 14}},
    };
    for (const auto& c : cases) EXPECT_EQ(centered_rect(c.cx, c.cy, c.size), c.want) << c.cx << "," << c.cy;
}

TEST(WidgetSizes, LeastSizesAndChipsFollowTheLabel) {
    // icon buttons are at least 40 x 36, whatever the glyph's own size
    EXPECT_EQ(at_least({24, 25}, ICON_BUTTON_LEAST), (Size2{40, 36}));
    EXPECT_EQ(at_least({52, 25}, ICON_BUTTON_LEAST), (Size2{52, 36}));
    EXPECT_EQ(at_least({30, 41}, ICON_BUTTON_LEAST), (Size2{40, 41}));
    // a chip is its label + 28 wide and 36 high, its pill 30 high
    for (float w : {0.0f, 13.5f, 120.0f}) {
        EXPECT_EQ(choice_row_area(w), (Size2{w + 28, 36}));
        EXPECT_EQ(choice_row_pill(w), (Size2{w + 28, 30}));
    }
}

TEST(CopyButton, SizesAndTheCopiedWindow) {
    const auto large = copy_button_metrics(true, false, 100);
    EXPECT_EQ(large.height, 30);
    EXPECT_EQ(large.width, 128);
    EXPECT_EQ(large.label_x, 14);
    EXPECT_EQ(large.radius, 10);
    const auto small_copied = copy_button_metrics(false, true, 60);
    EXPECT_EQ(small_copied.height, 26);
    EXPECT_EQ(small_copied.width, 60 + 20 + 16);
    EXPECT_EQ(small_copied.label_x, 26);
    EXPECT_EQ(small_copied.label_size, 12.5f);

    EXPECT_TRUE(copy_button_copied(10.0, 10.0));
    EXPECT_TRUE(copy_button_copied(11.49, 10.0));
    EXPECT_FALSE(copy_button_copied(11.5, 10.0));
    EXPECT_FALSE(copy_button_copied(9.0, 10.0));
}

TEST(HoverColours, MixBetweenControlAndItsHoverColour) {
    const Palette p = dark();  // control #34343A, control_hover #404048
    struct Case {
        float hover;
        Color want;
    } cases[] = {
        {0, {0x34, 0x34, 0x3A, 255}},
        {1, {0x40, 0x40, 0x48, 255}},
        {0.5f, {0x3A, 0x3A, 0x41, 255}},  // 0x41 = 65 = 58 + 7 (halves away from zero)
        {1.7f, {0x40, 0x40, 0x48, 255}},
        {-1, {0x34, 0x34, 0x3A, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(hover_fill(p, c.hover), c.want) << c.hover;
}

TEST(ToggleSwitch, TrackAndKnobFollowTheAnimatedValues) {
    const Palette p = dark();
    const SwitchLook off = switch_look(p, 0, 0, 0);
    EXPECT_EQ(off.track_fill.a, 0);
    EXPECT_EQ(off.track_outline, p.text_weak);
    EXPECT_EQ(off.knob_x, 10);
    EXPECT_EQ(off.knob_radius, 6);
    EXPECT_EQ(off.knob, p.text_weak);

    const SwitchLook on = switch_look(p, 1, 1, 1);
    EXPECT_EQ(on.track_fill, p.accent);
    EXPECT_EQ(on.track_outline.a, 0);
    EXPECT_EQ(on.knob_x, 30);
    EXPECT_EQ(on.knob_radius, 8);
    EXPECT_EQ(on.knob, WHITE);

    const SwitchLook half = switch_look(p, 0.5f, 1, 0);
    EXPECT_EQ(half.track_fill, scale_color(p.accent, 0.5f));
    EXPECT_EQ(half.track_outline, scale_color(p.text, 0.5f));
    EXPECT_EQ(half.knob_x, 20);
    EXPECT_EQ(half.knob_radius, 7);
}

TEST(Colours, ScalingAndTheToolkitsStraightAlpha) {
    EXPECT_EQ(scale_color({255, 100, 3, 255}, 0.5f), (Color{128, 50, 2, 128}));
    EXPECT_EQ(scale_color({10, 10, 10, 10}, 2), (Color{10, 10, 10, 10}));
    // opaque colours pass as they are, byte order R, G, B, A from the low end
    EXPECT_EQ(to_toolkit_color({0x11, 0x22, 0x33, 255}), 0xFF332211u);
    // the dark tint (#161616 at alpha 22, premultiplied) is white at alpha 22
    EXPECT_EQ(to_toolkit_color({0x16, 0x16, 0x16, 22}), 0x16FFFFFFu);
    EXPECT_EQ(to_toolkit_color({5, 5, 5, 0}), 0u);
    EXPECT_EQ(swatch_radius(0), 10);
    EXPECT_EQ(swatch_radius(1), 11.5f);
}

TEST(NoticeCard, ToneColoursAndTheMessagePieces) {
    const Palette p = dark();
    EXPECT_EQ(tone_color(p, NoticeTone::Good), p.good);
    EXPECT_EQ(tone_color(p, NoticeTone::Bad), p.bad);
    EXPECT_EQ(tone_color(p, NoticeTone::Neutral), p.text_weak);
    EXPECT_EQ(notice_fill(p, NoticeTone::Bad), mix_colors(p.surface, p.bad, 0.12f));
    EXPECT_EQ(notice_outline(p, NoticeTone::Good), scale_color(p.good, 0.35f));

    using V = std::vector<MessagePiece>;
    EXPECT_EQ(split_backquotes("Run `zentaruko-cli mcp` in a terminal."),
              (V{{"Run ", false}, {"zentaruko-cli mcp", true}, {" in a terminal.", false}}));
    // an odd number of backquotes leaves the rest as code
    EXPECT_EQ(split_backquotes("a `b` c `d e"), (V{{"a ", false}, {"b", true}, {" c ", false}, {"d e", true}}));
    EXPECT_EQ(split_backquotes("plain"), (V{{"plain", false}}));
    EXPECT_EQ(split_backquotes("``"), V{});

    using U = std::vector<std::string_view>;
    EXPECT_EQ(message_wrap_units("Saved next to it."), (U{"Saved ", "next ", "to ", "it."}));
    EXPECT_EQ(message_wrap_units("保存しました。ok"), (U{"保", "存", "し", "ま", "し", "た", "。", "ok"}));
    EXPECT_EQ(message_wrap_units("PDF を開く"), (U{"PDF ", "を", "開", "く"}));
    EXPECT_EQ(message_wrap_units(""), U{});
    EXPECT_EQ(message_wrap_units("line 1\n  | x"), (U{"line ", "1", "\n", " ", " ", "| ", "x"}));
}

TEST(Animation, ValuesMoveLinearlyOverTheirDuration) {
    AnimationStore store;
    // a new id starts at its target
    EXPECT_EQ(store.animate(1, true, 0.14f, 0.0), 1.0f);
    EXPECT_FALSE(store.moving());
    store.begin_frame();
    EXPECT_NEAR(store.animate(1, false, 0.14f, 0.07), 0.5f, 1e-5);
    EXPECT_TRUE(store.moving());
    store.begin_frame();
    EXPECT_EQ(store.animate(1, false, 0.14f, 0.20), 0.0f);
    EXPECT_FALSE(store.moving());
    // turning back midway goes on from where it stands
    store.animate(2, false, 0.1f, 1.0);
    EXPECT_NEAR(store.animate(2, true, 0.1f, 1.03), 0.3f, 1e-5);
    EXPECT_NEAR(store.animate(2, false, 0.1f, 1.04), 0.2f, 1e-5);
    // a clock that goes back changes nothing
    EXPECT_NEAR(store.animate(2, true, 0.1f, 1.00), 0.2f, 1e-5);
}

}  // namespace
}  // namespace zk
