// The filmstrip's layout and the seeking rules every video editor uses,
// on a preview whose probe answer the test sends.
#include <gtest/gtest.h>

#include "tests/ui_video_editors/video_models.hpp"
#include "ui/editor/video/filmstrip.hpp"

namespace zk {
namespace {

constexpr Color FILL{30, 30, 30, 255};

const LineSegment& playhead_line(const FilmstripLayout& l) { return std::get<LineSegment>(l.playhead.at(0)); }

TEST(Filmstrip, SpanThumbnailsAndPlayhead) {
    const MediaRect strip{100, 50, 620, 112};
    const std::pair<std::uint32_t, std::uint32_t> wide[] = {{96, 54}, {96, 54}, {96, 54}, {96, 54}};
    FilmstripLayout l = filmstrip_layout(strip, wide, 5.0, 10.0, FILL);
    EXPECT_EQ(l.span, (MediaRect{110, 50, 610, 112}));
    ASSERT_EQ(l.thumbnails.size(), 4u);
    // Slots of 125 px, 54 high from 4 below the top; a 16:9 picture fills
    // the slot's height and shows its middle 0.5 +- (125 / (96 * 1.302)) / 2.
    EXPECT_EQ(l.thumbnails[1].rect, (MediaRect{235, 54, 360, 108}));
    EXPECT_FLOAT_EQ(l.thumbnails[1].u0, 0.0f);
    EXPECT_FLOAT_EQ(l.thumbnails[1].u1, 1.0f);
    const float scale = 125.0f / 96;
    EXPECT_NEAR(l.thumbnails[1].v0, 0.5f - (54 / (54 * scale)) / 2, 1e-6);
    EXPECT_NEAR(l.thumbnails[1].v1, 0.5f + (54 / (54 * scale)) / 2, 1e-6);
    EXPECT_FLOAT_EQ(playhead_line(l).x0, 360);
    EXPECT_FLOAT_EQ(playhead_line(l).y0, 50);
    EXPECT_FLOAT_EQ(playhead_line(l).y1, 112);
    EXPECT_FLOAT_EQ(playhead_line(l).width, 2);

    // A tall picture in a wide slot: the middle band of its height.
    const std::pair<std::uint32_t, std::uint32_t> tall[] = {{54, 96}};
    l = filmstrip_layout(strip, tall, 0.0, 10.0, FILL);
    EXPECT_FLOAT_EQ(l.thumbnails[0].u0, 0.0f);
    EXPECT_NEAR(l.thumbnails[0].v1 - l.thumbnails[0].v0, (54 / (96 * (500.0f / 54))), 1e-6);
}

TEST(Filmstrip, WithoutThumbnailsOrDurationOnlyTheBackgroundAndTheLineAtTheLeft) {
    const MediaRect strip{0, 0, 400, 62};
    for (double duration : {0.0, -3.0}) {
        const FilmstripLayout l = filmstrip_layout(strip, {}, 4.0, duration, FILL);
        EXPECT_TRUE(l.thumbnails.empty());
        ASSERT_EQ(l.background.size(), 1u);
        EXPECT_EQ(std::get<FillRect>(l.background[0]).rect, strip);
        EXPECT_FLOAT_EQ(std::get<FillRect>(l.background[0]).radius, 6);
        EXPECT_FLOAT_EQ(playhead_line(l).x0, 10);
    }
    // Past the end the line stays at the span's right.
    EXPECT_FLOAT_EQ(playhead_line(filmstrip_layout(strip, {}, 40.0, 10.0, FILL)).x0, 390);
}

TEST(Seeking, BeforeTheProbeEverySeekLandsOnZeroThenWithinTheClip) {
    test::FakeProbe probe;
    VideoPreview& p = *probe.preview;
    p.seek_video(3.0);
    EXPECT_EQ(p.position(), 0.0);
    EXPECT_EQ(p.duration(), 0.0);
    EXPECT_DOUBLE_EQ(p.frame_time(), 0.04);

    probe.answer(test::clip_facts(8.0, 30.0));
    ASSERT_TRUE(test::updated_until([&] { p.update_video_preview(); }, [&] { return p.facts() != nullptr; }));
    EXPECT_DOUBLE_EQ(p.frame_time(), 1.0 / 30);
    const std::pair<double, double> seeks[] = {{3.0, 3.0}, {-1.0, 0.0}, {20.0, 8.0}, {8.0, 8.0}};
    for (const auto& [asked, landed] : seeks) {
        p.seek_video(asked);
        EXPECT_DOUBLE_EQ(p.position(), landed) << asked;
    }
    // Pointer seeks: the 10 px margins reach the ends.
    p.seek_from_pointer(5, 10, 410);
    EXPECT_DOUBLE_EQ(p.position(), 0.0);
    p.seek_from_pointer(415, 10, 410);
    EXPECT_DOUBLE_EQ(p.position(), 8.0);
    p.seek_from_pointer(110, 10, 410);
    EXPECT_DOUBLE_EQ(p.position(), 2.0);
}

TEST(Seeking, AClipWithoutADurationOrRateSeeksToZeroAndStepsByFourHundredths) {
    test::FakeProbe probe;
    MediaFacts facts = test::clip_facts(1.0, std::nullopt);
    facts.duration.reset();
    probe.answer(facts);
    VideoPreview& p = *probe.preview;
    ASSERT_TRUE(test::updated_until([&] { p.update_video_preview(); }, [&] { return p.facts() != nullptr; }));
    p.seek_video(2.0);
    EXPECT_EQ(p.position(), 0.0);
    EXPECT_DOUBLE_EQ(p.frame_time(), 0.04);
    EXPECT_EQ(p.step_size(true), 25);
}

TEST(Seeking, FastSeeksWhileAFrameIsDecodedKeepOnlyTheLast) {
    test::FakeProbe probe;
    probe.answer(test::clip_facts(10.0));
    VideoPreview& p = *probe.preview;
    ASSERT_TRUE(test::updated_until([&] { p.update_video_preview(); },
                                    [&] { return p.facts() && !p.frame_request_in_flight(); }));
    p.seek_video(1.0);
    ASSERT_TRUE(p.frame_request_in_flight());
    for (double t : {2.0, 3.0, 4.5}) p.seek_video(t);
    EXPECT_EQ(p.queued_seek(), 4.5);
    EXPECT_DOUBLE_EQ(p.position(), 4.5);
    ASSERT_TRUE(test::updated_until([&] { p.update_video_preview(); },
                                    [&] { return !p.frame_request_in_flight() && !p.queued_seek(); }));
}

}  // namespace
}  // namespace zk
