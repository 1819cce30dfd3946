/*
 * Checks the social format picker and the reorderable rows, which share no state with each other.
 * For the picker, the preset table is the common ground: choosing a platform yields an index into
 * it, and the thumbnails are sized from its ratios. The tests address entries by position, so
 * reordering the table breaks several of them at once. For the rows, a move is first recorded in a
 * SwapRequest and changes the list only when apply_swap runs.
 */
#include <gtest/gtest.h>

#include "ui/canvas/presets.hpp"
#include "ui/canvas/reorder.hpp"
#include "ui/theme/theme.hpp"

namespace zk {
namespace {

using P = SocialPlatform;

TEST(SocialPresets, TableSizesRatiosAndNames) {
    struct Row {
        P platform;
        std::uint32_t w, h;
        std::string_view name;
    } rows[] = {
        {P::Instagram, 1080, 1080, "Square post"}, {P::Instagram, 1080, 1350, "Portrait post"},
        {P::Instagram, 1080, 1920, "Story / Reels"}, {P::TikTok, 1080, 1920, "Video cover"},
        {P::YouTube, 1280, 720, "Video thumbnail"}, {P::YouTube, 2560, 1440, "Channel banner"},
        {P::Facebook, 1200, 630, "Post"}, {P::Facebook, 851, 315, "Cover"},
        {P::X, 1600, 900, "Post"}, {P::X, 1500, 500, "Header"},
        {P::LinkedIn, 1200, 627, "Post"}, {P::LinkedIn, 1584, 396, "Cover"},
        {P::Pinterest, 1000, 1500, "Pin"},
    };
    // Stops the test on a length mismatch, because the loop below uses the table's index to read
    // rows.
    ASSERT_EQ(SOCIAL_PRESETS.size(), std::size(rows));
    for (std::size_t i = 0; i < SOCIAL_PRESETS.size(); ++i) {
        const SocialPreset& p = SOCIAL_PRESETS[i];
        EXPECT_EQ(p.platform, rows[i].platform) << i;
        EXPECT_EQ(p.width, rows[i].w) << i;
        EXPECT_EQ(p.height, rows[i].h) << i;
        EXPECT_EQ(ui_text(Language::English, p.name), rows[i].name) << i;
        EXPECT_DOUBLE_EQ(p.ratio(), double(rows[i].w) / rows[i].h) << i;
    }
    EXPECT_EQ(preset_size_text(SOCIAL_PRESETS[1]), "1080\u00d71350");
    EXPECT_EQ(platform_name(P::LinkedIn), "LinkedIn");
    // The marks are plain letters, the same in every theme.
    for (const P p : SOCIAL_PLATFORMS) EXPECT_EQ(platform_letter(p).size(), 1u);
}

// The result is an index into the whole table, not a position among the platform's own cards.
// Three Instagram formats and one TikTok format come first, so YouTube starts at 4 and its second
// card is 5.
TEST(SocialPresets, ChipClicksPickTheFirstFormat) {
    std::optional<P> chosen;
    EXPECT_EQ(choose_platform(chosen, P::YouTube), 4u);
    EXPECT_EQ(chosen, P::YouTube);
    const auto cards = presets_of(P::YouTube);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(preset_index(cards[1]), 5u);
    // The chosen platform's chip again: its first format once more.
    EXPECT_EQ(choose_platform(chosen, P::YouTube), 4u);
    EXPECT_EQ(choose_platform(chosen, P::Instagram), 0u);
    EXPECT_EQ(choose_platform(chosen, P::Pinterest), 12u);
    EXPECT_EQ(presets_of(P::Pinterest).size(), 1u);
}

// In the dark palette an unchosen chip takes the text colour as its fill; choosing it brings in
// the brand colour or, for Instagram, the gradient. In the light palette a third argument of 1
// tints the surface with 8% of the brand colour.
TEST(SocialPresets, ChipColours) {
    Palette dark;
    dark.dark = true;
    dark.text = {0xF5, 0xF5, 0xF7, 255};
    const ChipLook idle = chip_look(P::TikTok, false, 0, dark);
    EXPECT_EQ(idle.fill, (Color{0xF5, 0xF5, 0xF7, 255}));
    EXPECT_EQ(idle.mark, (Color{0x14, 0x14, 0x14, 255}));
    const ChipLook chosen = chip_look(P::YouTube, true, 0, dark);
    EXPECT_EQ(chosen.fill, (Color{0xFF, 0, 0, 255}));
    EXPECT_EQ(chosen.mark, WHITE);
    EXPECT_TRUE(chip_look(P::Instagram, true, 0, dark).gradient);
    Palette light;
    light.dark = false;
    light.surface = {0xF8, 0xF8, 0xFA, 255};
    EXPECT_EQ(chip_look(P::Facebook, false, 1, light).fill, mix_colors(light.surface, {0x08, 0x66, 0xFF, 255}, 0.08f));
}

// Progress is measured along the diagonal, so the centre is halfway and lands on stop 2 of 0 to 4.
// Points beyond a corner are held at that end's colour.
TEST(SocialPresets, GradientRunsFromBottomLeftToTopRight) {
    const CanvasRect r{0, 0, 30, 30};
    EXPECT_EQ(gradient_color_at(r, INSTAGRAM_GRADIENT, {0, 30}), INSTAGRAM_GRADIENT[0]);
    EXPECT_EQ(gradient_color_at(r, INSTAGRAM_GRADIENT, {30, 0}), INSTAGRAM_GRADIENT[4]);
    EXPECT_EQ(gradient_color_at(r, INSTAGRAM_GRADIENT, {15, 15}), INSTAGRAM_GRADIENT[2]);
    EXPECT_EQ(gradient_color_at(r, INSTAGRAM_GRADIENT, {-50, 90}), INSTAGRAM_GRADIENT[0]);
}

// Sizes fit a box of 30 x 22. The story's ratio of 0.5625 is limited by height, 22 * 0.5625 =
// 12.375; the banner's ratio of 4 by width, 30 / 4 = 7.5.
TEST(SocialPresets, ThumbnailsShowTheFormatsShape) {
    const ThumbSize story = preset_thumb_size(SOCIAL_PRESETS[2].ratio());
    EXPECT_FLOAT_EQ(story.width, 12.375f);
    EXPECT_FLOAT_EQ(story.height, 22);
    const ThumbSize banner = preset_thumb_size(SOCIAL_PRESETS[11].ratio());
    EXPECT_FLOAT_EQ(banner.width, 30);
    EXPECT_FLOAT_EQ(banner.height, 7.5f);
    // The uv rectangle is the centred part of the picture with the format's shape, as fractions of
    // its sides. Here the full height is used and the width share is 0.5625 * 3000 / 4000 =
    // 0.421875.
    const CanvasRect uv = preset_thumb_uv(SOCIAL_PRESETS[2].ratio(), 4000, 3000);
    EXPECT_NEAR(uv.right - uv.left, 0.4219, 1e-4);
    EXPECT_NEAR(uv.left, (1 - 0.421875) / 2, 1e-6);
    EXPECT_FLOAT_EQ(uv.bottom - uv.top, 1);
    const CanvasRect wide = preset_thumb_uv(SOCIAL_PRESETS[9].ratio(), 1000, 1000);
    EXPECT_FLOAT_EQ(wide.right - wide.left, 1);
    EXPECT_NEAR(wide.bottom - wide.top, 1.0 / 3, 1e-6);
}

TEST(ReorderRows, SwapRequestsAtTheEnds) {
    SwapRequest r;
    EXPECT_FALSE(request_move_up(r, 0));    // the first row has no move up
    EXPECT_FALSE(request_move_down(r, 4, 5));  // the last row no move down
    // A refused request leaves `places` empty, so applying it later changes nothing.
    EXPECT_FALSE(r.places);
    EXPECT_FALSE(request_move_up(r, 0) || request_move_down(r, 0, 1));  // a list of one
    EXPECT_TRUE(request_move_down(r, 0, 5));
    EXPECT_EQ(r.places, (std::pair<std::size_t, std::size_t>{0, 1}));
    // A newer request replaces the pending one: only places 4 and 3 are swapped below, and rows 0
    // and 1 keep their order.
    EXPECT_TRUE(request_move_up(r, 4));
    EXPECT_EQ(r.places, (std::pair<std::size_t, std::size_t>{4, 3}));
    std::vector<int> order{0, 1, 2, 3, 4};
    EXPECT_TRUE(apply_swap(order, r));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 4, 3}));
    EXPECT_FALSE(apply_swap(order, SwapRequest{}));
    // Places outside the five entries are refused instead of being used as indices.
    EXPECT_FALSE(apply_swap(order, SwapRequest{{{5, 6}}}));
}

