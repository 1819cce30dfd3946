// The channels editor's model: the output rows and their waveforms, the
// previews each row and the output button start, every change stopping
// them, reset and the job.
#include <gtest/gtest.h>

#include "tests/ui_audio_editors/audio_fixtures.hpp"
#include "ui/editor/audio/channels_model.hpp"

namespace zk {
namespace {

using nlohmann::json;
using test::wait_loaded;

TEST(ChannelRows, StereoIsLAndRMonoIsM) {
    EXPECT_EQ(channel_rows(true),
              (std::vector<ChannelRow>{{'L', ChannelPick::Left, 2}, {'R', ChannelPick::Right, 3}}));
    EXPECT_EQ(channel_rows(false), (std::vector<ChannelRow>{{'M', ChannelPick::Both, 2}}));
}

TEST(ChannelRows, TheRowsWaveformsOverTheBinsBothSidesHave) {
    const std::vector<std::pair<float, float>> left{{-0.5f, 0.5f}, {-0.2f, 0.4f}};
    const std::vector<std::pair<float, float>> right{{-0.1f, 0.3f}};
    const ChannelMix scaled{2.0f, 0.5f, true};
    EXPECT_EQ(channel_row_peaks(left, right, scaled, channel_rows(true)[0]), (std::vector<PeakPair>{{-1.0f, 1.0f}}));
    EXPECT_EQ(channel_row_peaks(left, right, scaled, channel_rows(true)[1]),
              (std::vector<PeakPair>{{-0.05f, 0.15f}}));
    const ChannelMix mono{2.0f, 0.5f, false};
    EXPECT_EQ(channel_row_peaks(left, right, mono, channel_rows(false)[0]),
              (std::vector<PeakPair>{{(-1.0f - 0.05f) / 2, (1.0f + 0.15f) / 2}}));
    const ChannelMix silenced{0.0f, 1.0f, true};
    EXPECT_EQ(channel_row_peaks(left, right, silenced, channel_rows(true)[0]), (std::vector<PeakPair>{{0.0f, 0.0f}}));
}

TEST(ChannelRows, VolumesReadInWholePercent) {
    EXPECT_EQ(volume_text(0.0f), "0%");
    EXPECT_EQ(volume_text(1.0f), "100%");
    EXPECT_EQ(volume_text(0.004f), "0%");
    EXPECT_EQ(volume_text(1.996f), "200%");
}

class ChannelsModelTest : public test::AudioEditorTest {};

TEST_F(ChannelsModelTest, RowsShowEachSideOfAStereoFileAndNothingForAMonoOne) {
    ChannelsModel m(sound("two.wav", test::sine_and_noise(4)), tools, &host);
    // Before the waveform is read the rows are empty.
    EXPECT_TRUE(m.row_peaks(m.rows()[0]).empty());
    wait_loaded(m.preview());
    ASSERT_TRUE(m.ready());
    const auto l = m.row_peaks(m.rows()[0]), r = m.row_peaks(m.rows()[1]);
    ASSERT_NEAR(double(l.size()), 400.0, 2.0);
    // The sine at 1/8 of full scale on the left, the quieter noise on the right.
    EXPECT_NEAR(l[200].high, 0.125f, 0.01f);
    EXPECT_LT(r[200].high, 0.1f);
    m.set_left(0);
    for (const PeakPair& p : m.row_peaks(m.rows()[0])) EXPECT_EQ(p, (PeakPair{0, 0}));

    ChannelsModel one(sound("one.wav", "sine=frequency=440:duration=2"), tools, &host);
    wait_loaded(one.preview());
    EXPECT_TRUE(one.ready());
    EXPECT_TRUE(one.row_peaks(one.rows()[0]).empty());
}

TEST_F(ChannelsModelTest, EachButtonPlaysInItsModeAndEveryChangeStopsIt) {
    ChannelsModel m(sound("two.wav", test::sine_and_noise(4)), tools, &host);
    wait_loaded(m.preview());
    const std::vector<ChannelRow> rows = m.rows();
    m.press_row(rows[1]);
    ASSERT_TRUE(m.playing_mode(3)) << "the fake device did not start";
    m.press_row(rows[0]);  // another row takes over
    EXPECT_TRUE(m.playing_mode(2));
    m.set_right(1.5f);
    EXPECT_EQ(m.preview().playback_mode(), 0u);

    m.press_output();
    EXPECT_TRUE(m.playing_mode(CHANNELS_OUTPUT_MODE));
    m.set_left(m.mix().left);  // no change: no stop
    EXPECT_TRUE(m.playing_mode(CHANNELS_OUTPUT_MODE));
    m.set_left(0.5f);
    EXPECT_EQ(m.preview().playback_mode(), 0u);

    m.press_output();
    m.set_stereo(false);
    EXPECT_EQ(m.preview().playback_mode(), 0u);
    EXPECT_EQ(m.rows().size(), 1u);
    // The button stops what it started.
    m.press_output();
    m.press_output();
    EXPECT_EQ(m.preview().playback_mode(), 0u);
    // Volumes stay within 0 .. 2.
    m.set_left(3.0f);
    EXPECT_EQ(m.mix().left, 2.0f);
}

TEST_F(ChannelsModelTest, ResetAndTheJob) {
    ChannelsModel m(sound("two.wav", test::sine_and_noise(2)), tools, &host);
    wait_loaded(m.preview());
    m.set_stereo(false);
    m.set_left(0.25f);
    m.set_right(1.75f);
    EXPECT_EQ(test::job_json(m.build_job(ctx.context())),
              (json{{"edit", "audio_channels"}, {"mono", true}, {"left", 0.25f}, {"right", 1.75f}}));
    m.preview().set_position(1.0);
    m.press_output();
    m.reset();
    EXPECT_EQ(m.preview().playback_mode(), 0u);
    EXPECT_EQ(m.preview().position(), 0.0);
    EXPECT_EQ(test::job_json(m.build_job(ctx.context())),
              (json{{"edit", "audio_channels"}, {"mono", false}, {"left", 1.0f}, {"right", 1.0f}}));
}

TEST_F(ChannelsModelTest, AFileWithoutSoundIsNotReady) {
    ChannelsModel m(sound("picture.mp4", "testsrc2=s=160x120:r=10:d=2", {"-c:v", "libx264", "-preset", "ultrafast"}),
                    tools, &host);
    wait_loaded(m.preview());
    EXPECT_EQ(m.preview().status().status, AudioStatus::NoSound);
    EXPECT_FALSE(m.ready());
}

}  // namespace
}  // namespace zk
