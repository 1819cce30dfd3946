// The trim audio, visualizer and bleep editors as real windows under Xvfb
// through `zentaruko edit` in the automatic apply: the length of the trimmed
// file, the size and bar colour of the video, the beep's levels inside and
// outside its section.
#include <gtest/gtest.h>

#include <csignal>

#include <fmt/format.h>

#include "tests/support/editor_windows.hpp"
#include "tests/ui_audio_editors2/audio_support.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

std::string probe(const fs::path& file, const std::string& entries, const std::string& stream = "") {
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    if (!stream.empty()) argv.insert(argv.end(), {"-select_streams", stream});
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "csv=p=0", file.string()});
    const std::string out = test::run(argv).out;
    return out.substr(0, out.find('\n'));
}

// The RMS level in dB of the stretch from..to seconds.
double level_db(const fs::path& file, double from, double to) {
    const std::string report =
        test::run({"ffmpeg", "-hide_banner", "-nostats", "-i", file.string(), "-af",
                   "atrim=" + std::to_string(from) + ":" + std::to_string(to) + ",astats=measure_overall=RMS_level",
                   "-f", "null", "-"},
                  test::RunOptions(test::ErrTo::Out))
            .out;
    const auto at = report.rfind("RMS level dB:");
    return at == std::string::npos ? 0.0 : std::stod(report.substr(at + 13));
}

using AudioEditors2Windows = test::EditorWindowTest;