TEST(ReorderRows, NamesAndThumbnails) {
    EXPECT_EQ(row_file_name("/tmp/a/report.pdf"), "report.pdf");
    // The byte 0xFF cannot occur in UTF-8, so it is shown as the replacement character U+FFFD,
    // whose encoding is EF BF BD.
    EXPECT_EQ(row_file_name("/tmp/a/\xff.pdf"), "\xef\xbf\xbd.pdf");
    EXPECT_EQ(row_file_name("/"), "");
    // Clips keep their shape within 64 x 40: the wide one fills the width, the tall one the
    // height, 40 * 1080 / 1920 = 22.5.
    const ThumbFit wide = clip_thumb_fit(1920, 1080), tall = clip_thumb_fit(1080, 1920);
    EXPECT_FLOAT_EQ(wide.width, 64);
    EXPECT_FLOAT_EQ(wide.height, 36);
    EXPECT_FLOAT_EQ(tall.width, 22.5f);
    EXPECT_FLOAT_EQ(tall.height, 40);
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// Four arcs of seven points give 28, running clockwise on screen from the top right, so the arcs
// start at 0, 7, 14 and 21. With radius 9 on a side of 30 the first point is at x = 30 - 9 = 21.
// In the 10 x 4 box the radius drops to 2, otherwise the arcs would leave the box.
TEST(SocialPresets, ChipOutlineRoundsEachCorner) {
    const std::vector<Vec2> o = chip_outline({0, 0, 30, 30}, 9);
    ASSERT_EQ(o.size(), 28u);
    EXPECT_NEAR(o[0].x, 21, 1e-4);  // the top-right arc begins at the top
    EXPECT_NEAR(o[0].y, 0, 1e-4);
    EXPECT_NEAR(o[6].x, 30, 1e-4);  // and ends on the right side
    EXPECT_NEAR(o[6].y, 9, 1e-4);
    EXPECT_NEAR(o[21].x, 0, 1e-4);  // the top-left arc begins on the left side
    for (const Vec2 p : chip_outline({0, 0, 10, 4}, 9)) EXPECT_LE(p.y, 4.0001f);  // radius at most half the side
}

}  // namespace
}  // namespace zk
