// The audio and video edits end to end on small files that FFmpeg makes,
// each result checked with ffprobe (and the sound with FFmpeg's meters).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/engine/run_one.hpp"
#include "core/media/frame_grab.hpp"
#include "ops/av/av_run.hpp"
#include "platform/process/process.hpp"
#include "tests/support/env.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using namespace zk;

namespace {

struct Probe {
    double duration = 0;
    std::vector<std::string> kinds;  // codec_type per stream
    int width = 0, height = 0, channels = 0;
    std::string frame_rate;
    long bit_rate = 0;
};

class AvFiles : public test::TempDirTest {
protected:
    void SetUp() override {
        auto ffmpeg = find_in_path("ffmpeg");
        ASSERT_TRUE(ffmpeg);
        tools.ffmpeg = ffmpeg;
        tools.capabilities = {"libx264", "filter:subtitles"};
        out = dir / "out";
        fs::create_directory(out);
        // Private folders of the passes land here, so the test sees them.
        env.set("TMPDIR", (dir / "tmp").string());
        fs::create_directory(dir / "tmp");
    }

    // A fixture: FFmpeg's lavfi sources written to NAME in the test folder.
    fs::path make(const std::string& name, std::vector<std::string> args) {
        const fs::path path = dir / name;
        std::vector<std::string> argv{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("-y");
        argv.push_back(path.string());
        auto r = test::run(argv, {test::ErrTo::Out});
        EXPECT_EQ(r.code, 0) << r.out;
        return path;
    }
    fs::path clip(const std::string& name = "clip.mp4", const std::string& video = "testsrc2=s=320x240:r=25:d=2",
                  bool sound = true) {
        std::vector<std::string> a{"-f", "lavfi", "-i", video};
        if (sound) a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100", "-ac",
                                      "2", "-c:a", "aac"});
        a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-shortest"});
        return make(name, a);
    }

    EditResult<fs::path> edit(const Edit& e, std::vector<fs::path> inputs) {
        return run_av_edit(e, inputs, out, tools, cancel, progress);
    }

    Probe probe(const fs::path& path) {
        std::vector<std::string> argv{"ffprobe", "-v", "error", "-show_entries",
                                      "format=duration,bit_rate:stream=codec_type,width,height,r_frame_rate,channels",
                                      "-of", "json"};
        // A picture named like "a%d.png" is otherwise read as a frame pattern.
        if (path.string().find('%') != std::string::npos) argv.insert(argv.end(), {"-pattern_type", "none"});
        argv.push_back(path.string());
        auto r = test::run(argv);
        Probe p;
        auto j = json::parse(r.out, nullptr, false);
        if (j.is_discarded()) {
            ADD_FAILURE() << "ffprobe: " << r.out;
            return p;
        }
        p.duration = std::stod(j["format"].value("duration", "0"));
        p.bit_rate = std::stol(j["format"].value("bit_rate", "0"));
        for (const auto& s : j["streams"]) {
            const std::string kind = s.value("codec_type", "");
            p.kinds.push_back(kind);
            if (kind == "video" && p.width == 0) {
                p.width = s.value("width", 0);
                p.height = s.value("height", 0);
                p.frame_rate = s.value("r_frame_rate", "");
            }
            if (kind == "audio") p.channels = s.value("channels", 0);
        }
        return p;
    }

    // FFmpeg's own report of a measuring filter over the sound.
    std::string meter(const fs::path& path, const std::string& filter) {
        auto r = test::run({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", path.string(), "-af", filter,
                            "-f", "null", "-"},
                           {test::ErrTo::Out});
        return r.out;
    }
    double integrated_loudness(const fs::path& path) {
        auto l = loudness_from_report(meter(path, "ebur128=peak=true:framelog=verbose"));
        EXPECT_TRUE(l);
        return l ? l->integrated : 0.0;
    }
    double rms_db(const fs::path& path, double from, double to) {
        const std::string report =
            meter(path, "atrim=" + std::to_string(from) + ":" + std::to_string(to) + ",astats=measure_overall=RMS_level");
        const auto at = report.rfind("RMS level dB:");
        return at == std::string::npos ? 0.0 : std::stod(report.substr(at + 13));
    }

    // Names in the output folder, for "nothing left behind".
    std::vector<std::string> out_names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::EnvGuard env;
    ToolInventory tools;
    fs::path out;
    CancelFlag cancel{false};
    std::vector<Progress> reports;
    ProgressFn progress = [this](const Progress& p) { reports.push_back(p); };
};

using Names = std::vector<std::string>;

// Processes whose parent is this test program.
int children() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid()) ++n;
    }
    return n;
}

}  // namespace

