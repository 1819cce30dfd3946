// The video editors as real windows under Xvfb through `zentaruko edit`:
// the automatic apply on FFmpeg clips with and without sound, the results
// read back by ffprobe, the status of files that cannot be edited, and a
// drag on the trim filmstrip with xdotool.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <thread>

#include "tests/support/media_clips.hpp"
#include "tests/support/x_session.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ZK_BINARY_DIR is a string literal supplied by the build, so it joins with the path after it at
// compile time.
const std::string PROGRAM = ZK_BINARY_DIR "/bin/zentaruko";

class VideoEditorWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One X session serves the whole suite. It is created only when Xvfb is installed, so a
        // null session_ later means "skip", while a session that exists but is not ok means
        // "fail".
        if (test::XSession::xvfb_installed()) session_ = std::make_unique<test::XSession>();
    }
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override {
        if (!session_) GTEST_SKIP() << test::XSession::missing_reason();
        ASSERT_TRUE(session_->ok()) << "Xvfb is not started";
        // The clips and the checks both rely on these tools, so a machine with Xvfb but without
        // them fails here instead of skipping.
        ASSERT_TRUE(find_in_path("ffmpeg") && find_in_path("ffprobe"));
    }
    // A 640 x 360 clip at 25 frames a second, with a sine tone or silent.
    fs::path clip(const std::string& name, double seconds, bool sound) {
        // An empty path is the failure value of both branches, so callers must check it before
        // passing the clip on.
        if (sound) return test::make_test_clip(dir / name, "640x360", "25", seconds).value_or(fs::path());
        // testsrc2 is the only input, so the file gets a video stream and no audio stream at all,
        // rather than an audio stream of silence.
        const test::RunResult r = test::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                             fmt::format("testsrc2=s=640x360:r=25:d={}", seconds), "-c:v", "libx264",
                                             "-preset", "ultrafast", "-pix_fmt", "yuv420p", (dir / name).string()});
        return fs::exists(dir / name) ? dir / name : fs::path();
    }
    // The automatic apply: the report's status, the exit code checked.
    std::string autoapply(const std::string& tool, const fs::path& file, int code_wanted = 0,
                          const std::string& snapshot = "") {
        // The counter gives each call within a test its own report name, so the report of an
        // earlier run can never be taken for this one.
        const fs::path report = dir / ("report-" + std::to_string(++runs_));
        std::map<std::string, std::string> env{{"ZENTARUKO_AUTOAPPLY", report.string()}};
        if (!snapshot.empty()) env["ZENTARUKO_SNAPSHOT"] = (dir / snapshot).string();
        const int code = session_->run({PROGRAM, "edit", tool, file.string()}, env, 150s, dir / "out");
        // A run that wrote no report yields an empty string, which then fails the caller's
        // comparison instead of the read.
        const std::string line = fs::exists(report) ? test::read_text(report) : "";
        EXPECT_EQ(code, code_wanted) << tool << " " << line << test::read_text(dir / "out");
        // Keeps only what follows the last tab: a report ending in a tab and "OK /d/a.mp4" gives
        // "OK /d/a.mp4" with its line break, which is why ok() adds one. Without a tab the whole
        // text is returned.
        const auto tab = line.rfind('\t');
        return tab == std::string::npos ? line : line.substr(tab + 1);
    }
    static std::string ok(const fs::path& made) { return "OK " + made.string() + "\n"; }
    // ffprobe's value of one entry ("stream=height", "format=duration") of
    // the selected streams, one line each.
    static std::string probed(const fs::path& file, const std::string& entry, const std::string& streams = "") {
        std::vector<std::string> argv{"ffprobe", "-v", "error"};
        // The selection is left out when streams is empty, so that ffprobe reports on every stream
        // of the file.
        if (!streams.empty()) argv.insert(argv.end(), {"-select_streams", streams});
        // csv=p=0 drops the section name from each line, leaving bare values such as "320,180".
        argv.insert(argv.end(), {"-show_entries", entry, "-of", "csv=p=0", file.string()});
        return test::run(argv).out;
    }
    // stod ignores the line break after the number but throws when ffprobe printed none, so a
    // missing file or one without video ends the test here with an exception.
    static double video_seconds(const fs::path& file) { return std::stod(probed(file, "stream=duration", "v:0")); }

    static std::unique_ptr<test::XSession> session_;
    test::TempDir temp_{"video-editors"};
    // Initialised from temp_, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    fs::path dir = temp_.path();
    int runs_ = 0;
};
std::unique_ptr<test::XSession> VideoEditorWindows::session_;

class WithAndWithoutSound : public VideoEditorWindows, public ::testing::WithParamInterface<bool> {
protected:
    bool sound() const { return GetParam(); }
    fs::path input() {
        const fs::path made = clip(sound() ? "clip with sound.mp4" : "silent clip.mp4", 4.0, sound());
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_FALSE(made.empty());
        return made;
    }
    // Must match the file names in input() without their extension, since the tests build the
    // expected output names from it.
    std::string stem() const { return sound() ? "clip with sound" : "silent clip"; }
};

