// The four audio editors as real windows under Xvfb through `zentaruko
// edit`: the automatic apply on sine and noise files, and FFmpeg's own
// meters reading back what they made.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>

#include "platform/io.hpp"
#include "tests/ui_audio_editors/audio_fixtures.hpp"
#include "tests/support/editor_windows.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The numbers after `key` in FFmpeg's report, in order.
std::vector<double> numbers_after(const std::string& report, const std::string& key) {
    std::vector<double> out;
    const std::regex pattern(key + R"(\s*(-?(?:inf|[0-9.]+)))");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), pattern); it != std::sregex_iterator(); ++it) {
        const std::string v = (*it)[1];
        out.push_back(v == "-inf" ? -INFINITY : std::stod(v));
    }
    return out;
}

// FFmpeg's report on the file through the audio filter.
std::string meter(const fs::path& file, const std::string& filter) {
    return test::run({"ffmpeg", "-hide_banner", "-nostats", "-i", file.string(), "-af", filter, "-f", "null", "-"},
                     test::RunOptions(test::ErrTo::Out))
        .out;
}

// The sound as interleaved stereo floats at 48 kHz.
std::vector<float> samples_of(const fs::path& file) {
    const test::RunResult r = test::run({"ffmpeg", "-v", "error", "-i", file.string(), "-ac", "2", "-ar", "48000",
                                         "-f", "f32le", "-"});
    std::vector<float> out(r.out.size() / 4);
    std::memcpy(out.data(), r.out.data(), out.size() * 4);
    return out;
}

float peak_of(const std::vector<float>& s, std::size_t from, std::size_t to) {
    float p = 0;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::abs(s[i]));
    return p;
}

class AudioEditorWindows : public test::EditorWindowTest {
protected:
    fs::path sound(const std::string& name, const std::string& source, const std::vector<std::string>& args = {}) {
        const fs::path path = dir / name;
        EXPECT_TRUE(test::lavfi_sound(path, source, args)) << source;
        return path;
    }
    void expect_snapshot(const std::string& name, std::uint32_t width) {
        auto shot = snapshot(name);
        ASSERT_TRUE(shot) << name;
        EXPECT_EQ(shot->width(), width);
    }
};

TEST_F(AudioEditorWindows, NormalizeBringsAQuietSineAndLoudNoiseToTheTargetUnderTheCeiling) {
    struct Case {
        const char* name;
        std::string source;
    };
    const Case cases[] = {
        {"quiet 'tone'.wav", "sine=frequency=440:duration=12,volume=-20dB"},
        {"loud noise.wav", "anoisesrc=a=0.7:duration=12"},
    };
    for (const Case& c : cases) {
        const fs::path input = sound(c.name, c.source, {"-ac", "2"});
        const fs::path made = dir / (input.stem().string() + " (normalized).wav");
        EXPECT_EQ(autoapply("normalize", input, "normalize.png"), "OK " + made.string() + "\n");
        const std::string report = meter(made, "ebur128=peak=true:framelog=verbose");
        const auto integrated = numbers_after(report, "I:");
        const auto peak = numbers_after(report, "Peak:");
        ASSERT_FALSE(integrated.empty()) << report;
        ASSERT_FALSE(peak.empty()) << report;
        EXPECT_NEAR(integrated.back(), -16.0, 0.5) << c.name;
        EXPECT_LE(peak.back(), -1.5) << c.name;
    }
    expect_snapshot("normalize.png", 600);
}

TEST_F(AudioEditorWindows, ChannelsKeepsAStereoLayoutAndEachSidesLevel) {
    const fs::path input = sound("two sides.m4a", test::sine_and_noise(8));
    const fs::path made = dir / "two sides (stereo).m4a";
    EXPECT_EQ(autoapply("channels", input, "channels.png"), "OK " + made.string() + "\n");
    const test::RunResult layout = test::run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                              "stream=channels,channel_layout", "-of", "csv=p=0", made.string()});
    EXPECT_EQ(layout.out, "2,stereo\n");
    const std::string filter = "astats=measure_overall=none:measure_perchannel=RMS_level";
    const auto before = numbers_after(meter(input, filter), "RMS level dB:");
    const auto after = numbers_after(meter(made, filter), "RMS level dB:");
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NEAR(after[0], before[0], 0.5);
    EXPECT_NEAR(after[1], before[1], 0.5);
    EXPECT_GT(after[0], after[1] + 3);  // the sine stays on the left, the quieter noise on the right
    expect_snapshot("channels.png", 600);
}

TEST_F(AudioEditorWindows, FadeStartsAndEndsInSilence) {
    const fs::path input = sound("noise.wav", "anoisesrc=a=0.5:duration=6", {"-ac", "2"});
    const fs::path made = dir / "noise (faded).wav";
    EXPECT_EQ(autoapply("fade", input, "fade.png"), "OK " + made.string() + "\n");
    const std::vector<float> s = samples_of(made);
    ASSERT_NEAR(double(s.size()), 6.0 * 48000 * 2, 2000);
    const std::size_t ms10 = 480 * 2;
    EXPECT_LT(peak_of(s, 0, ms10), 0.01f);                          // the first 10 ms
    EXPECT_LT(peak_of(s, s.size() - ms10, s.size()), 0.01f);       // the last 10 ms
    EXPECT_GT(peak_of(s, s.size() / 2, s.size() / 2 + ms10), 0.2f);  // the middle untouched
    expect_snapshot("fade.png", 600);
}

TEST_F(AudioEditorWindows, BitrateEncodesAtTheChosenRate) {
    const fs::path input = sound("song.mp3", "anoisesrc=a=0.3:duration=10:sample_rate=44100", {"-ac", "2", "-b:a", "320k"});
    const fs::path made = dir / "song (128 kbps).mp3";
    EXPECT_EQ(autoapply("bitrate", input, "bitrate.png"), "OK " + made.string() + "\n");
    const test::RunResult rate = test::run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                            "stream=bit_rate", "-of", "csv=p=0", made.string()});
    ASSERT_FALSE(rate.out.empty());
    EXPECT_NEAR(std::stod(rate.out) / 128000.0, 1.0, 0.05) << rate.out;
    expect_snapshot("bitrate.png", 600);
}

}  // namespace
}  // namespace zk