// A copied cut begins at the key frame before `from`: a result that starts
// more than a second early says where, and a close key frame says nothing.
TEST_F(AvFiles, AFastTrimFarFromAKeyFrameSaysWhereItStarts) {
    const auto keyed = [&](const std::string& name, int gop) {
        return make(name, {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=4", "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p", "-x264-params",
                           "keyint=" + std::to_string(gop) + ":scenecut=0"});
    };
    const fs::path one = keyed("one key.mp4", 1000);
    auto fast = edit(VideoTrim{2.0, 3.5, false, false}, {one});
    ASSERT_TRUE(fast) << fast.error().display();
    EXPECT_NEAR(probe(*fast).duration, 3.5, 0.1) << "the copy starts at the only key frame";
    EXPECT_EQ(take_job_notes(*fast),
              (Names{"the fast cut starts at the nearest key frame, at 0.00 s, 2.00 s before the start asked for; an "
                     "exact cut starts there"}));

    auto exact = edit(VideoTrim{2.0, 3.5, true, false}, {one});
    ASSERT_TRUE(exact) << exact.error().display();
    EXPECT_TRUE(take_job_notes(*exact).empty());

    const fs::path many = keyed("many keys.mp4", 12);
    auto close = edit(VideoTrim{2.0, 3.5, false, false}, {many});
    ASSERT_TRUE(close) << close.error().display();
    EXPECT_TRUE(take_job_notes(*close).empty());
}

// A copied cut of an MP4 or MKV file is one FFmpeg start: its input and its
// result are read by the containers' own index; a container without one
// (AVI) is still probed, and so is an exact cut's input.
TEST_F(AvFiles, AFastTrimStartsFfmpegOnceWhereTheIndexTells) {
    const fs::path starts = dir / "starts.log";
    const fs::path wrapper = dir / "ffmpeg";
    std::ofstream(wrapper) << "#!/bin/sh\necho \"$@\" >> '" << starts.string() << "'\nexec '" << tools.ffmpeg->string()
                           << "' \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    tools.ffmpeg = wrapper;
    const auto count = [&] {
        const std::string log = test::read_text(starts);
        fs::remove(starts);
        return std::count(log.begin(), log.end(), '\n');
    };
    for (const std::string name : {"sparse keys.mp4", "sparse keys.mkv"}) {
        const fs::path in = make(name, {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=3", "-f", "lavfi", "-i",
                                        "sine=d=3", "-c:v", "libx264", "-preset", "ultrafast", "-x264-params",
                                        "keyint=1000:scenecut=0", "-c:a", "aac"});
        auto fast = edit(VideoTrim{1.5, 2.5, false, true}, {in});
        ASSERT_TRUE(fast) << fast.error().display();
        EXPECT_EQ(count(), 1) << name;
        EXPECT_EQ(probe(*fast).kinds, (Names{"video", "audio"})) << name;
        EXPECT_EQ(take_job_notes(*fast).size(), 1u) << name << ": the cut starts 1.5 s early";
    }
    const fs::path avi = make("clip.avi", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=1", "-c:v", "mjpeg"});
    ASSERT_TRUE(edit(VideoTrim{0.2, 0.6, false, true}, {avi}));
    EXPECT_EQ(count(), 3) << "the input and the result are probed";
    ASSERT_TRUE(edit(VideoTrim{0.2, 0.6, true, true}, {dir / "sparse keys.mp4"}));
    EXPECT_EQ(count(), 2);
}

TEST_F(AvFiles, TrimCropSpeedResizeMute) {
    const fs::path in = clip();
    auto trimmed = edit(VideoTrim{0.5, 1.5, true, true}, {in});
    ASSERT_TRUE(trimmed) << trimmed.error().display();
    EXPECT_EQ(*trimmed, out / "clip (trimmed).mp4");
    Probe t = probe(*trimmed);
    EXPECT_NEAR(t.duration, 1.0, 0.1);
    EXPECT_EQ(t.kinds, (Names{"video", "audio"}));
    EXPECT_EQ(t.width, 320);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.front().is_busy());

    auto copied = edit(VideoTrim{0.0, 1.0, false, false}, {in});
    ASSERT_TRUE(copied) << copied.error().display();
    EXPECT_EQ(*copied, out / "clip (trimmed) 2.mp4");
    EXPECT_EQ(probe(*copied).kinds, (Names{"video"}));

    auto cropped = edit(VideoCrop{{11, 11, 101, 51}, 90, std::nullopt}, {in});
    ASSERT_TRUE(cropped) << cropped.error().display();
    Probe c = probe(*cropped);
    EXPECT_EQ(std::pair(c.width, c.height), std::pair(50, 100));

    auto fast = edit(VideoSpeed{2.0, false}, {in});
    ASSERT_TRUE(fast) << fast.error().display();
    EXPECT_EQ(fast->filename(), "clip (2x).mp4");
    EXPECT_NEAR(probe(*fast).duration, 1.0, 0.1);

    auto resized = edit(VideoResize{161, std::nullopt}, {in});
    ASSERT_TRUE(resized) << resized.error().display();
    Probe r = probe(*resized);
    EXPECT_EQ(std::pair(r.width, r.height), std::pair(162, 122));

    auto muted = edit(VideoMute{}, {in});
    ASSERT_TRUE(muted) << muted.error().display();
    EXPECT_EQ(probe(*muted).kinds, (Names{"video"}));

    const fs::path silent = clip("silent.mp4", "testsrc2=s=64x64:r=25:d=1", false);
    auto refused = edit(VideoMute{}, {silent});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), EditError::failed("this video has no sound"));
}

