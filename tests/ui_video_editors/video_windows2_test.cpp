// The crop video, join, frames, redact video and subtitles editors as real
// windows under Xvfb through `zentaruko edit`: the automatic apply on clips
// FFmpeg makes, the results read back with ffprobe and probed pixel by
// pixel, and one redaction whose time span is dragged with xdotool.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <thread>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools_cache.hpp"
#include "tests/support/x_session.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Rgba = test::Snapshot::Rgba;

const std::string PROGRAM = ZK_BINARY_DIR "/bin/zentaruko";

bool near(Rgba c, Rgba want, int tolerance = 40) {
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}
constexpr Rgba BLACK_PX{0, 0, 0, 255}, WHITE_PX{255, 255, 255, 255}, RED_PX{255, 0, 0, 255},
    BLUE_PX{0, 0, 255, 255};

class VideoEditorWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (test::XSession::xvfb_installed()) session_ = std::make_unique<test::XSession>();
    }
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override {
        if (!session_) GTEST_SKIP() << test::XSession::missing_reason();
        ASSERT_TRUE(session_->ok()) << "Xvfb is installed but did not start";
    }
    // A clip of a lavfi source, optionally with sound.
    fs::path clip(const std::string& name, const std::string& source, bool sound = true) {
        std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", source};
        if (sound) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-shortest"});
        argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-y",
                                 (dir / name).string()});
        const test::RunResult r = test::run(argv, test::RunOptions(test::ErrTo::Out));
        EXPECT_EQ(r.code, 0) << r.out;
        return dir / name;
    }
    // The automatic apply: the report's status after its tab.
    std::string autoapply(const std::vector<std::string>& args, const std::string& snapshot,
                          std::map<std::string, std::string> env = {}) {
        const fs::path report = dir / ("report-" + std::to_string(++runs_));
        env["ZENTARUKO_AUTOAPPLY"] = report.string();
        env["ZENTARUKO_SNAPSHOT"] = (dir / snapshot).string();
        std::vector<std::string> argv{PROGRAM, "edit"};
        argv.insert(argv.end(), args.begin(), args.end());
        const int code = session_->run(argv, env, 120s, dir / "out");
        const std::string line = fs::exists(report) ? test::read_text(report) : "";
        EXPECT_EQ(code, 0) << line << test::read_text(dir / "out");
        auto shot = test::Snapshot::read(dir / snapshot);
        EXPECT_TRUE(shot) << snapshot;
        const auto tab = line.rfind('\t');
        return tab == std::string::npos ? line : line.substr(tab + 1);
    }
    std::string probed(const fs::path& file, const std::string& entries) {
        const test::RunResult r = test::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             entries, "-of", "csv=s=x:p=0", file.string()});
        return r.out.substr(0, r.out.find('\n'));
    }
    double duration(const fs::path& file) {
        const test::RunResult r = test::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                             "csv=p=0", file.string()});
        return std::stod(r.out);
    }
    // The frame at `t` as a picture.
    test::Snapshot frame(const fs::path& video, double t) {
        const fs::path png = dir / fmt::format("frame-{}.png", ++frames_);
        test::run({"ffmpeg", "-nostdin", "-v", "error", "-ss", fmt::format("{:.3f}", t), "-i", video.string(),
                   "-frames:v", "1", "-y", png.string()});
        auto shot = test::Snapshot::read(png);
        if (!shot) ADD_FAILURE() << "no frame at " << t;
        return std::move(shot).value();  // a missing frame ends the test
    }

    static std::unique_ptr<test::XSession> session_;
    test::TempDir temp_{"video-editors"};
    fs::path dir = temp_.path();
    int runs_ = 0, frames_ = 0;
};
std::unique_ptr<test::XSession> VideoEditorWindows::session_;

