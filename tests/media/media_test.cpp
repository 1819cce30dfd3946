#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "core/media/encoding.hpp"
#include "core/media/media_facts.hpp"
#include "platform/process/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zk;

namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

MediaFacts facts_of(std::string_view report) {
    auto f = media_facts_from_report(report);
    EXPECT_TRUE(f) << (f ? "" : f.error().message());
    return f ? *f : MediaFacts{};
}

class MediaFiles : public test::TempDirTest {
protected:
    void SetUp() override {
        inv.ffmpeg = find_in_path("ffmpeg");
        ASSERT_TRUE(inv.ffmpeg);
    }

    fs::path make(const std::string& name, std::vector<std::string> args) {
        fs::path out = dir / name;
        ProcessSpec s;
        s.program = *inv.ffmpeg;
        s.args = {"-hide_banner", "-loglevel", "error"};
        s.args.insert(s.args.end(), args.begin(), args.end());
        s.args.push_back("-y");
        s.args.push_back(out.string());
        auto r = run_capture(s, {});
        EXPECT_TRUE(r && r->status.success()) << (r ? r->err : r.error().text);
        return out;
    }

    static fs::path script(const fs::path& where, const std::string& body) {
        return test::write_executable(where, "#!/bin/sh\n" + body);
    }

    ToolInventory inv;
};

}  // namespace

TEST(MediaReport, DurationLines) {
    EXPECT_EQ(parse_duration_line("Duration: 00:01:02.50, start: 0.000000, bitrate: 128 kb/s"), 62.5);
    EXPECT_EQ(parse_duration_line("Duration: 01:00:00.00"), 3600.0);
    EXPECT_EQ(parse_duration_line("Duration: N/A, start: 0.000000, bitrate: N/A"), std::nullopt);
    EXPECT_EQ(parse_duration_line("Duration: 00:00:00.00, start: 0"), std::nullopt);
    EXPECT_EQ(parse_duration_line("Duration: 00:05"), std::nullopt);
}

TEST(MediaReport, StreamLines) {
    auto f = facts_of(
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\n"
        "  Duration: 00:01:02.50, start: 0.000000, bitrate: 128 kb/s\n"
        "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), "
        "1920x1080 [SAR 1:1 DAR 16:9], 5000 kb/s, 29.97 fps, 29.97 tbr, 30k tbn (default)\n"
        "    Side data:\n"
        "      displaymatrix: rotation of -90.00 degrees\n"
        "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, stereo, fltp, 128 kb/s\n"
        "  Stream #0:2: Audio: mp3, 22050 Hz, mono, fltp\n"
        "      displaymatrix: rotation of 180.00 degrees\n");
    EXPECT_EQ(f.duration, 62.5);
    EXPECT_EQ(f.size, Size(1080, 1920));
    EXPECT_EQ(f.frame_rate, 29.97);
    EXPECT_EQ(f.rotation, 90u);  // the matrix after an audio line is not the video's
    EXPECT_EQ(f.audio_codec, "aac");
    EXPECT_EQ(f.sample_rate, 44100u);
    EXPECT_EQ(f.channels, 2u);
    EXPECT_TRUE(f.has_video);
    EXPECT_TRUE(f.has_audio);
}

TEST(MediaReport, RotationsAndLayouts) {
    struct Case {
        std::string_view matrix;
        std::uint32_t rotation;
        Size size;
    } turns[] = {
        {"displaymatrix: rotation of 90.00 degrees", 270, {1080, 1920}},
        {"displaymatrix: rotation of 180.00 degrees", 180, {1920, 1080}},
        {"displaymatrix: rotation of -270.00 degrees", 270, {1080, 1920}},
        {"displaymatrix: rotation of 0.00 degrees", 0, {1920, 1080}},
    };
    for (const auto& c : turns) {
        auto f = facts_of(std::string("Stream #0:0: Video: h264, yuv420p, 1920x1080, 25 fps\n") +
                          std::string(c.matrix) + "\n");
        EXPECT_EQ(f.rotation, c.rotation) << c.matrix;
        EXPECT_EQ(f.size, c.size) << c.matrix;
    }

    struct Layout {
        std::string_view part;
        std::optional<std::uint32_t> channels;
    } layouts[] = {{"mono", 1},   {"5.1(side)", 6}, {"6 channels", 6}, {"7.1(wide)", std::nullopt},
                   {"6.1", std::nullopt}, {"quad", 4}, {"7.1", 8}, {"2.1", 3}};
    for (const auto& l : layouts) {
        auto f = facts_of("Stream #0:0: Audio: pcm_s16le, 48000 Hz, " + std::string(l.part) + ", s16\n");
        EXPECT_EQ(f.channels, l.channels) << l.part;
    }

    // A hexadecimal codec tag is no size; "1k fps" is no rate.
    auto tag = facts_of("Stream #0:0: Video: rawvideo (0x30323449), 0x12, 1k fps\n");
    EXPECT_EQ(tag.size, std::nullopt);
    EXPECT_EQ(tag.frame_rate, std::nullopt);
    auto cover = facts_of("Stream #0:0: Audio: mp3, 44100 Hz, stereo\n"
                          "Stream #0:1: Video: mjpeg, yuvj420p, 500x500, 90k tbr (attached pic)\n");
    EXPECT_FALSE(cover.has_video);
    EXPECT_EQ(cover.size, std::nullopt);

    auto none = media_facts_from_report("a.txt: Invalid data found when processing input\n");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "FFmpeg failed: no audio or video in this file");
}