TEST_F(AvFiles, SplitAtUnsortedRepeatedPoints) {
    const fs::path in = clip();
    VideoSplit split;
    split.at = {1.2, 0.6, 1.2};
    auto clips = edit(split, {in});
    ASSERT_TRUE(clips) << clips.error().display();
    EXPECT_EQ(*clips, out / "clip (clips)");
    double total = 0;
    std::size_t count = 0;
    for (const auto& f : fs::directory_iterator(*clips)) {
        total += probe(f.path()).duration;
        ++count;
    }
    EXPECT_EQ(count, 3u);
    EXPECT_NEAR(total, 2.0, 0.15);
}

TEST_F(AvFiles, FramesEveryHalfSecondAndOneMoment) {
    // "%d" in the stem stays as it is in the picture names.
    const fs::path in = clip("a%d.mp4", "testsrc2=s=320x240:r=30000/1001:d=2");
    auto frames = edit(VideoFrames{{}, 0.5}, {in});
    ASSERT_TRUE(frames) << frames.error().display();
    EXPECT_EQ(*frames, out / "a%d (frames)");
    Names names;
    for (const auto& f : fs::directory_iterator(*frames)) names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{"a%d-00000.png", "a%d-00015.png", "a%d-00030.png", "a%d-00045.png"}));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), Progress::at(1.0f));

    auto one = edit(VideoFrames{{1.0}, std::nullopt}, {in});
    ASSERT_TRUE(one) << one.error().display();
    EXPECT_EQ(*one, out / "a%d (frames).png");
    Probe p = probe(*one);
    EXPECT_EQ(std::pair(p.width, p.height), std::pair(320, 240));
    EXPECT_EQ(out_names(), (Names{"a%d (frames)", "a%d (frames).png"}));
}

TEST_F(AvFiles, FrameSeriesMatchesSeekingToEachMoment) {
    // A far keyframe and a start time past zero, in a folder whose name holds
    // a "%": the series still gives the frame an exact seek gives.
    const fs::path folder = dir / "50% d";
    fs::create_directories(folder);
    const fs::path in = folder / "late.mkv";
    const fs::path made = make("late.mkv", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=3", "-c:v", "libx264",
                                            "-g", "250", "-output_ts_offset", "1.4"});
    fs::rename(made, in);
    out = folder;
    auto series = edit(VideoFrames{{}, 0.8}, {in});
    ASSERT_TRUE(series) << series.error().display();
    Names names;
    for (const auto& f : fs::directory_iterator(*series)) names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{"late-00000.png", "late-00020.png", "late-00040.png", "late-00060.png"}));
    auto single = edit(VideoFrames{{1.6}, std::nullopt}, {in});
    ASSERT_TRUE(single) << single.error().display();
    auto bytes = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    EXPECT_EQ(bytes(*single), bytes(*series / "late-00040.png"));
}

TEST_F(AvFiles, JoinFitsTheFirstPictureAndRate) {
    // An odd-sized first input at 29.97, then one at 120 without sound.
    const fs::path first = make("big.mkv", {"-f", "lavfi", "-i", "testsrc2=s=1921x1081:r=30000/1001:d=1", "-f",
                                            "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-preset",
                                            "ultrafast", "-pix_fmt", "yuv444p", "-shortest"});
    const fs::path second = clip("fast.mp4", "testsrc2=s=160x120:r=120:d=1", false);
    auto joined = edit(VideoJoin{}, {first, second});
    ASSERT_TRUE(joined) << joined.error().display();
    EXPECT_EQ(*joined, out / "big (joined).mp4");
    Probe j = probe(*joined);
    EXPECT_EQ(std::pair(j.width, j.height), std::pair(1920, 1080));
    EXPECT_EQ(j.frame_rate, "2997/100");
    EXPECT_EQ(j.kinds, (Names{"video", "audio"}));
    EXPECT_NEAR(j.duration, 2.0, 0.15);

    auto fast_first = edit(VideoJoin{}, {second, second});
    ASSERT_TRUE(fast_first) << fast_first.error().display();
    EXPECT_EQ(probe(*fast_first).frame_rate, "60/1");
}

