// The trim audio, visualizer and bleep editors as real windows under Xvfb
// through `zentaruko edit` in the automatic apply: the length of the trimmed
// file, the size and bar colour of the video, the beep's levels inside and
// outside its section.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zk