TEST_P(WithAndWithoutSound, TrimKeepsTheWholeClipToTheFrame) {
    const fs::path in = input();
    const fs::path made = dir / (stem() + " (trimmed).mp4");
    // Only the run with sound asks for a snapshot; the empty name leaves ZENTARUKO_SNAPSHOT out of
    // the variables passed for the silent one.
    EXPECT_EQ(autoapply("trim_video", in, 0, sound() ? "trim.png" : ""), ok(made));
    // One frame at 25 frames a second lasts 0.04 s; the extra millisecond absorbs rounding in the
    // printed durations.
    EXPECT_NEAR(video_seconds(made), video_seconds(in), 0.04 + 1e-3);
    // The audio query prints nothing exactly when there is no audio stream, so this catches sound
    // that is lost as well as sound that is added.
    EXPECT_EQ(probed(made, "stream=codec_type", "a").empty(), !sound());
}

TEST_P(WithAndWithoutSound, SpeedTwiceHalvesTheDuration) {
    const fs::path in = input();
    const fs::path made = dir / (stem() + " (2x).mp4");
    EXPECT_EQ(autoapply("speed", in, 0, sound() ? "speed.png" : ""), ok(made));
    // The 4 s clip should come out at about 2 s; the tolerance of 0.1 s equals two and a half
    // frames of the input.
    EXPECT_NEAR(video_seconds(made), video_seconds(in) / 2, 0.1);
}

TEST_P(WithAndWithoutSound, SplitPartsAddUpToTheClip) {
    const fs::path in = input();
    // This tool reports a folder rather than a file.
    EXPECT_EQ(autoapply("split", in, 0, sound() ? "split.png" : ""), ok(dir / (stem() + " (clips)")));
    double total = 0;
    int parts = 0;
    // Every entry of the folder is probed and counted, so a leftover file that is not a video
    // would make video_seconds throw.
    for (const auto& entry : fs::directory_iterator(dir / (stem() + " (clips)"))) total += video_seconds(entry), ++parts;
    EXPECT_EQ(parts, 2);
    EXPECT_NEAR(total, video_seconds(in), 0.1);
}

TEST_P(WithAndWithoutSound, ResizeHalvesTheHeightToEvenSides) {
    const fs::path in = input();
    const fs::path made = dir / (stem() + " (resized).mp4");
    EXPECT_EQ(autoapply("resize_video", in, 0, sound() ? "resize_video.png" : ""), ok(made));
    // Half of 640 x 360; both sides are already even after halving, so no rounding shows in the
    // result.
    EXPECT_EQ(probed(made, "stream=width,height", "v:0"), "320,180\n");
}