TEST_F(AvFiles, RedactBlurCoversOddBoxesWhole) {
    const fs::path in = make("noise.mp4", {"-f", "lavfi", "-i",
                                           "nullsrc=s=320x240:r=25:d=1,geq=lum='random(1)*255':cb=128:cr=128",
                                           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    VideoRedact r{{TimedArea{101, 51, 100, 50, 0, std::nullopt}}, true, "#000000"};
    auto blurred = edit(r, {in});
    ASSERT_TRUE(blurred) << blurred.error().display();
    // The spread of grey levels down one column inside the box: noise
    // stays wide, blur makes it narrow. The box's last column is 200.
    auto column_spread = [&](const fs::path& video, int x) {
        auto raw = test::run({"ffmpeg", "-nostdin", "-v", "error", "-ss", "0.5", "-i", video.string(), "-frames:v",
                              "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
        double sum = 0, sq = 0;
        for (int y = 56; y < 96; ++y) {
            const double v = static_cast<unsigned char>(raw.out.at(static_cast<std::size_t>(y * 320 + x)));
            sum += v;
            sq += v * v;
        }
        const double mean = sum / 40;
        return std::sqrt(sq / 40 - mean * mean);
    };
    EXPECT_GT(column_spread(in, 200), 40.0);
    EXPECT_LT(column_spread(*blurred, 200), 15.0);
    EXPECT_LT(column_spread(*blurred, 101), 15.0);
    EXPECT_GT(column_spread(*blurred, 99), 30.0);
}

TEST_F(AvFiles, SubtitlesInUtf8AndRefusedInLatin1) {
    const fs::path in = clip("clip.mp4", "testsrc2=s=160x120:r=25:d=1");
    // A backslash is a name character, and quotes and colons are escaped.
    const fs::path subs = test::write_text(dir / "it's a\\b: ü.srt", "1\n00:00:00,000 --> 00:00:00,900\nGrüße\n");
    auto drawn = edit(VideoSubtitles{subs.string(), 24}, {in});
    ASSERT_TRUE(drawn) << drawn.error().display();
    Probe p = probe(*drawn);
    EXPECT_EQ(p.kinds, (Names{"video", "audio"}));
    EXPECT_NEAR(p.duration, 1.0, 0.1);

    const fs::path latin = test::write_text(dir / "latin.srt", "1\n00:00:00,000 --> 00:00:00,900\nGr\xfc\xdf" "e\n");
    auto refused = edit(VideoSubtitles{latin.string(), std::nullopt}, {in});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "`file`: " + latin.string() + " is not UTF-8: save it as UTF-8");
    EXPECT_EQ(out_names(), (Names{"clip (subtitled).mp4"}));
}

// Every character the filter graph gives a meaning to, in the folder and
// the name: the words are burnt in during their cue and nowhere else.
TEST_F(AvFiles, SubtitlesFromAPathFullOfGraphCharacters) {
    const fs::path in = clip("black.mp4", "color=c=black:s=320x240:r=25:d=2", false);
    const fs::path subs = test::write_text(dir / "a'b:c\\d,e;f[g]h" / "x'y:z[1];2,3.srt",
                                           "1\n00:00:00,000 --> 00:00:01,000\nHELLO THERE\n");
    auto drawn = edit(VideoSubtitles{subs.string(), 60}, {in});
    ASSERT_TRUE(drawn) << drawn.error().display();
    auto bright_pixels = [&](const char* at) {
        auto raw = test::run({"ffmpeg", "-nostdin", "-v", "error", "-ss", at, "-i", drawn->string(), "-frames:v",
                              "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
        EXPECT_EQ(raw.out.size(), 320u * 240u);
        return std::count_if(raw.out.begin(), raw.out.end(), [](char c) { return (unsigned char)c > 128; });
    };
    EXPECT_GT(bright_pixels("0.5"), 300);
    EXPECT_EQ(bright_pixels("1.5"), 0);
}

TEST_F(AvFiles, AutomaticTrimCutsTheSilence) {
    // Sound from 0.5 s to 1.5 s of 2 s: kept from 0.45 to 1.55.
    const fs::path in = make("burst.wav", {"-f", "lavfi", "-i",
                                           "aevalsrc='if(between(t,0.5,1.5),0.5*sin(2*PI*440*t),0)':d=2:s=44100"});
    AudioTrim trim;
    trim.auto_ = true;
    auto cut = edit(trim, {in});
    ASSERT_TRUE(cut) << cut.error().display();
    EXPECT_EQ(*cut, out / "burst (trimmed).wav");
    EXPECT_NEAR(probe(*cut).duration, 1.1, 0.02);
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));

    const fs::path silent = make("silent.wav", {"-f", "lavfi", "-i", "anullsrc=d=1"});
    auto none = edit(trim, {silent});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), EditError::failed("there is no sound in this file"));
}

TEST_F(AvFiles, NormalizeReachesTheTargetUnderThePeakLimit) {
    // Quiet noise with a sharp click each second: the plain gain would clip
    // the clicks, and the normaliser alone lands near -18.8.
    const fs::path in = make("clicks.wav", {"-f", "lavfi", "-i", "anoisesrc=d=20:c=pink:a=0.1:r=48000:seed=7", "-f",
                                            "lavfi", "-i", "aevalsrc='if(lt(mod(t,1),0.001),0.6,0)':d=20:s=48000",
                                            "-filter_complex", "amix=inputs=2:normalize=0"});
    auto even = edit(AudioNormalize{}, {in});
    ASSERT_TRUE(even) << even.error().display();
    EXPECT_NEAR(integrated_loudness(*even), -16.0, 0.5);
    auto l = loudness_from_report(meter(*even, "ebur128=peak=true:framelog=verbose"));
    ASSERT_TRUE(l);
    EXPECT_LE(l->true_peak, -1.4);
}

// The loudness of a file measured once (as the normalize window does) is
// not measured again by its Apply while the file stays as it was.
TEST_F(AvFiles, NormalizeReusesTheLoudnessMeasuredBefore) {
    const fs::path in = make("measured.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-af", "volume=-20dB"});
    auto first = measure_loudness(tools, in, cancel);
    ASSERT_TRUE(first) << first.error().message();
    ToolInventory gone = tools;
    gone.ffmpeg = dir / "no-such-ffmpeg";
    auto again = measure_loudness(gone, in, cancel);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->integrated, first->integrated);
    // The peaks a window read are the ones an automatic trim or a
    // visualization takes.
    auto shown = waveform_peaks(tools, in);
    ASSERT_TRUE(shown) << shown.error().message();
    auto peaks = read_peaks(gone, in, cancel);
    ASSERT_TRUE(peaks) << peaks.error().message();
    EXPECT_EQ(*peaks, merge_channel_peaks(shown->channels));
}