TEST_F(MediaFiles, FactsOfRealFiles) {
    fs::path film = make("film.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi",
                                      "-i", "sine=duration=2:sample_rate=48000", "-c:v", "libx264", "-c:a", "aac",
                                      "-ac", "2", "-shortest"});
    auto f = media_stream_info(inv, film);
    ASSERT_TRUE(f) << f.error().message();
    ASSERT_TRUE(f->duration);
    EXPECT_NEAR(*f->duration, 2.0, 0.1);
    EXPECT_TRUE(f->has_video);
    EXPECT_TRUE(f->has_audio);
    EXPECT_EQ(f->size, Size(320, 240));
    EXPECT_EQ(f->frame_rate, 25.0);
    EXPECT_EQ(f->rotation, 0u);
    EXPECT_EQ(f->audio_codec, "aac");
    EXPECT_EQ(f->channels, 2u);
    EXPECT_EQ(f->sample_rate, 48000u);

    // A turned copy: the report names the matrix, the size is as shown.
    fs::path turned = make("-turned %d.mp4", {"-i", film.string(), "-c", "copy", "-metadata:s:v:0", "rotate=270"});
    auto t = media_stream_info(inv, turned);
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(t->rotation, 90u);
    EXPECT_EQ(t->size, Size(240, 320));

    fs::path song = make("song.mp3", {"-f", "lavfi", "-i", "sine=duration=1", "-f", "lavfi", "-i",
                                      "testsrc2=size=64x64:duration=0.04", "-map", "0", "-map", "1", "-c:a",
                                      "libmp3lame", "-c:v", "png", "-disposition:v", "attached_pic", "-frames:v", "1"});
    auto s = media_stream_info(inv, song);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_FALSE(s->has_video);
    EXPECT_TRUE(s->has_audio);
    EXPECT_EQ(s->audio_codec, "mp3");
    EXPECT_EQ(s->channels, 1u);
    EXPECT_EQ(s->size, std::nullopt);

    fs::path text = test::write_text(dir / "notes.txt", "just words\n");
    auto n = media_stream_info(inv, text);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().message(), "FFmpeg failed: no audio or video in this file");

    ToolInventory empty;
    auto missing = media_stream_info(empty, film);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "required tool `FFmpeg` was not found");

    // The real ffprobe beside the real FFmpeg.
    auto d = probe_duration(true, inv, *inv.ffmpeg, song);
    EXPECT_EQ(d.kind, DurationProbe::Kind::Seconds);
    EXPECT_NEAR(d.seconds, 1.0, 0.1);
    EXPECT_EQ(probe_duration(false, inv, *inv.ffmpeg, song).kind, DurationProbe::Kind::NotAsked);
}

