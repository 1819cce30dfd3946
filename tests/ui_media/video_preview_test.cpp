/*
 * These tests cover video preview playback, from the pacing of single frames to whole runs with
 * FFmpeg. The pacing tests fill a channel by hand and pass in clock values. The fixture tests make
 * short clips, drive a preview through repeated updates, and compare its pictures with frames
 * fetched separately. The preview reads a clock that the test sets, so playback advances only when
 * the test moves it.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/media/frame_grab.hpp"
#include "core/runner/runner.hpp"
#include "tests/support/media_clips.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/media/video_preview.hpp"

namespace fs = std::filesystem;
using namespace zk;

namespace {

TimedFrame frame_at(double t) {
    TimedFrame f;
    f.time = t;
    f.picture = Picture::allocate(1, 1, 4);
    return f;
}

// Mean absolute difference of two pictures of one size.
double difference(const Picture& a, const Picture& b) {
    // Pictures of different sizes get a value far above any limit used here, so the comparison
    // fails.
    if (a.width != b.width || a.height != b.height) return 1e9;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels.data()[i]) - int(b.pixels.data()[i]));
    return sum / a.pixels.size();
}

}  // namespace

TEST(Pacing, A5994StreamShownAt30DropsEveryOtherFrame) {
    // The capacity exceeds the 120 frames because they are all sent before anything is taken; a
    // full channel would block this thread.
    auto [tx, rx] = make_stream_channel<TimedFrame>(200);
    for (int n = 0; n < 120; ++n) tx.send(frame_at(n / 59.94));
    tx.close();
    std::optional<TimedFrame> held;
    std::vector<double> shown;
    bool ended = false;
    // The last frame is due at 119 / 59.94, about 1.985 s, so 80 ticks of 1/30 s leave ample room
    // to reach the end.
    for (int k = 0; k < 80 && !ended; ++k) {
        PaceStep step = take_due_frames(held, rx, k / 30.0 + 1e-6);
        if (step.show) shown.push_back(step.show->time);
        ended = step.ended;
        EXPECT_LE(step.repaint_in, 0.05);
    }
    EXPECT_TRUE(ended);
    ASSERT_GE(shown.size(), 59u);
    // After the first frame (shown at once), every other one.
    for (std::size_t i = 1; i + 1 < shown.size(); ++i) {
        // Multiplying by the rate and rounding turns a time back into its frame number.
        const long a = std::lround(shown[i] * 59.94), b = std::lround(shown[i + 1] * 59.94);
        EXPECT_EQ(b - a, 2) << i;
    }
}

TEST(Pacing, AFrameAheadOfTheClockIsHeld) {
    auto [tx, rx] = make_stream_channel<TimedFrame>(4);
    tx.send(frame_at(1.0));
    tx.send(frame_at(1.2));
    std::optional<TimedFrame> held;
    auto step = take_due_frames(held, rx, 1.01);
    ASSERT_TRUE(step.show);
    EXPECT_EQ(step.show->time, 1.0);
    ASSERT_TRUE(held);
    // The held frame is 0.19 s away, but the wait is capped at 0.05 s.
    EXPECT_NEAR(step.repaint_in, 0.05, 1e-9);
    step = take_due_frames(held, rx, 1.19);
    EXPECT_FALSE(step.show);
    // Now the frame is closer than the cap, so the wait is the true distance, 1.2 - 1.19.
    EXPECT_NEAR(step.repaint_in, 0.01, 1e-9);
    tx.close();
    step = take_due_frames(held, rx, 1.3);
    ASSERT_TRUE(step.show);  // the last due frame is shown before the end
    EXPECT_FALSE(step.ended);
    // The end is reported only once the channel is closed and no held frame remains, which takes
    // one more call.
    step = take_due_frames(held, rx, 1.4);
    EXPECT_TRUE(step.ended);
}

TEST(PlaybackArgs, TheFrameStreamCommand) {
    auto args = playback_args("/v/c.mp4", 2.5, 30.0);
    // The output is BMP pictures back to back on standard output, without sound or subtitles. The
    // scale shrinks to fit 640 x 640 but does not enlarge: 1920 x 1080 becomes 640 x 360. The
    // file: prefix keeps a path containing a colon from being read as another protocol.
    EXPECT_EQ(args, (std::vector<std::string>{
                        "-v", "error", "-ss", "2.500", "-protocol_whitelist", "file,pipe", "-i", "file:/v/c.mp4",
                        "-an", "-sn", "-vf",
                        "fps=30.000,scale='min(640,iw)':'min(640,ih)':force_original_aspect_ratio=decrease:flags="
                        "bilinear",
                        "-f", "image2pipe", "-c:v", "bmp", "-"}));
}

// Fixture for tests that run the real tool. If ffmpeg is not in the path, the fatal assertion in
// SetUp keeps the test body from running.
class VideoRuns : public test::TempDirTest {
protected:
    void SetUp() override {
        tools.ffmpeg = find_in_path("ffmpeg");
        ASSERT_TRUE(tools.ffmpeg);
    }

    // Updates until the condition holds (at most a minute).
    template <class F>
    bool until(VideoPreview& p, F done) {
        // The limit uses the real clock, since the fixture's own clock may stand still while
        // waiting.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            p.update_video_preview();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    ToolInventory tools;
    // The previews read this through a lambda that captures the fixture, so assigning to it moves
    // their playback clock.
    double now = 100.0;
};

TEST_F(VideoRuns, FramesAtTheAskedTimes) {
    auto clip = test::make_test_clip(dir / "c.mp4", "320x240", "25", 4.0);
    ASSERT_TRUE(clip);
    // Every frame of the clip, as the reference.
    CancelFlag never{false};
    ProcessSpec all = make_tool_command(*tools.ffmpeg, playback_args(*clip, 0.0, 25.0), false);
    auto run = run_capture(all, {});
    ASSERT_TRUE(run);
    auto reference = split_bmp_stream({reinterpret_cast<const std::uint8_t*>(run->out.data()), run->out.size()});
    // Four seconds at 25 frames per second give 100 frames, with one either way allowed.
    ASSERT_NEAR(static_cast<double>(reference.size()), 100.0, 1.0);
    for (double t : {0.0, 1.0, 2.36, 3.5}) {
        auto frame = grab_video_frame(tools, *clip, t, 960);
        ASSERT_TRUE(frame);
        // 2.36 s maps to frame 59, and the grab is compared with frames 58 to 60, clamped to the
        // reference. The closest one counts, so being one frame off is tolerated.
        const long k = std::lround(t * 25);
        double best = 1e9;
        for (long j = std::max(0L, k - 1); j <= std::min<long>(reference.size() - 1, k + 1); ++j)
            best = std::min(best, difference(*frame, reference[j]));
        EXPECT_LT(best, 3.0) << t;
    }
}

TEST_F(VideoRuns, PlaybackAt30AndASeekThatStopsIt) {
    auto clip = test::make_test_clip(dir / "c.mp4", "320x240", "60000/1001", 3.0);
    ASSERT_TRUE(clip);
    VideoPreview p(*clip, tools, nullptr, [this] { return now; });
    ASSERT_TRUE(until(p, [&] { return p.facts() && p.frame() && !p.frame_request_in_flight(); }));
    EXPECT_DOUBLE_EQ(p.playback_rate(), 30.0);
    EXPECT_NEAR(p.duration(), 3.0, 0.05);
    EXPECT_EQ(p.step_size(true), 60);

    p.toggle_video_playback();
    ASSERT_TRUE(p.playing());
    // The process id has to be noted while playback runs, to check on the child after the seek.
    const pid_t child = p.playback_pid();
    ASSERT_GT(child, 0);
    std::vector<double> positions;
    const double started = now;
    for (int k = 1; k <= 12; ++k) {
        now = started + k / 30.0 + 1e-6;
        // The threshold lies halfway between two frames: the previous one, at (k - 1) / 30, does
        // not satisfy it, while frame k does.
        ASSERT_TRUE(until(p, [&] { return p.position() >= (k - 0.5) / 30.0; }));
        positions.push_back(p.position());
    }
    // The position is the shown frame's time, not the clock's: the extra 1e-6 on the clock would
    // exceed this tolerance.
    for (std::size_t i = 0; i < positions.size(); ++i) EXPECT_NEAR(positions[i], (i + 1) / 30.0, 1e-9);

    // Taken before the seek, so that a higher serial proves a new picture replaced the last one
    // from playback.
    const auto serial = p.frame_serial();
    p.seek_video(2.0);
    EXPECT_FALSE(p.playing());
    // Signal 0 only asks whether the process exists. A killed child that was not yet reaped would
    // still answer.
    EXPECT_NE(::kill(child, 0), 0);  // the child was killed and reaped
    ASSERT_TRUE(until(p, [&] { return p.frame_serial() > serial && !p.frame_request_in_flight(); }));
    auto expected = grab_video_frame(tools, *clip, 2.0, 960);
    ASSERT_TRUE(expected);
    EXPECT_LT(difference(*p.frame(), *expected), 1.0);
    EXPECT_DOUBLE_EQ(p.position(), 2.0);

    // Play from the end starts again at 0; the stream runs out at the duration.
    p.seek_video(10.0);
    EXPECT_NEAR(p.position(), p.duration(), 1e-9);
    p.toggle_video_playback();
    EXPECT_DOUBLE_EQ(p.position(), 0.0);
    // The jump goes far past the clip's end, making all remaining frames due at once.
    now += 100.0;
    ASSERT_TRUE(until(p, [&] { return !p.playing(); }));
    EXPECT_DOUBLE_EQ(p.position(), p.duration());
}

TEST_F(VideoRuns, SeeksWhileARequestIsInFlightQueueOnlyTheNewest) {
    auto clip = test::make_test_clip(dir / "c.mp4", "320x240", "25", 3.0);
    ASSERT_TRUE(clip);
    VideoPreview p(*clip, tools, nullptr, [this] { return now; });
    ASSERT_TRUE(until(p, [&] { return p.facts() != nullptr; }));
    ASSERT_TRUE(until(p, [&] { return !p.frame_request_in_flight(); }));
    // No update runs between these seeks, so later ones find a request in flight, and 1.5 replaces
    // 1.0 in the single queued place.
    p.seek_video(0.5);
    p.seek_video(1.0);
    p.seek_video(1.5);
    EXPECT_EQ(p.queued_seek(), 1.5);
    // Both conditions are needed: the first request may finish while the queued seek has yet to be
    // answered.
    ASSERT_TRUE(until(p, [&] { return !p.frame_request_in_flight() && !p.queued_seek(); }));
    auto expected = grab_video_frame(tools, *clip, 1.5, 960);
    ASSERT_TRUE(expected);
    EXPECT_LT(difference(*p.frame(), *expected), 1.0);
    // Steps: Left at 0 stays at 0.
    p.seek_video(0.0);
    p.step_video_frames(-1);
    EXPECT_DOUBLE_EQ(p.position(), 0.0);
    p.step_video_frames(3);
    // Three frames at 25 per second are 3 / 25 = 0.12 s.
    EXPECT_NEAR(p.position(), 0.12, 1e-9);
}

TEST_F(VideoRuns, AMissingFFmpegIsAProbeFailure) {
    // The clip is absent as well, yet the failure text must name FFmpeg, so the missing tool is
    // what gets reported.
    VideoPreview p(dir / "none.mp4", ToolInventory{}, nullptr, [this] { return now; });
    ASSERT_TRUE(until(p, [&] { return p.probe_answered(); }));
    ASSERT_TRUE(p.probe_failure());
    EXPECT_NE(p.probe_failure()->find("FFmpeg"), std::string::npos);
    // After a failed probe, the toggle must leave playback stopped.
    p.toggle_video_playback();
    EXPECT_FALSE(p.playing());
}