// Lossy encoders overshoot on a square wave (the plain gain brings it to
// the limit, the encoder's ringing goes above it): the limit holds for the
// file as written, in every format the edit writes.
TEST_F(AvFiles, NormalizeKeepsTheWrittenFileUnderThePeakLimit) {
    AudioNormalize loud;
    loud.lufs = -5.2;
    loud.peak = -5.5;
    for (const std::string ext : {"m4a", "mp3", "ogg", "opus", "flac", "wav"}) {
        SCOPED_TRACE(ext);
        const fs::path in = make("square." + ext, {"-f", "lavfi", "-i",
                                                   "aevalsrc='0.1*sgn(sin(2*PI*220*t))':d=4:s=48000",
                                                   "-ac", "2"});
        auto even = edit(loud, {in});
        ASSERT_TRUE(even) << even.error().display();
        auto l = loudness_from_report(meter(*even, "ebur128=peak=true:framelog=verbose"));
        ASSERT_TRUE(l);
        EXPECT_LE(l->true_peak, loud.peak);
        EXPECT_GT(l->integrated, -12.0);  // held under the limit, not made quiet
    }
    EXPECT_EQ(out_names().size(), 6u);
}

// Pauses of 1.5 s and 2.5 s become half a second, one of 0.3 s stays, and
// the result is as long as what is left: nothing is added at the end.
TEST_F(AvFiles, ShortenedPausesKeepHalfASecondAndNothingIsAdded) {
    const fs::path in = make("pauses.flac", {"-f", "lavfi", "-i",
                                             "aevalsrc='0.3*sin(2*PI*440*t)*(lt(t,1)+between(t,2.5,3.5)+between(t,6,7)+"
                                             "between(t,7.3,8.3))':d=8.3:s=44100"});
    AudioTrim trim{0.0, 8.3, false, true};
    auto cut = edit(trim, {in});
    ASSERT_TRUE(cut) << cut.error().display();
    EXPECT_NEAR(probe(*cut).duration, 5.3, 0.03);
    const std::string report = meter(*cut, "silencedetect=n=-50dB:d=0.1");
    std::vector<double> pauses;
    for (std::size_t at = report.find("silence_duration: "); at != std::string::npos;
         at = report.find("silence_duration: ", at + 1))
        pauses.push_back(std::stod(report.substr(at + 18)));
    ASSERT_EQ(pauses.size(), 3u) << report;
    EXPECT_NEAR(pauses[0], 0.5, 0.03);
    EXPECT_NEAR(pauses[1], 0.5, 0.03);
    EXPECT_NEAR(pauses[2], 0.3, 0.03);
    EXPECT_GT(rms_db(*cut, 5.25, 5.3), -20.0);  // ends in the last tone, no silence after it
}

TEST_F(AvFiles, TrimKeepsAnMp3WithItsCover) {
    const fs::path in = make("cover.mp3", {"-f", "lavfi", "-i", "sine=duration=2", "-f", "lavfi", "-i",
                                           "color=red:s=32x32:d=1", "-map", "0", "-map", "1", "-frames:v", "1",
                                           "-c:v", "mjpeg", "-disposition:v", "attached_pic"});
    auto cut = edit(AudioTrim{0.5, std::nullopt, false, false}, {in});
    ASSERT_TRUE(cut) << cut.error().display();
    Probe p = probe(*cut);
    EXPECT_NEAR(p.duration, 1.5, 0.1);
    ASSERT_FALSE(p.kinds.empty());
    EXPECT_EQ(p.kinds.front(), "audio");

    auto lower = edit(AudioBitrate{64}, {in});
    ASSERT_TRUE(lower) << lower.error().display();
    EXPECT_EQ(*lower, out / "cover (64 kbps).mp3");
    EXPECT_NEAR(probe(*lower).bit_rate, 64000, 8000);
}