TEST_F(MediaFiles, DurationProbeOrderAndCancel) {
    fs::path media = test::write_text(dir / "a.wav", "x");
    ToolInventory fake;
    fake.ffmpeg = script(dir / "bin" / "ffmpeg", "echo '  Duration: 00:00:05.00, start: 0' >&2\nexit 1\n");
    // Without ffprobe, FFmpeg's report decides.
    EXPECT_EQ(probe_duration(true, fake, *fake.ffmpeg, media), (DurationProbe{DurationProbe::Kind::Seconds, 5.0}));
    script(dir / "bin" / "ffprobe", "echo 12.5\n");
    EXPECT_EQ(probe_duration(true, fake, *fake.ffmpeg, media), (DurationProbe{DurationProbe::Kind::Seconds, 12.5}));
    script(dir / "bin" / "ffprobe", "echo N/A\n");
    EXPECT_EQ(probe_duration(true, fake, *fake.ffmpeg, media).kind, DurationProbe::Kind::None);

    // A probe that hangs stops with the job.
    ToolInventory slow;
    slow.ffmpeg = script(dir / "slow" / "ffmpeg", "sleep 30\n");
    CancelFlag cancel{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    auto begin = std::chrono::steady_clock::now();
    auto r = media_stream_info(slow, media, cancel);
    setter.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EngineErrorKind::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
}

TEST(MediaValues, PrefixedValues) {
    std::string summary = "  Input Integrated:   -23.4 LUFS\n  I:         -23.4 LUFS\n  LRA: 7.0 LU\n"
                          "  Peak:  -inf dBFS\n  Threshold: x\n  I: -1\n";
    EXPECT_EQ(find_prefixed_value(summary, "I:"), -23.4);
    EXPECT_EQ(find_prefixed_value(summary, "LRA:"), 7.0);
    auto peak = find_prefixed_value(summary, "Peak:");
    ASSERT_TRUE(peak);
    EXPECT_TRUE(std::isinf(*peak));
    EXPECT_EQ(find_prefixed_value(summary, "Threshold:"), std::nullopt);
    EXPECT_EQ(find_prefixed_value(summary, "Gain:"), std::nullopt);
    EXPECT_EQ(find_prefixed_value("Gain:\n", "Gain:"), std::nullopt);
}

TEST(MediaValues, PeakBins) {
    PeakBins p(2, 2);
    for (float s : {0.5f, -0.1f, -0.3f, 0.2f}) add_peak_sample(p, s);
    ASSERT_EQ(p.bins[0].size(), 1u);
    EXPECT_EQ(p.bins[0][0], std::make_pair(-0.3f, 0.5f));
    EXPECT_EQ(p.bins[1][0], std::make_pair(-0.1f, 0.2f));
    add_peak_sample(p, std::numeric_limits<float>::quiet_NaN());
    flush_peak_bins(p);
    EXPECT_EQ(p.bins[0][1], PeakBins::EMPTY);
    EXPECT_EQ(p.bins[1][1], PeakBins::EMPTY);
    EXPECT_EQ(p.frames_in_bin, 0u);
}

TEST(MediaEncoding, VideoAndAudioArguments) {
    std::vector<std::string> both = {"h264_mf", "libx264"}, mf = {"h264_mf"}, neither = {"aac"};
    EXPECT_EQ(video_encode_args(both), (ArgList{"-c:v", "libx264", "-crf", "21", "-preset", "veryfast", "-pix_fmt",
                                                "yuv420p", "-movflags", "+faststart"}));
    EXPECT_EQ(video_encode_args(mf), (ArgList{"-c:v", "h264_mf", "-rate_control", "quality", "-quality", "75",
                                              "-pix_fmt", "yuv420p", "-movflags", "+faststart"}));
    EXPECT_EQ(video_encode_args(neither),
              (ArgList{"-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}));

    MediaFacts aac;
    aac.has_audio = true;
    aac.audio_codec = "aac";
    EXPECT_EQ(audio_args_for_stream(aac), (ArgList{"-c:a", "copy"}));
    MediaFacts pcm = aac;
    pcm.audio_codec = "pcm_s16le";
    EXPECT_EQ(audio_args_for_stream(pcm), (ArgList{"-c:a", "aac", "-b:a", "192k"}));
    MediaFacts caps = aac;
    caps.audio_codec = "AAC";
    EXPECT_EQ(audio_args_for_stream(caps), default_audio_args());
    EXPECT_EQ(audio_args_for_stream(MediaFacts{}), (ArgList{"-an"}));

    EXPECT_EQ(audio_args_for_container("ts"), (ArgList{"-c:a", "aac", "-b:a", "192k"}));
    EXPECT_EQ(audio_args_for_container("mpg"), (ArgList{"-c:a", "mp2", "-b:a", "192k"}));
    EXPECT_EQ(audio_args_for_container("avi"), (ArgList{"-c:a", "libmp3lame", "-q:a", "2"}));
    EXPECT_EQ(audio_args_for_container("aif"), (ArgList{"-c:a", "pcm_s16be"}));
    EXPECT_EQ(audio_args_for_container("MP3"), ArgList{});
    EXPECT_EQ(audio_args_for_container("txt"), ArgList{});
}

TEST(MediaEncoding, LoudnessFilter) {
    EXPECT_EQ(normalize_filter(-23, -6, -16, 11, -1.5), "loudnorm=I=-16:LRA=11:TP=-1.5");
    EXPECT_EQ(normalize_filter(-23, -10, -16, 11, -1.5), "volume=7.00dB");
    EXPECT_EQ(normalize_filter(-70, -std::numeric_limits<double>::infinity(), -16, 11, -1.5), "volume=30.00dB");
    EXPECT_EQ(normalize_filter(-14, -8, -16, 11, -1.5), "volume=-2.00dB");
    EXPECT_EQ(normalize_filter(std::nan(""), -10, -16, 11, -1.5), "volume=0.00dB");
    EXPECT_EQ(normalize_filter(-20, std::nan(""), -16.5, 7, -2), "loudnorm=I=-16.5:LRA=7:TP=-2");
}
