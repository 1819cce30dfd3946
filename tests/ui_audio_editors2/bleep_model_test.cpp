// The bleep editor's model: the beep put into the preview's samples (only
// inside the sections, a clean tone however late in a long file), its
// readiness, its automatic-apply section, reset and the job it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "tests/ui_audio_editors2/audio_support.hpp"
#include "ui/editor/bleep/bleep_model.hpp"

namespace zk {
namespace {

TEST(BleepFilter, FramesInsideASectionBecomeTheToneUpToTheEndExclusive) {
    // 100 frames a second from 0: frame n is at n / 100 s.
    std::vector<float> block(2 * 100, 1.0f);
    const std::vector<Span> sections{{0.2, 0.3}, {0.3, 0.4}, {0.6, 0.8}, {0.7, 0.75}};
    apply_bleeps(block, 0.0, 100, sections);
    for (int n = 0; n < 100; ++n) {
        const double t = n / 100.0;
        const bool inside = (n >= 20 && n < 40) || (n >= 60 && n < 80);
        // Overlapping sections replace the frame once; touching ones leave no gap.
        const float want = inside ? bleep_tone(t) : 1.0f;
        EXPECT_EQ(block[2 * n], want) << n;
        EXPECT_EQ(block[2 * n + 1], want) << n;
    }
    EXPECT_FLOAT_EQ(bleep_tone(0.00025), 0.3f);
    EXPECT_FLOAT_EQ(bleep_tone(0.00075), -0.3f);
}

// The player hands over its block alone: the samples after it are not the
// filter's, even inside a section.
TEST(BleepFilter, OnlyTheBlockGiven) {
    std::vector<float> buffer(2 * 3, 1.0f);
    apply_bleeps(std::span<float>(buffer).first(2 * 2), 0.0, 100, std::vector<Span>{{0.0, 1.0}});
    EXPECT_EQ(buffer[2], bleep_tone(0.01));
    EXPECT_EQ(buffer[4], 1.0f);
    EXPECT_EQ(buffer[5], 1.0f);
}

TEST(BleepFilter, TheToneIsCleanAtTwentyFiveMinutes) {
    // A second of the preview's samples 25 minutes in, at the device's rate.
    std::vector<float> block(2 * 48000, 0.0f);
    bleep_sample_filter({{1499.0, 1501.0}})(block, 1500.0, 48000);
    std::vector<float> left(48000);
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = block[2 * i];
    EXPECT_GT(test::energy_share_at(left, 1000, 48000), 0.999);
}

class BleepFiles : public test::TempDirTest {
protected:
    void SetUp() override { host.config->format = DeviceSampleFormat::F32; }
    ToolInventory tools = test::ffmpeg_tools();
    test::FakeAudioHost host;
    test::ModelContext models;
};

// Played through the preview's own player from a 30 minute file: the
// filter gets each chunk's time as the player counts it.
TEST_F(BleepFiles, WithBleepsTwentyFiveMinutesIntoAHalfHourFile) {
    const auto file = test::ffmpeg_make(dir / "half hour.wav",
                                        {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono:d=1800", "-c:a", "pcm_s16le"});
    auto player = AudioPlayer::start(host, tools, file, 1500.0, 1500.5, bleep_sample_filter({{1499.0, 1501.0}}));
    ASSERT_TRUE(player);
    const std::vector<float> played = test::drain(host, [&] { return player->finished(); });
    EXPECT_EQ(player->played_frames(), 24000u);
    // The file is silent, so everything else played is the tone. The device
    // gets stretches of silence while the decoder lags (a busy machine): the
    // tone is what is left without those runs of exact zeros, and it must
    // fill most of the half second played.
    std::vector<float> tone, run;
    const auto end_run = [&] {
        if (run.size() < 8) tone.insert(tone.end(), run.begin(), run.end());
        run.clear();
    };
    for (std::size_t i = 0; i < played.size(); i += 2) {
        const float v = played[i];
        if (v == 0.0f) {
            run.push_back(v);
            continue;
        }
        end_run();
        tone.push_back(v);
    }
    ASSERT_GT(tone.size(), 21600u);
    EXPECT_GT(test::energy_share_at(tone, 1000, 48000), 0.99);
}

TEST_F(BleepFiles, ReadinessAutomaticSectionResetAndJob) {
    const auto file = test::ffmpeg_make(dir / "it's a \"take\".wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2"});
    BleepModel model(file, tools, &host);
    EXPECT_FALSE(model.ready());
    test::wait_for(model.preview());
    ASSERT_EQ(model.preview().status().status, AudioStatus::None);
    EXPECT_FALSE(model.ready());  // nothing marked yet
    model.autoapply_prepare();
    EXPECT_EQ(model.sections(), (std::vector<Span>{{0.6, 1.0}}));
    model.track().sections.push_back({1.2, 1.5});
    model.autoapply_prepare();
    EXPECT_EQ(model.sections().size(), 2u);
    ASSERT_TRUE(model.ready());
    const BuiltJob job = model.build_job(models.context());
    const auto* bleep = test::job_record<AudioBleep>(job);
    ASSERT_TRUE(bleep);
    EXPECT_EQ(bleep->at, (std::vector<Span>{{0.6, 1.0}, {1.2, 1.5}}));
    EXPECT_EQ(dynamic_cast<const EditJob&>(**job).inputs(), std::vector<std::filesystem::path>{file});

    model.preview().seek_from_pointer(50, 0, 100);
    model.track().selected = 1;
    model.reset();
    EXPECT_TRUE(model.sections().empty());
    EXPECT_EQ(model.selected(), std::nullopt);
    EXPECT_DOUBLE_EQ(model.preview().position(), 1.0);
    EXPECT_FALSE(model.ready());
}

TEST_F(BleepFiles, TheTwoPreviewsTakeTurns) {
    const auto file = test::ffmpeg_make(dir / "tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2"});
    BleepModel model(file, tools, &host);
    test::wait_for(model.preview());
    // Near the end a preview starts from the beginning.
    model.preview().seek_from_pointer(99.9f, 0, 100);
    model.toggle_playback(BleepPlayback::Original);
    EXPECT_EQ(model.playback(), BleepPlayback::Original);
    EXPECT_DOUBLE_EQ(model.preview().position(), 0.0);
    model.toggle_playback(BleepPlayback::WithBleeps);
    EXPECT_EQ(model.playback(), BleepPlayback::WithBleeps);
    model.toggle_playback(BleepPlayback::WithBleeps);
    EXPECT_EQ(model.playback(), BleepPlayback::None);
    // Played to its end, the preview is no longer playing.
    model.toggle_playback(BleepPlayback::Original);
    test::drain(host, [&] {
        model.preview().poll_audio_preview();
        return model.playback() == BleepPlayback::None;
    });
    EXPECT_EQ(model.playback(), BleepPlayback::None);
}

// On a silent file with the whole of it marked: the original stays
// silent, the preview with bleeps is the tone.
TEST_F(BleepFiles, OnlyThePreviewWithBleepsBleeps) {
    const auto file = test::ffmpeg_make(dir / "quiet.wav",
                                        {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono:d=1", "-c:a", "pcm_s16le"});
    BleepModel model(file, tools, &host);
    test::wait_for(model.preview());
    ASSERT_EQ(model.preview().status().status, AudioStatus::None);
    model.track().sections.push_back({0.0, 1.0});
    auto loudest = [&](BleepPlayback which) {
        model.toggle_playback(which);
        const std::vector<float> played = test::drain(host, [&] {
            model.preview().poll_audio_preview();
            return model.playback() == BleepPlayback::None;
        });
        float most = 0;
        for (const float v : played) most = std::max(most, std::abs(v));
        return most;
    };
    EXPECT_EQ(loudest(BleepPlayback::Original), 0.0f);
    EXPECT_GT(loudest(BleepPlayback::WithBleeps), 0.2f);
}

TEST_F(BleepFiles, NothingToBleepInAFileWithoutSound) {
    const auto file = test::ffmpeg_make(dir / "picture.mp4", {"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1", "-c:v", "libx264",
                                                            "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    BleepModel model(file, tools, &host);
    test::wait_for(model.preview());
    EXPECT_EQ(model.preview().status().status, AudioStatus::NoSound);
    model.autoapply_prepare();
    EXPECT_FALSE(model.ready());
}

}  // namespace
}  // namespace zk
