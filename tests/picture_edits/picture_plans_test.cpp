// The picture edits in their three steps: the plan checks against the
// picture's size, the render works on the picture or a reduced copy (its
// pixel measures scaled to the copy), the save names the result.
#include <gtest/gtest.h>

#include <cstring>

#include "ops/picture_edits/picture_edits.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;

Picture grey(std::uint32_t w, std::uint32_t h) {
    Picture p = Picture::allocate(w, h, 3, SampleType::U8);
    for (std::uint32_t y = 0; y < h; ++y) std::memset(p.row(y), static_cast<int>(y % 256), p.row_bytes());
    return p;
}

TEST(PicturePlans, RenderOnTheSourceOrAReducedCopy) {
    const fs::path input = "photo.jpg";
    ImageCrop crop;
    crop.area = {100, 50, 200, 100};
    auto crop_plan = plan_picture_edit(crop, input, 400, 300);
    ASSERT_TRUE(crop_plan);
    Picture full = render_picture_edit(*crop_plan, grey(400, 300));
    EXPECT_EQ(std::pair(full.width, full.height), std::pair(200u, 100u));
    Picture half = render_picture_edit(*crop_plan, grey(200, 150));
    EXPECT_EQ(std::pair(half.width, half.height), std::pair(100u, 50u));
    EXPECT_EQ(half.row(0)[0], 25) << "the area's place is scaled too";
    crop.area = {0, 0, 200, 100};
    EXPECT_EQ(render_picture_edit(*plan_picture_edit(crop, input, 400, 300), grey(200, 150)).row(0)[0], 0)
        << "a place of 0 stays 0 on the copy";
    // The source's last column rounds to the copy's width: it is the copy's
    // last column that is kept, never one past it.
    Picture columns = Picture::allocate(10, 5, 3, SampleType::U8);
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 10; ++x) std::memset(columns.row(y) + 3 * x, static_cast<int>(20 * x), 3);
    crop.area = {399, 0, 1, 300};
    Picture edge = render_picture_edit(*plan_picture_edit(crop, input, 400, 300), std::move(columns));
    EXPECT_EQ(std::pair(edge.width, edge.height), std::pair(1u, 5u));
    EXPECT_EQ(edge.row(0)[0], 180);
    crop.area = {0, 299, 400, 1};
    Picture bottom = render_picture_edit(*plan_picture_edit(crop, input, 400, 300), grey(10, 5));
    EXPECT_EQ(std::pair(bottom.width, bottom.height), std::pair(10u, 1u));
    EXPECT_EQ(bottom.row(0)[0], 4) << "the copy's last row, never one past it";
    // A redaction from the source's last column or row covers the copy's
    // last one, where the start rounds to just past a copy under half size.
    ImageRedact redact;
    redact.color = "#ff0000";
    redact.areas = {ShapedArea{.x = 399, .y = 0, .w = 40, .h = 300}, ShapedArea{.x = 0, .y = 299, .w = 400, .h = 60}};
    Picture covered = render_picture_edit(*plan_picture_edit(redact, input, 400, 300), grey(10, 5));
    const auto red_at = [&](std::uint32_t x, std::uint32_t y) {
        return std::vector<int>(covered.row(y) + 4 * x, covered.row(y) + 4 * x + 3) == std::vector<int>{255, 0, 0};
    };
    EXPECT_TRUE(red_at(9, 1));
    EXPECT_TRUE(red_at(2, 4));
    EXPECT_FALSE(red_at(8, 1));
    crop.turn = 90;
    crop.area = {0, 0, 300, 400};
    ASSERT_TRUE(plan_picture_edit(crop, input, 400, 300)) << "the area lies in the turned picture";
    crop.area = {0, 0, 400, 300};
    EXPECT_EQ(plan_picture_edit(crop, input, 400, 300).error().display(),
              "`area`: must fit in the 300x400 picture (after the turn)");
    crop.turn = 0;
    crop.area = {0, 0, 0, 10};
    EXPECT_EQ(plan_picture_edit(crop, input, 400, 300).error().display(),
              "`area`: must fit in the 400x300 picture (after the turn)")
        << "no width is refused, whatever the height";
    crop.area = {0, 0, 10, 10};
    crop.size = Size{16384, 16384};
    EXPECT_TRUE(plan_picture_edit(crop, input, 400, 300)) << "the largest side either way";
    crop.size = Size{16385, 1};
    EXPECT_EQ(plan_picture_edit(crop, input, 400, 300).error().display(), "`size`: use 1 to 16384 pixels each way");
    // A size that differs from the area's on one side only is still made.
    crop.area = {0, 0, 200, 100};
    for (const Size& size : {Size{200, 50}, Size{100, 100}}) {
        crop.size = size;
        Picture resized = render_picture_edit(*plan_picture_edit(crop, input, 400, 300), grey(400, 300));
        EXPECT_EQ(std::pair(resized.width, resized.height), std::pair(size.w, size.h));
    }

    ImageResize resize;
    resize.width = 100;
    auto resize_plan = plan_picture_edit(resize, input, 400, 300);
    ASSERT_TRUE(resize_plan);
    EXPECT_EQ(resize_plan->size, (Size{100, 75}));
    Picture small = render_picture_edit(*resize_plan, grey(200, 150));
    EXPECT_EQ(std::pair(small.width, small.height), std::pair(50u, 38u));
    // A tall strip one row shorter keeps its rounded width: only its height changes.
    ImageResize shorter;
    shorter.height = 999;
    Picture strip = render_picture_edit(*plan_picture_edit(shorter, input, 10, 1000), grey(10, 1000));
    EXPECT_EQ(std::pair(strip.width, strip.height), std::pair(10u, 999u));

    ImageFrame frame;
    frame.color = "#336699";
    const ToolInventory tools;
    const CancelFlag cancel{false};
    auto frame_plan = plan_picture_edit(frame, input, 400, 300, EditEnv{tools}, cancel);
    ASSERT_TRUE(frame_plan);
    auto framed = render_picture_edit(*frame_plan, grey(400, 300));
    auto framed_half = render_picture_edit(*frame_plan, grey(200, 150));
    ASSERT_TRUE(framed && framed_half);
    EXPECT_GT(framed->width, 400u);
    EXPECT_NEAR(framed_half->width, framed->width / 2.0, 1.0);
    ImageFrame too_wide;
    too_wide.ratio = "1000:1";
    auto refused = plan_picture_edit(too_wide, input, 64, 48, EditEnv{tools}, cancel);
    ASSERT_FALSE(refused) << "the canvas is checked by the plan, before any rendering";
    EXPECT_EQ(refused.error().display(),
              "`ratio`: gives a 58000x58 canvas; the most is 16384 pixels a side and 268435456 in all");

    // Marks are placed in the planned picture's pixels on a copy too: the
    // rectangle's top edge from (200, 100) lies at y 50 on the half copy.
    ImageAnnotate annotate{.marks = {Mark{mark::Rectangle{{{200, 100}}, {{380, 280}}}, "#00ff00", 8}}};
    auto drawings = annotate_drawings(annotate, EditEnv{tools}, cancel);
    ASSERT_TRUE(drawings);
    auto annotate_plan = plan_picture_edit(std::move(*drawings), input, 400, 300);
    ASSERT_TRUE(annotate_plan);
    auto marked = render_picture_edit(*annotate_plan, grey(200, 150), {});
    ASSERT_TRUE(marked);
    ASSERT_EQ(marked->channels, 4);
    const std::uint8_t* on_edge = marked->row(50) + 4 * 140;
    EXPECT_EQ(std::vector<int>(on_edge, on_edge + 3), (std::vector<int>{0, 255, 0}));

    // A placed picture too large to draw is the marks' fault, named so.
    auto tall = std::make_shared<const Picture>(Picture::allocate(1, MARK_SURFACE_MAX_SIDE + 1, 4));
    auto placed_plan = plan_picture_edit(std::vector{MarkDrawing{MarkDrawing::PlacedPicture{tall, {0, 0}, {10, 10}}}},
                                         input, 400, 300);
    ASSERT_TRUE(placed_plan);
    auto placed = render_picture_edit(*placed_plan, grey(40, 30), {});
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().display(),
              "`marks`: a placed picture is 1 x 32768 pixels; placed pictures can have up to 32767 pixels a side");

    ImageAdjust adjust;
    adjust.exposure = 9;
    EXPECT_EQ(plan_picture_edit(adjust, input, 400, 300).error().display(), "`exposure`: 9: use -3 to 3");

    // The format's own limit is part of the plan: nothing is rendered in vain.
    resize.width = 300;
    EXPECT_FALSE(plan_picture_edit(resize, "icon.ico", 400, 300));
}

TEST(PicturePlans, TheSaveNamesTheEditsResult) {
    test::TempDir dir("picture-plans");
    ImageRedact redact;
    redact.areas = {ShapedArea{10, 10, 20, 20}};
    auto plan = plan_picture_edit(redact, dir / "a.png", 64, 48);
    ASSERT_TRUE(plan);
    auto saved = save_picture_edit(*plan, dir / "a.png", dir.path(), render_picture_edit(*plan, grey(64, 48)));
    ASSERT_TRUE(saved) << saved.error().display();
    EXPECT_EQ(saved->filename(), "a (redacted).png");
}

}  // namespace
