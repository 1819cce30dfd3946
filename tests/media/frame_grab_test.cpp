#include <gtest/gtest.h>

#include "core/media/media_facts.hpp"
#include "tests/support/process.hpp"

#include <cmath>
#include <cstring>
#include <random>

#include "core/media/frame_grab.hpp"
#include "tests/support/media_clips.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace zk;

namespace {

std::span<const std::uint8_t> as_bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string le32(std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}

}  // namespace

TEST(FrameGrabArgs, FollowTheFixedCommandLines) {
    const fs::path in = "/clips/a b.mp4";
    const std::vector<std::string> input = {"-protocol_whitelist", "file,pipe", "-i", "file:/clips/a b.mp4"};
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b, std::vector<std::string> c) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), c.begin(), c.end());
        return a;
    };
    EXPECT_EQ(grab_video_frame_args(in, -2.0, 960),
              join({"-v", "error", "-ss", "0.000"}, input,
                   {"-an", "-sn", "-frames:v", "1", "-vf",
                    "scale='min(960,iw)':'min(960,ih)':force_original_aspect_ratio=decrease:flags=bilinear", "-f",
                    "image2pipe", "-c:v", "bmp", "-"}));
    EXPECT_EQ(grab_video_frame_args(in, 12.3456, 640)[3], "12.346");
    EXPECT_EQ(grab_video_thumbnails_args(in, 12, 60.0, 54, true),
              join({"-v", "error", "-skip_frame", "nokey"}, input,
                   {"-an", "-sn", "-vf", "fps=0.200000,scale=-2:54:flags=bilinear", "-frames:v", "12", "-f",
                    "image2pipe", "-c:v", "bmp", "-"}));
    // A tiny duration counts as 0.04 s, a count of 0 as 1.
    EXPECT_EQ(grab_video_thumbnails_args(in, 0, 0.0, 54, false)[9], "fps=25.000000,scale=-2:54:flags=bilinear");
    EXPECT_EQ(waveform_peaks_args(in),
              join({"-v", "error"}, input,
                   {"-vn", "-ac", "2", "-ar", "8000", "-flush_packets", "0", "-f", "f32le", "-"}));
}

TEST(FrameBytes, DecodeAndSplit) {
    const std::string one = test::bmp_bytes(4, 3, 10, 20, 30);
    auto p = decode_frame_image(as_bytes(one));
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->width, 4u);
    EXPECT_EQ(p->height, 3u);
    EXPECT_EQ(p->channels, 4);
    EXPECT_EQ(p->row(2)[4], 10);
    EXPECT_EQ(p->row(2)[7], 255);

    const std::string two = one + test::bmp_bytes(2, 2);
    EXPECT_EQ(split_bmp_stream(as_bytes(two)).size(), 2u);
    // A cut second picture is left out; the first stays.
    EXPECT_EQ(split_bmp_stream(as_bytes(two.substr(0, two.size() - 1))).size(), 1u);
    // A length below 6 or over the limit ends the list at once.
    std::string small = one;
    small.replace(2, 4, le32(5));
    EXPECT_TRUE(split_bmp_stream(as_bytes(small)).empty());
    std::string huge = one;
    huge.replace(2, 4, le32(0xFFFFFFF0u));
    EXPECT_TRUE(split_bmp_stream(as_bytes(huge)).empty());
}

TEST(FrameBytes, APictureOverTheMemoryLimitIsRefusedBeforeDecoding) {
    // A header claiming 20000 x 20000 pixels (1.6 GB as RGBA) with no pixels.
    std::string bmp = test::bmp_bytes(2, 2);
    bmp.replace(18, 4, le32(20000));
    bmp.replace(22, 4, le32(20000));
    auto p = decode_frame_image(as_bytes(bmp));
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind, EngineErrorKind::ToolFailed);
    EXPECT_EQ(p.error().tool, "FFmpeg");
}

TEST(WaveformReading, PiecesSplitAnywhereGiveTheSameBins) {
    std::string floats;
    for (int i = 0; i < 200; ++i) {
        const float l = std::sin(i * 0.1f), r = -0.5f * std::sin(i * 0.1f);
        floats.append(reinterpret_cast<const char*>(&l), 4).append(reinterpret_cast<const char*>(&r), 4);
    }
    WaveformReader whole;
    whole.feed(as_bytes(floats));
    WaveformReader pieces;
    for (std::size_t at = 0; at < floats.size(); at += 7) pieces.feed(as_bytes(floats.substr(at, 7)));
    auto a = whole.finish(), b = pieces.finish();
    ASSERT_EQ(a.channels.size(), 2u);
    EXPECT_EQ(a.channels[0].size(), 3u);  // 80 + 80 + 40 frames
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_NEAR(a.channels[0][0].second, 1.0f, 0.01f);
    EXPECT_NEAR(a.channels[1][0].second, 0.5f, 0.01f);
}

TEST(FrameBytes, MutatedStreamsNeverCrash) {
    const std::string seed = test::bmp_bytes(5, 4) + test::bmp_bytes(3, 7);
    const std::vector<std::string> tokens = {"BM", le32(0), le32(6), le32(54), le32(0x7FFFFFFF), std::string(4, '\xff')};
    std::mt19937 rng(50);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t runs = 0;
    while (std::chrono::steady_clock::now() < until) {
        const std::string m = test::mutate(seed, rng, tokens);
        auto pictures = split_bmp_stream(as_bytes(m));
        for (const auto& p : pictures) EXPECT_EQ(p.pixels.size(), std::size_t{p.width} * p.height * 4);
        ++runs;
    }
    EXPECT_GT(runs, 100u);
}