TEST_F(AvFiles, NormalizeReachesTheTarget) {
    const fs::path in = make("quiet.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-af", "volume=-20dB"});
    auto even = edit(AudioNormalize{}, {in});
    ASSERT_TRUE(even) << even.error().display();
    EXPECT_EQ(*even, out / "quiet (normalized).wav");
    EXPECT_NEAR(integrated_loudness(*even), -16.0, 1.0);
    EXPECT_NEAR(probe(*even).duration, 3.0, 0.05);

    // Digital silence measures -70 with a peak of -inf: no gain of 30 dB.
    const fs::path silent = make("silent.wav", {"-f", "lavfi", "-i", "anullsrc=d=1"});
    auto none = edit(AudioNormalize{}, {silent});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), EditError::failed("there is no sound in this file"));
}

TEST_F(AvFiles, FadeBleepAndChannels) {
    const fs::path in = make("tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-ac", "2"});
    auto faded = edit(AudioFade{1.0, 0.0}, {in});
    ASSERT_TRUE(faded) << faded.error().display();
    EXPECT_LT(rms_db(*faded, 0.0, 0.2), rms_db(*faded, 1.5, 2.0) - 12.0);
    EXPECT_NEAR(rms_db(*faded, 1.5, 2.0), rms_db(in, 1.5, 2.0), 0.5);

    const fs::path mono = make("mono.wav", {"-f", "lavfi", "-i", "anullsrc=r=22050:cl=mono:d=1"});
    auto bleeped = edit(AudioBleep{{Span{0.2, 0.6}}}, {mono});
    ASSERT_TRUE(bleeped) << bleeped.error().display();
    Probe b = probe(*bleeped);
    EXPECT_EQ(b.channels, 1);
    EXPECT_NEAR(b.duration, 1.0, 0.02);
    EXPECT_GT(rms_db(*bleeped, 0.3, 0.5), -20.0);  // the tone sounds inside
    EXPECT_LT(rms_db(*bleeped, 0.7, 0.9), -90.0);  // and nowhere else

    auto down = edit(AudioChannels{true, 1.0f, 1.0f}, {in});
    ASSERT_TRUE(down) << down.error().display();
    EXPECT_EQ(down->filename(), "tone (mono).wav");
    EXPECT_EQ(probe(*down).channels, 1);
}

// A section's end is not part of it: 8 kHz mono arrives in frames of 2048
// samples (0.256 s), so these sections end exactly where a frame begins;
// touching sections beep on through their meeting point and stop at the end.
TEST_F(AvFiles, BleepSectionsEndBeforeTheirEndTime) {
    const fs::path mono = make("frames.wav", {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono:d=1.2"});
    auto bleeped = edit(AudioBleep{{Span{0.256, 0.512}, Span{0.512, 0.768}}}, {mono});
    ASSERT_TRUE(bleeped) << bleeped.error().display();
    EXPECT_GT(rms_db(*bleeped, 0.27, 0.75), -20.0);
    EXPECT_LT(rms_db(*bleeped, 0.0, 0.25), -90.0);
    EXPECT_LT(rms_db(*bleeped, 0.78, 1.0), -90.0);
    // On both sides of a stereo file the tone is as loud as in a mono one:
    // a sine at 0.3 of full scale, -13.5 dB.
    EXPECT_NEAR(rms_db(*bleeped, 0.27, 0.75), -13.5, 0.3);
    const fs::path stereo = make("stereo.wav", {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=stereo:d=1.2"});
    auto both = edit(AudioBleep{{Span{0.256, 0.768}}}, {stereo});
    ASSERT_TRUE(both) << both.error().display();
    EXPECT_NEAR(rms_db(*both, 0.27, 0.75), -13.5, 0.3);
}

// Measured in the written file: at 100 % every output channel carries its
// source at the source's own level. A mono file made stereo is as loud on
// each side; a 5.1 file keeps its front, centre, low-frequency and back
// channels (each sounding alone for a second) at their level, on their side.
TEST_F(AvFiles, ChannelsAtFullVolumeKeepEachSourceAtItsLevel) {
    auto rms = [&](const fs::path& path, int channel, double from, double to) {
        const std::string report = meter(path, "pan=mono|c0=c" + std::to_string(channel) + ",atrim=" +
                                                   std::to_string(from) + ":" + std::to_string(to) +
                                                   ",astats=measure_overall=RMS_level");
        const auto at = report.rfind("RMS level dB:");
        return at == std::string::npos ? 0.0 : std::stod(report.substr(at + 13));
    };
    const double tone = -17.0;  // a sine at 0.2 of full scale
    const fs::path mono = make("mono.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000",
                                            "-af", "volume=1.6"});
    auto wide = edit(AudioChannels{false, 1.0f, 1.0f}, {mono});
    ASSERT_TRUE(wide) << wide.error().display();
    EXPECT_EQ(probe(*wide).channels, 2);
    for (int side : {0, 1}) EXPECT_NEAR(rms(*wide, side, 0.1, 0.9), tone, 0.3) << side;
    auto same = edit(AudioChannels{true, 1.0f, 1.0f}, {mono});
    ASSERT_TRUE(same) << same.error().display();
    EXPECT_NEAR(rms(*same, 0, 0.1, 0.9), tone, 0.3);

    const std::string s = "0.2*sin(2*PI*440*t)";
    const fs::path surround =
        make("surround.wav", {"-f", "lavfi", "-i",
                              "aevalsrc='" + s + "*lt(t,1)|0|0|" + s + "*gte(t,1)*lt(t,2)|0|" + s + "*gte(t,2)':c=5.1:d=3:s=48000"});
    auto down = edit(AudioChannels{false, 1.0f, 1.0f}, {surround});
    ASSERT_TRUE(down) << down.error().display();
    EXPECT_EQ(probe(*down).channels, 2);
    // Front left, then the low-frequency channel, then back right.
    const double expected[3][2] = {{tone, -200}, {tone, tone}, {-200, tone}};
    for (int second = 0; second < 3; ++second)
        for (int side : {0, 1}) {
            const double level = rms(*down, side, second + 0.1, second + 0.9);
            if (expected[second][side] < -100) EXPECT_LT(level, -80.0) << second << " " << side;
            else EXPECT_NEAR(level, expected[second][side], 0.3) << second << " " << side;
        }
}

// The first channel of a written file as FFmpeg decodes it, at its own rate.
std::vector<float> first_channel(const fs::path& path) {
    auto r = test::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path.string(), "-af", "pan=mono|c0=c0", "-f",
                        "f32le", "-"});
    std::vector<float> samples(r.out.size() / sizeof(float));
    std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(float));
    return samples;
}