// A picture of an odd width and height (65 x 37, 0.5 s) through every video
// editor's automatic apply, side by side: each makes its result, and every
// encoded picture has even sides (an odd column or row left out).
TEST_F(VideoEditorWindows, EveryEditorTakesAnOddSizedPicture) {
    const fs::path in = dir / "odd size.mp4";
    const test::RunResult made = test::run(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=65x37:r=25:d=0.5", "-f", "lavfi", "-i",
         "sine=d=0.5", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p", "-c:a", "aac", "-shortest",
         "-y", in.string()},
        test::RunOptions(test::ErrTo::Out));
    ASSERT_EQ(made.code, 0) << made.out;
    ASSERT_EQ(probed(in, "stream=width,height"), "65x37");
    const fs::path srt = test::write_text(dir / "words.srt", "1\n00:00:00,000 --> 00:00:00,400\nHI\n");
    struct Run {
        std::vector<std::string> args;
        std::string result;  // in the test folder
        std::string size;    // the result's picture, or empty for none to read
    };
    const std::vector<Run> runs = {
        {{"trim_video", in.string()}, "odd size (trimmed).mp4", "64x36"},
        {{"crop_video", in.string()}, "odd size (cropped).mp4", "1080x1350"},
        {{"speed", in.string()}, "odd size (2x).mp4", "64x36"},
        {{"join", in.string(), in.string()}, "odd size (joined).mp4", "64x36"},
        {{"frames", in.string()}, "odd size (frames).png", "65x37"},
        {{"split", in.string()}, "odd size (clips)", ""},
        {{"redact_video", in.string()}, "odd size (redacted).mp4", "64x36"},
        {{"resize_video", in.string()}, "odd size (resized).mp4", "32x18"},
        {{"mute", in.string()}, "odd size (no sound).mp4", "65x37"},
        {{"subtitles", in.string(), srt.string()}, "odd size (subtitled).mp4", "64x36"},
    };
    std::vector<std::pair<fs::path, pid_t>> started;
    for (const Run& r : runs) {
        const fs::path report = dir / ("report " + r.args.front());
        std::vector<std::string> argv{PROGRAM, "edit"};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        started.emplace_back(report, session_->start(argv, {{"ZENTARUKO_AUTOAPPLY", report.string()}},
                                                     dir / ("out " + r.args.front())));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        int status = 0;
        ::waitpid(started[i].second, &status, 0);
        const std::string line = fs::exists(started[i].first) ? test::read_text(started[i].first) : "";
        EXPECT_NE(line.find("\tOK " + (dir / runs[i].result).string()), std::string::npos)
            << runs[i].args.front() << ": " << line << test::read_text(dir / ("out " + runs[i].args.front()));
        if (!runs[i].size.empty())
            EXPECT_EQ(probed(dir / runs[i].result, "stream=width,height"), runs[i].size) << runs[i].args.front();
    }
    for (const auto& clip : fs::directory_iterator(dir / "odd size (clips)"))
        EXPECT_EQ(probed(clip.path(), "stream=width,height"), "64x36") << clip.path();
}

// The probe answers late (an FFmpeg on PATH that takes 5 s to report the
// file, as on a slow disk): the automatic apply's portrait preset, chosen at
// 3 s, is laid out in the real picture once it is known. The clip is red on
// its left half and blue on its right: the centred 4:5 cut holds both.
TEST_F(VideoEditorWindows, ASlowProbeStillCropsTheMiddle) {
    const fs::path in = dir / "halves.mp4";
    const test::RunResult made = test::run(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=320x360:r=25:d=1", "-f", "lavfi",
         "-i", "color=c=blue:s=320x360:r=25:d=1", "-filter_complex", "hstack", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-y", in.string()},
        test::RunOptions(test::ErrTo::Out));
    ASSERT_EQ(made.code, 0) << made.out;
    const fs::path bin = dir / "slow bin";
    fs::create_directories(bin);
    const auto ffmpeg = test::find_program("ffmpeg");
    ASSERT_TRUE(ffmpeg);
    // The probe is FFmpeg asked about one file with no output.
    test::write_script(bin / "ffmpeg", "#!/bin/sh\nif [ $# -eq 5 ] && [ \"$2\" = -protocol_whitelist ]; then sleep 5; fi\n"
                                       "exec '" + ffmpeg->string() + "' \"$@\"\n");
    const fs::path state = dir / "state";
    test::seed_tools_cache(state / "zentaruko");
    EXPECT_EQ(autoapply({"crop_video", in.string()}, "slow crop.png",
                        {{"PATH", bin.string() + ":" + std::getenv("PATH")}, {"XDG_STATE_HOME", state.string()}}),
              "OK " + (dir / "halves (cropped).mp4").string() + "\n");
    const fs::path cropped = dir / "halves (cropped).mp4";
    EXPECT_EQ(probed(cropped, "stream=width,height"), "1080x1350");
    const test::Snapshot picture = frame(cropped, 0.5);
    EXPECT_TRUE(near(picture.at(150, 675), RED_PX)) << "the left of the middle";
    EXPECT_TRUE(near(picture.at(930, 675), BLUE_PX)) << "the right of the middle";
}

// A clip cut off at a quarter (its index whole, its data gone from 2 s on):
// the frame asked for in the middle cannot be saved, and the window says
// the file is damaged or incomplete, not FFmpeg's words.
TEST_F(VideoEditorWindows, ACutClipIsSaidToBeDamaged) {
    const fs::path whole = dir / "whole.mp4";
    const test::RunResult made = test::run(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=8", "-c:v", "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-y", whole.string()},
        test::RunOptions(test::ErrTo::Out));
    ASSERT_EQ(made.code, 0) << made.out;
    const std::string bytes = test::read_text(whole);
    const fs::path cut = test::write_text(dir / "cut short.mp4", bytes.substr(0, bytes.size() / 4));
    const fs::path report = dir / "report cut";
    const int code = session_->run({PROGRAM, "edit", "frames", cut.string()}, {{"ZENTARUKO_AUTOAPPLY", report.string()}},
                                   120s, dir / "out");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(test::read_text(report).substr(test::read_text(report).rfind('\t') + 1),
              "FAILED This file is damaged or incomplete.\n");
    EXPECT_FALSE(fs::exists(dir / "cut short (frames).png"));
}