TEST_F(AudioEditors2Windows, TrimAudioKeepsTheWholeFileUntilAnEndMoves) {
    const fs::path input = test::ffmpeg_make(dir / "a \"quoted\" take.wav",
                                             {"-f", "lavfi", "-i", "sine=frequency=440:duration=6"});
    const fs::path made = dir / "a \"quoted\" take (trimmed).wav";
    EXPECT_EQ(autoapply("trim_audio", input, "trim.png"), "OK " + made.string() + "\n");
    EXPECT_NEAR(std::stod(probe(made, "format=duration")), 6.0, 0.01);
    const auto shot = snapshot("trim.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width(), 640u);
}

TEST_F(AudioEditors2Windows, VisualizerMakesAFullHdVideoWithOrangeBars) {
    const fs::path input = test::ffmpeg_make(dir / "song.m4a", {"-f", "lavfi", "-i", "sine=frequency=330:duration=3"});
    const fs::path made = dir / "song (visualizer).mp4";
    EXPECT_EQ(autoapply("visualizer", input, "visualizer.png"), "OK " + made.string() + "\n");
    EXPECT_EQ(probe(made, "stream=width,height", "v:0"), "1920,1080");
    EXPECT_NEAR(std::stod(probe(made, "format=duration")), 3.0, 0.1);
    // A frame 0.2 s before the end: the bars lit as far as the sound has
    // played are #F97316 in the middle of each (one every 16 px) on the
    // middle row, as closely as the video's colour coding keeps it; the last
    // bar is still dim, and between the bars it is black.
    const fs::path frame = dir / "late.png";
    test::run({"ffmpeg", "-v", "error", "-sseof", "-0.2", "-i", made.string(), "-frames:v", "1", frame.string()});
    const auto picture = test::Snapshot::read(frame);
    ASSERT_TRUE(picture);
    auto near = [](test::Snapshot::Rgba c, int r, int g, int b) {
        return std::abs(c.r - r) < 20 && std::abs(c.g - g) < 20 && std::abs(c.b - b) < 20;
    };
    std::size_t orange = 0, black = 0;
    for (std::uint32_t k = 0; k < 120; ++k) {
        orange += k < 100 && near(picture->at(16 * k + 8, 540), 0xF9, 0x73, 0x16);
        black += near(picture->at(16 * k + 1, 540), 0, 0, 0);
    }
    EXPECT_EQ(orange, 100u);
    EXPECT_EQ(black, 120u);
    EXPECT_TRUE(near(picture->at(16 * 119 + 8, 540), 0x4B, 0x22, 0x07));
    const auto shot = snapshot("visualizer.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width(), 620u);
}

TEST_F(AudioEditors2Windows, BleepPutsTheToneInItsSectionOnly) {
    const fs::path input = test::ffmpeg_make(dir / "quiet.wav", {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo:d=3"});
    const fs::path made = dir / "quiet (bleeped).wav";
    EXPECT_EQ(autoapply("bleep", input, "bleep.png"), "OK " + made.string() + "\n");
    // The automatic apply marks 0.6 to 1.0 s.
    EXPECT_GT(level_db(made, 0.63, 0.97), -20.0);
    EXPECT_LT(level_db(made, 0.0, 0.57), -90.0);
    EXPECT_LT(level_db(made, 1.03, 3.0), -90.0);
    EXPECT_NEAR(std::stod(probe(made, "format=duration")), 3.0, 0.01);
    const auto shot = snapshot("bleep.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width(), 640u);
}

// A first start without the list of FFmpeg's abilities: the window shows
// before the list is read, and "Shorten pauses" appears once it is, without
// the pointer moving. The list waits for the test's word (an FFmpeg that
// holds its listings until a file is there), given once the window has
// drawn its waveform and its first moments are over, when nothing else
// would draw it again.
TEST_F(AudioEditors2Windows, TheShortenSwitchAppearsByItselfWhenDetectionEnds) {
    using namespace std::chrono_literals;
    const fs::path input = test::ffmpeg_make(dir / "first take.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2"});
    const auto real = find_in_path("ffmpeg");
    ASSERT_TRUE(real);
    const fs::path bin = dir / "slow tools", go = dir / "go", state = dir / "fresh state";
    fs::create_directories(bin);
    fs::create_directories(state);
    test::write_text(bin / "ffmpeg", "#!/bin/sh\ncase \" $* \" in *' -filters '*|*' -encoders '*)\n"
                                     "  while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done;;\nesac\n"
                                     "exec '" + real->string() + "' \"$@\"\n");
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    const pid_t pid = session_->start({ZK_BINARY_DIR "/bin/zentaruko", "edit", "trim_audio", input.string()},
                                      {{"PATH", path}, {"XDG_STATE_HOME", state.string()}, {"SDL_AUDIODRIVER", "dummy"}},
                                      dir / "out");
    ASSERT_GT(pid, 0);
    const std::string title = "Trim Audio";
    ASSERT_TRUE(test::eventually([&] { return session_->windows_named(title) >= 1; }, 60s)) << test::read_text(dir / "out");
    const auto [wx, wy] = session_->window_origin(title);
    ASSERT_GE(wx, 0);
    const auto capture = [&] {
        const fs::path file = dir / "window.png";
        session_->tool({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                        "640x480", "-i", fmt::format("{}+{},{}", session_->display(), wx, wy), "-frames:v", "1",
                        file.string()});
        return test::Snapshot::read(file);
    };
    // The waveform: accent pixels in the middle of its box.
    const auto waveform_drawn = [&](const test::Snapshot& s) {
        return s.count_unlike(40, 130, 600, 170, s.at(320, 100)) > 1000;
    };
    // The switch's label, right of where the play button sits without it.
    const auto shorten_shown = [&](const test::Snapshot& s) {
        return s.count_unlike(180, 315, 280, 337, s.at(630, 327)) > 40;
    };
    std::optional<test::Snapshot> shot;
    ASSERT_TRUE(test::eventually([&] { return (shot = capture()) && waveform_drawn(*shot); }, 60s));
    // Its first moments over, the window draws only when something comes.
    const fs::path log = state / "zentaruko" / "zentaruko.log";
    ASSERT_TRUE(test::eventually(
        [&] { return test::read_text(log).find("window no longer kept on top") != std::string::npos; }, 60s))
        << test::read_text(log);
    shot = capture();
    ASSERT_TRUE(shot);
    EXPECT_FALSE(shorten_shown(*shot));
    test::write_text(go, "");
    EXPECT_TRUE(test::eventually([&] { return (shot = capture()) && shorten_shown(*shot); }, 60s));
    ::kill(pid, SIGTERM);
    EXPECT_GE(test::wait_or_kill(pid, std::chrono::steady_clock::now() + 30s), 0);
}

}  // namespace
}  // namespace zk