// Measured in the written file: the tone starts and stops within a
// millisecond of the marks in every format and at every rate (the
// decoder's blocks are thousands of samples long), and 5.1 stays 5.1.
TEST_F(AvFiles, BleepEdgesLandOnTheMarksInTheWrittenFile) {
    struct Case {
        std::string name;
        int rate;
        std::string layout;
        int channels;
    };
    const Case cases[] = {{"a.flac", 44100, "stereo", 2}, {"b.flac", 96000, "stereo", 2}, {"c.wav", 8000, "mono", 1},
                          {"d.mp3", 44100, "stereo", 2},  {"e.m4a", 48000, "stereo", 2}, {"f.ogg", 44100, "stereo", 2},
                          {"g.opus", 48000, "stereo", 2}, {"h.wav", 48000, "5.1", 6}};
    const double from = 0.982, to = 1.470;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = make(c.name, {"-f", "lavfi", "-i",
                                          "anullsrc=r=" + std::to_string(c.rate) + ":cl=" + c.layout + ":d=2"});
        auto bleeped = edit(AudioBleep{{Span{from, to}}}, {in});
        ASSERT_TRUE(bleeped) << bleeped.error().display();
        EXPECT_EQ(probe(*bleeped).channels, c.channels);
        const std::vector<float> samples = first_channel(*bleeped);
        auto loud = [](float v) { return std::fabs(v) > 0.15f; };
        const auto first = std::find_if(samples.begin(), samples.end(), loud);
        ASSERT_NE(first, samples.end());
        const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
        const double start = static_cast<double>(first - samples.begin()) / c.rate;
        const double end = static_cast<double>(samples.rend() - last) / c.rate;
        EXPECT_NEAR(start, from, 0.001);
        EXPECT_NEAR(end, to, 0.001);
    }
}

TEST_F(AvFiles, WaveformVideoLastsAsLongAsTheSound) {
    const fs::path in = make("voice.wav", {"-f", "lavfi", "-i", "sine=frequency=300:duration=1.5"});
    // The stills are read from a work folder inside the output folder,
    // whose name must not turn them into a frame pattern.
    out = dir / "50%d off";
    fs::create_directory(out);
    auto video = edit(AudioVisualize{false, Shape::Square, "#22cc88"}, {in});
    ASSERT_TRUE(video) << video.error().display();
    EXPECT_EQ(*video, out / "voice (visualizer).mp4");
    Probe v = probe(*video);
    EXPECT_NEAR(v.duration, 1.5, 0.08);
    EXPECT_EQ(std::pair(v.width, v.height), std::pair(1080, 1080));
    EXPECT_EQ(v.kinds, (Names{"video", "audio"}));

    auto still = edit(AudioVisualize{true, Shape::Portrait, "#f97316"}, {in});
    ASSERT_TRUE(still) << still.error().display();
    Probe s = probe(*still);
    EXPECT_EQ(std::pair(s.width, s.height), std::pair(1080, 1920));
    // The work folders were hidden in the output folder and are gone.
    EXPECT_EQ(out_names(), (Names{"voice (visualizer).mp4", "voice (waveform).png"}));
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));

    auto bad = edit(AudioVisualize{true, Shape::Square, "orange"}, {in});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "`color`: `orange` is not a colour: write #rrggbb");
}