TEST_F(VideoEditorWindows, CropMakesThePortraitPost) {
    const fs::path in = clip("wide clip.mp4", "testsrc2=s=640x480:r=25:d=2");
    EXPECT_EQ(autoapply({"crop_video", in.string()}, "crop_video.png"),
              "OK " + (dir / "wide clip (cropped).mp4").string() + "\n");
    EXPECT_EQ(probed(dir / "wide clip (cropped).mp4", "stream=width,height"), "1080x1350");
}

TEST_F(VideoEditorWindows, JoinTakesTheClipsInTheirOrder) {
    const fs::path blue = clip("blue.mp4", "color=c=blue:s=320x240:r=25:d=1.5");
    const fs::path red = clip("red.mp4", "color=c=red:s=320x240:r=25:d=1", false);
    EXPECT_EQ(autoapply({"join", blue.string(), red.string()}, "join.png"),
              "OK " + (dir / "blue (joined).mp4").string() + "\n");
    const fs::path joined = dir / "blue (joined).mp4";
    EXPECT_NEAR(duration(joined), 2.5, 0.1);
    EXPECT_TRUE(near(frame(joined, 0.7).at(160, 120), BLUE_PX));
    EXPECT_TRUE(near(frame(joined, 2.0).at(160, 120), RED_PX));
}

TEST_F(VideoEditorWindows, FramesSavesThePictureAtItsMark) {
    const fs::path in = clip("count.mp4", "testsrc2=s=320x240:r=25:d=4");
    EXPECT_EQ(autoapply({"frames", in.string()}, "frames.png"), "OK " + (dir / "count (frames).png").string() + "\n");
    auto saved = test::Snapshot::read(dir / "count (frames).png");
    ASSERT_TRUE(saved);
    // The mark sits at the middle: the clip's own frame near 2 s, not 1 s.
    std::size_t nearest = SIZE_MAX;
    for (double t : {1.92, 1.96, 2.0, 2.04, 2.08})
        nearest = std::min(nearest, saved->count_different(frame(in, t), 0, 0, 320, 240));
    EXPECT_LT(nearest, 200u);
    EXPECT_GT(saved->count_different(frame(in, 1.0), 0, 0, 320, 240), 1000u);
}

TEST_F(VideoEditorWindows, SubtitlesShowTheWordsDuringTheCueOnly) {
    const fs::path in = clip("dark.mp4", "color=c=black:s=320x240:r=25:d=2");
    const fs::path srt = test::write_text(dir / "Words.SRT", "1\n00:00:00,000 --> 00:00:01,000\nHELLO THERE\n");
    EXPECT_EQ(autoapply({"subtitles", in.string(), srt.string()}, "subtitles.png"),
              "OK " + (dir / "dark (subtitled).mp4").string() + "\n");
    const fs::path made = dir / "dark (subtitled).mp4";
    EXPECT_GT(frame(made, 0.5).count_unlike(0, 0, 320, 240, BLACK_PX, 100), 200u);
    EXPECT_EQ(frame(made, 1.5).count_unlike(0, 0, 320, 240, BLACK_PX, 100), 0u);
}