class FrameGrabClip : public test::TempDirTest {
protected:
    void SetUp() override {
        tools.ffmpeg = find_in_path("ffmpeg");
        ASSERT_TRUE(tools.ffmpeg);
    }
    ToolInventory tools;
};

TEST_F(FrameGrabClip, FramesThumbnailsAndPeaksOfARealClip) {
    auto clip = test::make_test_clip(dir / "clip.mp4", "640x360", "25", 4.0);
    ASSERT_TRUE(clip);
    auto frame = grab_video_frame(tools, *clip, 1.5, 320);
    ASSERT_TRUE(frame) << frame.error().message();
    EXPECT_EQ(frame->width, 320u);
    EXPECT_EQ(frame->height, 180u);
    // Never enlarged.
    auto full = grab_video_frame(tools, *clip, 0.0, 960);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 640u);

    for (bool keys : {false, true}) {
        auto strip = grab_video_thumbnails(tools, *clip, 12, 4.0, 54, keys);
        ASSERT_TRUE(strip) << strip.error().message();
        // Key frames only may give fewer (the preview then asks again).
        EXPECT_LE(strip->size(), 12u);
        if (keys) continue;
        ASSERT_EQ(strip->size(), 12u);
        EXPECT_EQ(strip->front().height, 54u);
        EXPECT_EQ(strip->front().width, 96u);
    }

    auto peaks = waveform_peaks(tools, *clip);
    ASSERT_TRUE(peaks) << peaks.error().message();
    ASSERT_EQ(peaks->channels.size(), 2u);
    EXPECT_NEAR(static_cast<double>(peaks->channels[0].size()), 400.0, 2.0);  // 10 ms each
    EXPECT_GT(peaks->channels[0][100].second, 0.05f);
    EXPECT_LT(peaks->channels[1][100].first, -0.05f);
}

// A long sound read in pieces side by side gives the bins one read gives:
// as many, each second at its own level, the joins included; a cut file
// ends where its sound ends.
TEST_F(FrameGrabClip, ALongSoundReadInPiecesJoinsSeamlessly) {
    const fs::path long_sound = dir / "steps.flac";
    // The level steps every second: 0.1, 0.2 .. 0.9, again and again.
    ASSERT_EQ(test::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                         "aevalsrc='(1+mod(floor(t),9))/10*sin(2*PI*400*t)':d=75:s=8000", "-y", long_sound.string()})
                  .code,
              0);
    auto peaks = waveform_peaks(tools, long_sound);
    ASSERT_TRUE(peaks) << peaks.error().message();
    ASSERT_EQ(peaks->channels.size(), 2u);
    EXPECT_NEAR(static_cast<double>(peaks->channels[0].size()), 7500.0, 1.0);
    for (std::size_t second = 0; second < 75; ++second) {
        // The middle bins of each second: never a piece's first or last samples.
        // A mono sound spread onto two channels is 3 dB lower on each.
        const float want = static_cast<float>(1 + second % 9) / 10.0f * 0.70710678f;
        for (std::size_t k = second * 100 + 5; k < second * 100 + 95; k += 10)
            ASSERT_NEAR(peaks->channels[0][k].second, want, 0.02f) << "second " << second << " bin " << k;
    }
    const fs::path cut = dir / "cut.flac";
    fs::copy_file(long_sound, cut);
    fs::resize_file(cut, fs::file_size(long_sound) / 3);
    auto part = waveform_peaks(tools, cut);
    ASSERT_TRUE(part) << part.error().message();
    EXPECT_GT(part->channels[0].size(), 2000u);
    EXPECT_LT(part->channels[0].size(), 3000u);
}

// A file probed once is not probed again while it stays as it was (a
// second probe through a program that does not exist still answers); a
// changed file is probed anew.
TEST_F(FrameGrabClip, AFileIsProbedOnceWhileItStaysTheSame) {
    const fs::path sound = dir / "once.wav";
    auto make = [&](const char* duration) {
        ASSERT_EQ(test::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                             std::string("sine=duration=") + duration, "-y", sound.string()})
                      .code,
                  0);
    };
    make("2");
    auto first = media_stream_info(tools, sound);
    ASSERT_TRUE(first) << first.error().message();
    ToolInventory gone;
    gone.ffmpeg = dir / "no-such-ffmpeg";
    auto again = media_stream_info(gone, sound);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->duration, first->duration);
    make("3");
    EXPECT_FALSE(media_stream_info(gone, sound));
    auto changed = media_stream_info(tools, sound);
    ASSERT_TRUE(changed && changed->duration);
    EXPECT_NEAR(*changed->duration, 3.0, 0.01);
}

TEST_F(FrameGrabClip, FailuresNameFFmpeg) {
    ToolInventory none;
    auto a = grab_video_frame(none, dir / "x.mp4", 0, 960);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().kind, EngineErrorKind::ToolNotFound);
    auto missing = grab_video_frame(tools, dir / "missing.mp4", 0, 960);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, EngineErrorKind::ToolFailed);
    EXPECT_FALSE(missing.error().text.empty());
    auto peaks = waveform_peaks(tools, dir / "missing.mp4");
    ASSERT_FALSE(peaks);
    EXPECT_EQ(peaks.error().kind, EngineErrorKind::ToolFailed);
    auto strip = grab_video_thumbnails(tools, dir / "missing.mp4", 12, 10, 54, false);
    ASSERT_FALSE(strip);
}