TEST_F(AvFiles, CancelMidJobStopsFFmpegAndLeavesNothing) {
    const fs::path in = clip("long.mp4", "testsrc2=s=320x240:r=25:d=20", false);
    progress = [this](const Progress& p) {
        if (!p.is_busy() && p.fraction > 0) cancel.store(true);
    };
    auto r = edit(VideoResize{1920, std::nullopt}, {in});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), EditError::cancelled());
    EXPECT_TRUE(out_names().empty());
    EXPECT_EQ(children(), 0);
}

namespace {

// A stand-in FFmpeg: reports a stereo sound when probed; any other run
// writes its process id and then does what BODY says.
fs::path fake_ffmpeg(const fs::path& dir, const std::string& body) {
    return test::write_executable(
        dir / "bin" / "ffmpeg",
        "#!/bin/sh\n"
        "for a; do last=$a; done\n"
        "if [ $# -eq 5 ]; then\n"  // the probe: -hide_banner, the protocols, -i and the file
        "  echo '  Duration: 00:00:10.00, start: 0.000000, bitrate: 128 kb/s' >&2\n"
        "  echo '  Stream #0:0: Video: h264, yuv420p, 64x64, 25 fps, 25 tbr' >&2\n"
        "  echo '  Stream #0:1: Audio: pcm_s16le, 8000 Hz, stereo, s16, 256 kb/s' >&2\n"
        "  exit 1\n"
        "fi\n"
        "echo $$ > \"" + (dir / "pid").string() + "\"\n" + body);
}

}  // namespace

TEST_F(AvFiles, PassesAndFramesObeyTheCancelFlag) {
    const fs::path in = test::write_text(dir / "in.wav", "not read by the stand-in");
    const fs::path video = test::write_text(dir / "in.mp4", "not read by the stand-in");
    tools.ffmpeg = fake_ffmpeg(dir, "exec sleep 30\n");
    AudioTrim automatic;
    automatic.auto_ = true;
    const std::vector<std::pair<Edit, fs::path>> runs = {
        {AudioNormalize{}, in}, {automatic, in}, {VideoFrames{{1.0}, std::nullopt}, video}};
    for (const auto& [e, input] : runs) {
        SCOPED_TRACE(std::string(edit_name(e)));
        fs::remove(dir / "pid");
        cancel.store(false);
        std::thread stopper([&] {
            test::eventually([&] { return fs::exists(dir / "pid") && fs::file_size(dir / "pid") > 0; });
            cancel.store(true);
        });
        auto r = edit(e, {input});
        stopper.join();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), EditError::cancelled());
        const pid_t pid = std::stoi(test::read_text(dir / "pid"));
        EXPECT_TRUE(test::eventually([&] { return !test::process_running(pid); }));
        EXPECT_TRUE(out_names().empty());
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

TEST_F(AvFiles, FailedPassesAreFailures) {
    const fs::path in = test::write_text(dir / "in.wav", "not read by the stand-in");
    AudioTrim automatic;
    automatic.auto_ = true;
    // Loud samples reach the pipe, then decoding fails: the bins read so far
    // are not the sound.
    tools.ffmpeg = fake_ffmpeg(dir,
                               "i=0; while [ $i -lt 2000 ]; do printf '\\000\\000\\000\\077'; i=$((i+1)); done"
                               " > \"${last#file:}\"\n"
                               "echo 'Error while decoding stream #0:0: Invalid data found' >&2\nexit 1\n");
    auto trimmed = edit(automatic, {in});
    ASSERT_FALSE(trimmed);
    EXPECT_EQ(trimmed.error(), EditError::failed("Error while decoding stream #0:0: Invalid data found"));

    // A run that prints a summary but fails (as an option FFmpeg refuses
    // does) gives no gain at all; FFmpeg's generic closing line is skipped
    // for the last line before it.
    tools.ffmpeg = fake_ffmpeg(dir,
                               "printf '[Parsed_ebur128_0 @ 0x1] Summary:\\n  I: 0.0 LUFS\\n  Threshold: 0.0 LUFS\\n"
                               "  LRA: 0.0 LU\\n  Peak: -inf dBFS\\nConversion failed!\\n' >&2\nexit 1\n");
    auto even = edit(AudioNormalize{}, {in});
    ASSERT_FALSE(even);
    EXPECT_EQ(even.error(), EditError::failed("Peak: -inf dBFS"));
    EXPECT_TRUE(out_names().empty());
}