TEST_F(VideoEditorWindows, SubtitlesAloneAskForTheVideo) {
    const fs::path in = clip("asked.mp4", "color=c=black:s=320x240:r=25:d=1");
    const fs::path srt = test::write_text(dir / "only.srt", "1\n00:00:00,000 --> 00:00:00,800\nHI\n");
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    test::write_script(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' '" + in.string() + "'\n");
    const std::string path = bin.string() + ":" + std::getenv("PATH");
    EXPECT_EQ(autoapply({"subtitles", srt.string()}, "asked.png", {{"PATH", path}}),
              "OK " + (dir / "asked (subtitled).mp4").string() + "\n");
}

TEST_F(VideoEditorWindows, RedactCoversTheBoxOnlyInsideItsDraggedSpan) {
    const fs::path in = clip("white.mp4", "color=c=white:s=640x480:r=25:d=4", false);
    const std::string title = "Redact Video";
    const pid_t pid = session_->start({PROGRAM, "edit", "redact_video", in.string()}, {}, dir / "out");
    ASSERT_TRUE(test::eventually([&] { return session_->windows_named(title) >= 1; }, 30s));
    std::this_thread::sleep_for(2000ms);  // the probe and the first frame
    const std::string id = session_->window_id(title);
    const test::RunResult geometry = session_->tool({"xdotool", "getwindowgeometry", "--shell", id});
    const auto value = [&](const std::string& key) {
        const auto at = geometry.out.find("\n" + key + "=");
        return at == std::string::npos ? -1 : std::stoi(geometry.out.substr(at + key.size() + 2));
    };
    const int wx = value("X"), wy = value("Y");
    ASSERT_GE(wx, 0) << geometry.out;
    const auto capture = [&] {
        const fs::path png = dir / fmt::format("capture-{}.png", ++frames_);
        session_->tool({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "620x820", "-i",
                        fmt::format("{}+{},{}", session_->display(), wx, wy), "-frames:v", "1", png.string()});
        auto shot = test::Snapshot::read(png);
        if (!shot) ADD_FAILURE() << "no capture";
        return std::move(shot).value();
    };
    // Relative moves: SDL reads the pointer from raw input, which warps do
    // not make (see the picture editors' drag test).
    const auto drag = [&](int x, int y, int dx, int dy, int steps) {
        session_->tool({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(150ms);
        session_->tool({"xdotool", "mousedown", "1"});
        std::this_thread::sleep_for(150ms);
        for (int i = 0; i < steps; ++i) {
            session_->tool({"xdotool", "mousemove_relative", "--", std::to_string(dx), std::to_string(dy)});
            std::this_thread::sleep_for(100ms);
        }
        session_->tool({"xdotool", "mouseup", "1"});
        std::this_thread::sleep_for(400ms);
    };

    // The white frame on screen, above the (white) filmstrip.
    test::Snapshot shot = capture();
    std::uint32_t left = shot.width(), top = shot.height(), right = 0, bottom = 0;
    for (std::uint32_t y = 0; y < shot.height() / 2; ++y)
        for (std::uint32_t x = 0; x < shot.width(); ++x)
            if (near(shot.at(x, y), WHITE_PX, 6))
                left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1),
                bottom = std::max(bottom, y + 1);
    ASSERT_GT(right, left + 200) << "the frame is not on screen";
    drag(int(left) + 30, int(top) + 30, 20, 15, 6);

    // The box's track: the one long bar of one colour below the frame.
    shot = capture();
    std::uint32_t bar_y = 0, bar_left = 0, bar_right = 0;
    for (std::uint32_t y = bottom; y < shot.height() && !bar_y; ++y) {
        std::uint32_t run = 0;
        for (std::uint32_t x = 1; x < shot.width(); ++x) {
            const Rgba c = shot.at(x, y);
            run = (c == shot.at(x - 1, y) && c.r > c.b + 60) ? run + 1 : 0;
            if (run > 400) {
                bar_y = y + 4, bar_left = x - run;
                while (x + 1 < shot.width() && shot.at(x + 1, y) == c) ++x;
                bar_right = x;
                break;
            }
        }
    }
    ASSERT_GT(bar_y, 0u) << "no time track in " << (dir / fmt::format("capture-{}.png", frames_));
    // The end handle from the right end to about the middle.
    drag(int(bar_right) - 2, int(bar_y), -30, 0, int((bar_right - bar_left) / 2 / 30));
    session_->click_in(title, 540, 789);  // "Save Redacted Copy"
    const fs::path made = dir / "white (redacted).mp4";
    // The name is taken when the job starts; the file is whole once FFmpeg
    // reads it back.
    const bool saved = test::eventually(
        [&] {
            std::error_code ec;
            return fs::file_size(made, ec) > 0 && !ec &&
                   test::run({"ffprobe", "-v", "error", made.string()}, test::RunOptions(test::ErrTo::Out)).out.empty();
        },
        60s, 200ms);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(saved) << test::read_text(dir / "out");

    // Early in the span the box is black and the rest white; late, all white.
    const test::Snapshot early = frame(made, 0.2), late = frame(made, 3.8);
    std::uint32_t black = 0, bl = 640, bt = 480, br = 0, bb = 0;
    for (std::uint32_t y = 0; y < 480; ++y)
        for (std::uint32_t x = 0; x < 640; ++x)
            if (near(early.at(x, y), BLACK_PX))
                ++black, bl = std::min(bl, x), bt = std::min(bt, y), br = std::max(br, x + 1), bb = std::max(bb, y + 1);
    ASSERT_GT(black, 1000u);
    EXPECT_EQ(black, (br - bl) * (bb - bt));  // one solid box
    EXPECT_TRUE(near(early.at(620, 460), WHITE_PX));
    EXPECT_EQ(late.count_unlike(0, 0, 640, 480, WHITE_PX, 40), 0u);
    EXPECT_TRUE(near(late.at((bl + br) / 2, (bt + bb) / 2), WHITE_PX));
}

}  // namespace
}  // namespace zk