TEST_P(WithAndWithoutSound, MuteLeavesNoSoundAndNeedsSoundToStart) {
    const fs::path in = input();
    const fs::path made = dir / (stem() + " (no sound).mp4");
    if (sound()) {
        EXPECT_EQ(autoapply("mute", in, 0, "mute.png"), ok(made));
        // No streams are selected here, so the single line "video" proves that nothing else is
        // left in the file.
        EXPECT_EQ(probed(made, "stream=codec_type"), "video\n");
    } else {
        // A silent clip gives the editor nothing to mute: it must exit with 1 and leave no output
        // behind.
        EXPECT_EQ(autoapply("mute", in, 1), "NOT READY\n");
        EXPECT_FALSE(fs::exists(made));
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, WithAndWithoutSound, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithSound" : "Silent"; });

// A file with no picture and one FFmpeg cannot read: the status instead of
// the video, Apply never enabled, and the log says why.
TEST_F(VideoEditorWindows, FilesThatCannotBeEditedSayWhyAndStayDisabled) {
    const auto sound_only = test::make_test_clip(dir / "tone.m4a", "", "", 2.0, false);
    ASSERT_TRUE(sound_only);
    const fs::path broken = dir / "broken.mp4";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // editor opens the file.
    std::ofstream(broken) << "not a video";
    std::vector<std::pair<fs::path, pid_t>> runs;
    // Both editors are started before either is waited for, so they run side by side; naming each
    // report after its input keeps the two apart.
    for (const auto& [file, tool] : {std::pair{*sound_only, "trim_video"}, std::pair{broken, "resize_video"}}) {
        const fs::path report = dir / (file.filename().string() + ".report");
        runs.emplace_back(report, session_->start({PROGRAM, "edit", tool, file.string()},
                                                  {{"ZENTARUKO_AUTOAPPLY", report.string()}}, dir / "out"));
    }
    for (const auto& [report, pid] : runs) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A process ended by a signal has an exit status of 0 here, and so does a failed waitpid,
        // as status starts at 0. Neither can pass for the expected 1.
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(test::read_text(report).find("NOT READY"), std::string::npos);
    }
    // Read only after both processes have ended. The log belongs to the session shared by the
    // suite, so the checks search for lines with this test's own paths instead of comparing the
    // whole text.
    const std::string log = test::read_text(session_->state_folder() / "zentaruko.log");
    EXPECT_NE(log.find(fmt::format("problem: trim_video: {} has no video stream", sound_only->string())),
              std::string::npos)
        << log;
    // The match stops after the colon, leaving the wording of the reason open.
    EXPECT_NE(log.find(fmt::format("problem: resize_video: cannot open {}: ", broken.string())), std::string::npos)
        << log;
}

// xdotool drags the end handle of the trim filmstrip to the left: the shown
// frame follows the handle, and Apply keeps the shorter stretch. Relative
// moves, as the picture editors' drag test explains.
TEST_F(VideoEditorWindows, AnXdotoolDragOnTheTrimFilmstripCutsTheEnd) {
    const fs::path in = clip("long clip.mp4", 10.0, true);
    ASSERT_FALSE(in.empty());
    const std::string title = "Trim Video";
    // ZENTARUKO_AUTOAPPLY is not passed here, as the test itself drags the handle and clicks
    // Apply.
    const pid_t pid = session_->start({PROGRAM, "edit", "trim_video", in.string()}, {}, dir / "out");
    ASSERT_TRUE(test::eventually([&] { return session_->windows_named(title) >= 1; }, 30s));
    std::this_thread::sleep_for(3s);  // the probe, the first frame and the thumbnails
    const std::string id = session_->window_id(title);
    const test::RunResult geometry = session_->tool({"xdotool", "getwindowgeometry", "--shell", id});
    const auto value = [&](const std::string& key) {
        // xdotool prints KEY=value lines with WINDOW first, so the leading line break pins the key
        // to the start of a line. For "X", skipping key.size() + 2 = 3 characters lands on the
        // number after "\nX=". A missing key gives -1.
        const auto at = geometry.out.find("\n" + key + "=");
        return at == std::string::npos ? -1 : std::stoi(geometry.out.substr(at + key.size() + 2));
    };
    const int wx = value("X"), wy = value("Y");
    ASSERT_GE(wx, 0) << geometry.out;
    // Grabs the screen from the window's top left corner, so a pixel position in the picture is
    // also a position within the window and can go straight to xdotool.
    const auto capture = [&](const std::string& name) {
        const fs::path file = dir / name;
        session_->tool({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "620x760", "-i",
                        fmt::format("{}+{},{}", session_->display(), wx, wy), "-frames:v", "1", file.string()});
        return test::Snapshot::read(file);
    };
    auto before = capture("before.png");
    ASSERT_TRUE(before);
    // The end handle: the accent pixels at the right of the strip, below the
    // header and above the footer.
    int hx = 0, top = 760, bottom = 0;
    for (std::uint32_t y = 50; y < 690; ++y)
        for (std::uint32_t x = 560; x < 620; ++x) {
            const auto c = before->at(x, y);
            if (c.r > 200 && c.g > 100 && c.g < 200 && c.b < 80)
                hx = std::max(hx, int(x)), top = std::min(top, int(y)), bottom = std::max(bottom, int(y));
        }
    ASSERT_GT(bottom, top + 30) << "no filmstrip handle on screen";
    const int hy = (top + bottom) / 2;
    // hx is the rightmost accent pixel, so 6 to its left lands on the handle itself and not on its
    // edge.
    session_->tool({"xdotool", "mousemove", "--window", id, std::to_string(hx - 6), std::to_string(hy)});
    std::this_thread::sleep_for(200ms);
    session_->tool({"xdotool", "mousedown", "1"});
    std::this_thread::sleep_for(150ms);
    // Ten steps of 25 pixels move the handle 250 to the left, with pauses so that the window sees
    // a drag and not one jump. The "--" stops xdotool from reading -25 as an option.
    for (int i = 0; i < 10; ++i) {
        session_->tool({"xdotool", "mousemove_relative", "--", "-25", "0"});
        std::this_thread::sleep_for(100ms);
    }
    session_->tool({"xdotool", "mouseup", "1"});
    std::this_thread::sleep_for(1500ms);  // the frame at the new end
    auto after = capture("after.png");
    ASSERT_TRUE(after);
    EXPECT_GT(before->count_different(*after, 40, 80, 580, 300), 2000u) << "the shown frame did not change";
    // The playhead's white line moved off the strip's left end.
    session_->click_in(title, 576, 729);  // Apply
    const fs::path made = dir / "long clip (trimmed).mp4";
    // The file appears before it is complete, so its existence alone is not enough: the wait goes
    // on until ffprobe can read a duration from it.
    const bool saved = test::eventually([&] { return fs::exists(made) && !probed(made, "format=duration").empty(); },
                                        60s, 200ms);
    std::this_thread::sleep_for(500ms);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // Asserted only after the editor has been stopped and waited for, because a failing ASSERT
    // leaves the test at once and would leave the process running.
    ASSERT_TRUE(saved) << test::read_text(dir / "out");
    const double kept = video_seconds(made);
    // If the strip were as wide as the 620-pixel capture, 250 pixels would cut about 4 of the 10
    // seconds and keep 6. The limits are wide because the strip's real width is not measured.
    EXPECT_GT(kept, 2.0);
    EXPECT_LT(kept, 8.5);
}

}  // namespace
}  // namespace zk
