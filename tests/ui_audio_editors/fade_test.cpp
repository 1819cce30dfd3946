// The fade editor's model: the sliders' end, their steps, the faded
// waveform, playback stopped by a change, readiness, reset and the job.
#include <gtest/gtest.h>

#include "tests/ui_audio_editors/audio_fixtures.hpp"
#include "ui/editor/audio/fade_model.hpp"

namespace zk {
namespace {

using nlohmann::json;
using test::wait_loaded;

class FadeModelTest : public test::AudioEditorTest {
protected:
    FadeModel loaded(const std::string& name, double seconds) {
        FadeModel m(sound(name, "sine=frequency=440:duration=" + std::to_string(seconds), {"-ac", "2"}), tools, &host);
        wait_loaded(m.preview());
        return m;
    }
};

TEST_F(FadeModelTest, TheFadedWaveformOfATenSecondFile) {
    FadeModel m = loaded("ten.wav", 10);
    EXPECT_FALSE(m.ready());
    m.set_fade_in(2);
    EXPECT_TRUE(m.ready());  // one fade is enough
    m.set_fade_out(3);
    EXPECT_TRUE(m.ready());
    const std::vector<PeakPair> flat(1000, PeakPair{-1, 1});
    const std::vector<PeakPair> faded = m.faded_peaks(flat);
    ASSERT_EQ(faded.size(), 1000u);
    EXPECT_EQ(faded[0], (PeakPair{0, 0}));
    EXPECT_FLOAT_EQ(faded[100].high, 0.5f);   // 1 s: half way in
    EXPECT_EQ(faded[200], (PeakPair{-1, 1}));   // 2 s to 7 s untouched
    EXPECT_EQ(faded[700], (PeakPair{-1, 1}));
    EXPECT_FLOAT_EQ(faded[850].low, -0.5f);   // 8.5 s: half way out
    EXPECT_NEAR(faded[999].high, 0.0033f, 1e-4f);
    EXPECT_EQ(test::job_json(m.build_job(ctx.context())),
              (json{{"edit", "audio_fade"}, {"fade_in", 2.0}, {"fade_out", 3.0}}));
    m.set_fade_in(0);
    EXPECT_TRUE(m.ready());  // the fade out alone
}

TEST_F(FadeModelTest, TheSlidersEndAtTheDurationOrThirtySecondsOnTenthSteps) {
    FadeModel twelve = loaded("twelve.wav", 12);
    EXPECT_DOUBLE_EQ(twelve.longest(), 12.0);
    twelve.set_fade_in(40);
    EXPECT_DOUBLE_EQ(twelve.fade_in(), 12.0);
    twelve.set_fade_out(1.26);
    EXPECT_DOUBLE_EQ(twelve.fade_out(), 1.3);
    twelve.set_fade_out(-2);
    EXPECT_EQ(twelve.fade_out(), 0.0);
    EXPECT_EQ(seconds_text(1.5), "1.5 s");
    // Off the grid, the slider's end itself is still reachable.
    FadeModel odd = loaded("odd.wav", 2.04);
    ASSERT_NEAR(odd.longest(), 2.04, 1e-6);
    odd.set_fade_out(odd.longest());
    EXPECT_DOUBLE_EQ(odd.fade_out(), odd.longest());

    FadeModel m(sound("long.mp3", "sine=frequency=440:duration=300:sample_rate=8000", {"-b:a", "16k"}), tools, &host);
    wait_loaded(m.preview());
    EXPECT_DOUBLE_EQ(m.longest(), 30.0);
}

TEST_F(FadeModelTest, AChangeStopsThePlaybackAndPlayAtTheEndStartsOver) {
    FadeModel m = loaded("ten.wav", 10);
    m.press_play();
    ASSERT_TRUE(m.playing()) << "the fake device did not start";
    m.set_fade_in(0);  // no change: no stop
    EXPECT_TRUE(m.playing());
    m.set_fade_in(1.5);
    EXPECT_FALSE(m.playing());
    m.press_play();
    m.set_fade_out(2);
    EXPECT_FALSE(m.playing());

    m.preview().set_position(9.97);
    m.press_play();
    EXPECT_EQ(m.preview().position(), 0.0);
    m.reset();
    EXPECT_FALSE(m.playing());
    EXPECT_EQ(m.fade_in(), 0.0);
    EXPECT_EQ(m.fade_out(), 0.0);
    EXPECT_FALSE(m.ready());
}

TEST_F(FadeModelTest, AFileWithoutSoundStaysNotReadyEvenForTheAutomaticApply) {
    FadeModel m(sound("picture.mp4", "testsrc2=s=160x120:r=10:d=2", {"-c:v", "libx264", "-preset", "ultrafast"}),
                tools, &host);
    wait_loaded(m.preview());
    EXPECT_EQ(m.preview().status().status, AudioStatus::NoSound);
    m.autoapply_prepare();
    EXPECT_FALSE(m.ready());
}

}  // namespace
}  // namespace zk
