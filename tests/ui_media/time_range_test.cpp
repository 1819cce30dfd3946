/*
 * These tests check the time text, range track, waveform and frame placement code with plain
 * numbers, without a window. The painters write into a list of shapes, which the tests search by
 * type or by position. The list is cleared between paints so that counts and indexes refer to one
 * paint only.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/media/range_track.hpp"
#include "ui/media/time_text.hpp"

using namespace zk;

TEST(FormatTime, Table) {
    // Rounding to hundredths carries into the larger units: 59.999 turns into 1:00.00, and
    // 3599.996 gains an hour field while 3599.994 does not. Negative and NaN times read as zero.
    const std::pair<double, const char*> cases[] = {
        {-3, "0:00.00"},          {0, "0:00.00"},           {7.5, "0:07.50"},          {723.04, "12:03.04"},
        {59.999, "1:00.00"},      {0.005, "0:00.01"},       {3599.994, "59:59.99"},    {3599.996, "1:00:00.00"},
        {36000, "10:00:00.00"},   {NAN, "0:00.00"},         {3723.5, "1:02:03.50"},
    };
    for (auto [t, text] : cases) EXPECT_EQ(format_time(t), text) << t;
    // Such a huge value has no exact text to expect; it only has to yield something.
    EXPECT_FALSE(format_time(1e300).empty());
}

TEST(TimeField, TypedTexts) {
    struct Case {
        const char* typed;
        double value, max;
        bool changed;
        double result;
    };
    // Columns are the typed text, the current value, the maximum, whether it counts as a change,
    // and the resulting value. Too large a time is clamped (1:30 with a maximum of 60 gives 60),
    // whereas negative or malformed text keeps the old value. A difference as small as 0.0000001
    // is not reported as a change, though the result still carries the typed number.
    const Case cases[] = {
        {"90", 0, 1000, true, 90},          {"1:30", 0, 1000, true, 90},
        {"1:02:03.5", 0, 9999, true, 3723.5}, {"0,25", 0, 10, true, 0.25},
        {" 1 : 05 ", 0, 100, true, 65},       {"1:30", 0, 60, true, 60},
        {"abc", 5, 100, false, 5},           {"-5", 5, 100, false, 5},
        {"1:-2", 5, 100, false, 5},          {"", 5, 100, false, 5},
        {"1::2", 5, 100, false, 5},          {"5", 5, 100, false, 5},
        {"5.0000001", 5, 100, false, 5.0000001}, {"inf", 5, 100, false, 5},
    };
    for (const auto& c : cases) {
        auto r = time_field_commit(c.typed, c.value, c.max);
        EXPECT_EQ(r.changed, c.changed) << c.typed;
        EXPECT_DOUBLE_EQ(r.value, c.result) << c.typed;
    }
}

TEST(RangeTrack, HandlesAndShading) {
    MediaShapes shapes;
    paint_range_track(shapes, {100, 10, 300, 60}, 0, 10, 10, Color{10, 20, 30, 255});
    ASSERT_TRUE(std::holds_alternative<PushClip>(shapes.front()));
    // The clip reaches 10 px past both ends, so end handles stay whole.
    EXPECT_EQ(std::get<PushClip>(shapes.front()).rect, (MediaRect{90, 10, 310, 60}));
    EXPECT_TRUE(std::holds_alternative<PopClip>(shapes.back()));
    // Handles are recognised by their corner radius of 4. Each reaches 7 px to both sides of its
    // time's position, so the one at x = 100 spans 93 to 107.
    std::vector<MediaRect> handles;
    for (const auto& s : shapes)
        if (const auto* f = std::get_if<FillRect>(&s); f && f->radius == 4) handles.push_back(f->rect);
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handles[0], (MediaRect{93, 10, 107, 60}));
    EXPECT_EQ(handles[1], (MediaRect{293, 10, 307, 60}));

    // No duration: both handles at the left edge, the shade covers the rest.
    shapes.clear();
    paint_range_track(shapes, {100, 10, 300, 60}, 3, 8, 0, Color{});
    // The right shade is looked up by position, so the paint order is part of what this test
    // fixes.
    const auto& right_shade = std::get<FillRect>(shapes[2]);
    EXPECT_EQ(right_shade.rect, (MediaRect{100, 10, 300, 60}));
    EXPECT_EQ(right_shade.color, (Color{0, 0, 0, 150}));
}

TEST(RangeTrack, NearestHandle) {
    // Track 0..100 px over 100 s: x is the time.
    EXPECT_EQ(nearest_range_handle(0, 100, 46, 40, 50, 100), RangeHandle::End);  // nearer the end
    EXPECT_EQ(nearest_range_handle(0, 100, 44, 40, 50, 100), RangeHandle::Start);
    EXPECT_EQ(nearest_range_handle(0, 100, 45, 40, 50, 100), RangeHandle::Start);  // a tie: start
    EXPECT_EQ(nearest_range_handle(0, 100, 50, 45, 55, 100), RangeHandle::Start);  // the middle: start
    // Reach is limited: 15 px from the end handle still takes it, while 20 px in the next check
    // takes none.
    EXPECT_EQ(nearest_range_handle(0, 100, 75, 40, 60, 100), RangeHandle::End);
    EXPECT_EQ(nearest_range_handle(0, 100, 80, 40, 60, 100), std::nullopt);
    // With no duration both handles sit at the left edge, which is a tie and so gives the start.
    EXPECT_EQ(nearest_range_handle(0, 100, 5, 3, 8, 0), RangeHandle::Start);
}

namespace {

std::vector<LineSegment> lines(const MediaShapes& shapes) {
    std::vector<LineSegment> out;
    for (const auto& s : shapes)
        if (const auto* l = std::get_if<LineSegment>(&s)) out.push_back(*l);
    return out;
}

}  // namespace

TEST(Waveform, BarsAndPeaks) {
    const std::vector<PeakPair> quiet(50, PeakPair{0.0f, 0.0f});
    MediaShapes shapes;
    paint_waveform(shapes, {0, 0, 100, 40}, quiet, Color{});
    auto bars = lines(shapes);
    // The bar count follows the width of the box, not the number of peaks: 50 peaks here and 3
    // peaks below both give 29 bars.
    ASSERT_EQ(bars.size(), 29u);
    EXPECT_FLOAT_EQ(bars[0].x0, 7.0f);
    EXPECT_FLOAT_EQ(bars[0].y1 - bars[0].y0, 1.5f);  // silence: 1.5 px
    shapes.clear();
    paint_waveform(shapes, {0, 0, 17, 40}, quiet, Color{});
    EXPECT_EQ(lines(shapes).size(), 1u);
    shapes.clear();
    // A minimum beyond full scale and a NaN maximum must still give a finite bar: 24 px high,
    // centred in the 40 px box.
    paint_waveform(shapes, {0, 0, 100, 40}, std::vector<PeakPair>(3, PeakPair{-3.0f, NAN}), Color{});
    bars = lines(shapes);
    ASSERT_EQ(bars.size(), 29u);
    EXPECT_FLOAT_EQ(bars[28].y0, 8.0f);  // louder than full scale: the box less 8 px
    EXPECT_FLOAT_EQ(bars[28].y1, 32.0f);

    // The channels differ in length, and the result is as long as the longer one. At index 0 the
    // lowest minimum is -0.4 and the NaN maximum is ignored, leaving 0.5.
    const auto merged = merge_channel_peaks({{{0.2f, 0.5f}, {0.1f, 0.3f}}, {{-0.4f, NAN}}});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0], (PeakPair{-0.4f, 0.5f}));
    EXPECT_EQ(merged[1], (PeakPair{0.0f, 0.3f}));  // min never above 0

    shapes.clear();
    paint_playhead(shapes, {10, 0, 110, 40}, 5, 0, Color{});
    // Without a duration the playhead stays at the left edge instead of dividing by zero.
    EXPECT_FLOAT_EQ(lines(shapes)[0].x0, 10.0f);
    EXPECT_DOUBLE_EQ(x_to_time(10, 110, 60, 0), 0.0);
    // x = 60 is halfway along the 100 px track, hence 10 of the 20 seconds.
    EXPECT_DOUBLE_EQ(x_to_time(10, 110, 60, 20), 10.0);
}

TEST(FrameArea, FitsWithTheMarginAndAtMostFourTimes) {
    // Margins leave 640 x 360, exactly a third of the picture's size.
    EXPECT_EQ(fit_frame_rect({0, 0, 680, 400}, 1920, 1080, 20), (MediaRect{20, 20, 660, 380}));
    EXPECT_EQ(fit_frame_rect({0, 0, 1000, 1000}, 100, 100, 20), (MediaRect{300, 300, 700, 700}));  // 4 x at most
    // The room of 100 x 44 would allow a scale of about 4.9, so the limit of 4 applies: 64 x 36,
    // centred with 26 px left and 12 px above.
    EXPECT_EQ(fit_frame_rect({0, 0, 116, 60}, 16, 9, 8), (MediaRect{26, 12, 90, 48}));
}
