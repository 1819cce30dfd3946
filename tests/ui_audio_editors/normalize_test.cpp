// The normalize editor's model: the one measurement and its states (a
// closed measurer and silence included), the preview's gain and ceiling,
// the status line, what stops the hear preview, reset and the job.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/ui_audio_editors/audio_fixtures.hpp"
#include "ui/editor/audio/normalize_model.hpp"

namespace zk {
namespace {

using nlohmann::json;
using test::wait_loaded;

class NormalizeModelTest : public test::AudioEditorTest {
protected:
    // A model whose measurement the test sends.
    NormalizeModel model(const std::filesystem::path& file) {
        auto [sender, receiver] = make_channel<LoudnessAnswer>();
        measurer.emplace(std::move(sender));
        return NormalizeModel(file, tools, &host, std::move(receiver));
    }
    NormalizeModel measured(const std::filesystem::path& file, Loudness loudness) {
        NormalizeModel m = model(file);
        measurer->send(loudness);
        m.poll();
        wait_loaded(m.preview());
        return m;
    }
    std::filesystem::path tone() { return sound("tone.wav", "sine=frequency=440:duration=6", {"-ac", "2"}); }
    std::optional<Sender<LoudnessAnswer>> measurer;
};

TEST_F(NormalizeModelTest, MeasuringThenMeasuredWithTheNowAndAfterLine) {
    NormalizeModel m = model(tone());
    wait_loaded(m.preview());
    EXPECT_EQ(m.measure_state(), MeasureState::Measuring);
    EXPECT_EQ(m.status_line(Language::English), "Measuring loudness\u2026");
    // Waiting for the answer asks for frames every 50 ms.
    EXPECT_EQ(m.poll(), 0.05);
    EXPECT_FALSE(m.ready());
    EXPECT_EQ(m.gain_db(), 0.0f);

    measurer->send(Loudness{-23.4, 5.0, -3.2, -33.5});
    m.poll();
    ASSERT_EQ(m.measure_state(), MeasureState::Measured);
    EXPECT_TRUE(m.ready());
    EXPECT_EQ(m.status_line(Language::English),
              "Now and after: -23.4 LUFS \u00B7 -3.2 dBTP \u2192 -16 LUFS \u00B7 \u2264 -1.5 dBTP");
    EXPECT_NEAR(m.gain_db(), 7.4f, 1e-5f);
    // Once measured it never goes back, even when the measurer ends.
    measurer.reset();
    m.poll();
    EXPECT_EQ(m.measure_state(), MeasureState::Measured);
}

TEST_F(NormalizeModelTest, AMeasurerThatEndsWithoutAnswerFails) {
    NormalizeModel m = model(tone());
    wait_loaded(m.preview());
    measurer.reset();
    EXPECT_EQ(m.poll(), std::nullopt);
    EXPECT_EQ(m.measure_state(), MeasureState::Failed);
    EXPECT_EQ(m.status_line(Language::English), MEASURER_WENT);
    EXPECT_FALSE(m.ready());
}

TEST_F(NormalizeModelTest, AFailedMeasurementShowsItsTextAndSilenceIsNothingToNormalize) {
    NormalizeModel failed = model(tone());
    measurer->send(std::unexpected(std::string("FFmpeg failed: no output")));
    failed.poll();
    wait_loaded(failed.preview());
    EXPECT_EQ(failed.status_line(Language::English), "FFmpeg failed: no output");
    EXPECT_FALSE(failed.ready());

    const double inf = std::numeric_limits<double>::infinity();
    NormalizeModel silent = measured(tone(), Loudness{-inf, 0, -inf, 0});
    EXPECT_EQ(silent.status_line(Language::English), "The file is silent: there is nothing to normalize.");
    EXPECT_TRUE(silent.ready());
    EXPECT_EQ(silent.gain_db(), 0.0f);
}

// The line says what the file will reach: a plain gain stops at 30 dB, the
// dynamic normaliser (when the plain gain would pass the peak limit)
// reaches the target.
TEST_F(NormalizeModelTest, TheLineShowsWhatWillBeReached) {
    NormalizeModel quiet = measured(tone(), Loudness{-53.2, 3, -40, -63});
    EXPECT_EQ(quiet.status_line(Language::English),
              "Now and after: -53.2 LUFS \u00B7 -40.0 dBTP \u2192 -23 LUFS \u00B7 \u2264 -1.5 dBTP");
    NormalizeModel peaky = measured(tone(), Loudness{-53.2, 3, -10, -63});
    EXPECT_EQ(peaky.status_line(Language::English),
              "Now and after: -53.2 LUFS \u00B7 -10.0 dBTP \u2192 -16 LUFS \u00B7 \u2264 -1.5 dBTP");
    NormalizeModel loud = measured(tone(), Loudness{-50, 3, -40, -60});
    loud.set_lufs(-25);
    EXPECT_NE(loud.status_line(Language::English).find("\u2192 -25 LUFS"), std::string::npos);
}

TEST_F(NormalizeModelTest, AFileWithoutSoundIsNeverReady) {
    const auto picture = sound("picture.mp4", "testsrc2=s=160x120:r=10:d=2", {"-c:v", "libx264", "-preset", "ultrafast"});
    NormalizeModel m = measured(picture, Loudness{-20, 3, -2, -30});
    EXPECT_EQ(m.preview().status().status, AudioStatus::NoSound);
    EXPECT_FALSE(m.ready());
}

// Normalize takes a video's sound: the window opens it with its waveform.
TEST_F(NormalizeModelTest, AVideoWithSoundIsTaken) {
    const auto video = sound("clip.mp4", "sine=frequency=440:duration=2",
                             {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=5:d=2", "-c:v", "libx264", "-preset",
                              "ultrafast", "-shortest"});
    NormalizeModel m(EditorStart{*find_editor_row("normalize"), {video}, tools, Settings{}, Language::English},
                     &host);
    wait_loaded(m.preview());
    EXPECT_EQ(m.preview().status().status, AudioStatus::None);
    EXPECT_TRUE(m.has_sound());
}

TEST_F(NormalizeModelTest, GainIsLimitedToThirtyDecibelsAndTheCeilingFollowsThePeakLimit) {
    // 40 dB quieter than the target: previewed 30 dB louder; the edit keeps the target.
    NormalizeModel m = measured(tone(), Loudness{-56, 3, -40, -66});
    EXPECT_EQ(m.gain_db(), 30.0f);
    EXPECT_NEAR(m.gain(), 31.6228f, 1e-3f);
    EXPECT_EQ(test::job_json(m.build_job(ctx.context()))["lufs"], -16.0);
    NormalizeModel loud = measured(tone(), Loudness{-1, 3, 0, -11});
    EXPECT_EQ(loud.gain_db(), -15.0f);

    m.set_peak(0);
    EXPECT_EQ(m.ceiling(), 1.0f);
    m.set_peak(-9);
    EXPECT_NEAR(m.ceiling(), 0.3548f, 1e-4f);
    // The sliders' ranges and steps.
    m.set_peak(-1.3);
    EXPECT_EQ(m.peak(), -1.5);
    m.set_peak(0.2);
    EXPECT_EQ(m.peak(), 0.0);
    EXPECT_FALSE(std::signbit(m.peak()));
    m.set_lufs(-40);
    EXPECT_EQ(m.lufs(), -30);
    m.set_lra(7.6);
    EXPECT_EQ(m.lra(), 8);
}

TEST_F(NormalizeModelTest, TheNormalisedWaveformIsTheGainUnderTheCeiling) {
    NormalizeModel m = model(tone());
    const std::vector<PeakPair> peaks{{-0.95f, 0.95f}, {-0.1f, 0.2f}};
    // Before the measurement: unchanged, limited only by the ceiling (-1.5 dBTP).
    const float c = m.ceiling();
    EXPECT_EQ(m.normalized_peaks(peaks), (std::vector<PeakPair>{{-c, c}, {-0.1f, 0.2f}}));
    measurer->send(Loudness{-22, 3, -6, -32});
    m.poll();
    const float g = m.gain();
    EXPECT_EQ(m.normalized_peaks(peaks), (std::vector<PeakPair>{{-c, c}, {-0.1f * g, 0.2f * g}}));
}

// A change of the target stops the hear preview only: a playback in
// another mode goes on, and nothing starts when nothing plays.
TEST_F(NormalizeModelTest, TheTargetStopsOnlyItsOwnPreview) {
    NormalizeModel m = measured(tone(), Loudness{-20, 3, -2, -30});
    m.preview().play_audio_from(2, 0.0, std::nullopt, no_sample_hook);
    ASSERT_EQ(m.preview().playback_mode(), 2u) << "the fake device did not start";
    m.set_lufs(-20);
    EXPECT_EQ(m.preview().playback_mode(), 2u);
    m.preview().stop();
    m.set_lufs(-21);
    EXPECT_FALSE(m.preview().playing());
    m.press_play();
    ASSERT_TRUE(m.hearing());
    m.set_lufs(-22);
    EXPECT_FALSE(m.preview().playing());
}

TEST_F(NormalizeModelTest, TargetPeakAndSwitchStopTheHearPreviewTheRangeDoesNot) {
    NormalizeModel m = measured(tone(), Loudness{-20, 3, -2, -30});
    m.press_play();
    ASSERT_TRUE(m.hearing()) << "the fake device did not start";
    m.set_lra(15);
    EXPECT_TRUE(m.hearing());
    m.set_lufs(-16);  // no change: no stop
    EXPECT_TRUE(m.hearing());
    m.set_lufs(-14);
    EXPECT_FALSE(m.hearing());

    m.press_play();
    m.set_peak(-3);
    EXPECT_FALSE(m.hearing());

    m.press_play();
    m.set_hear_normalized(false);
    EXPECT_FALSE(m.hearing());
    // The button stops what it started.
    m.press_play();
    EXPECT_TRUE(m.hearing());
    m.press_play();
    EXPECT_FALSE(m.hearing());
}

TEST_F(NormalizeModelTest, PlayAtTheEndStartsFromTheBeginning) {
    NormalizeModel m = measured(tone(), Loudness{-20, 3, -2, -30});
    m.preview().set_position(m.duration() - 0.03);
    m.press_play();
    EXPECT_EQ(m.preview().position(), 0.0);
    m.press_play();
    m.preview().set_position(2.0);
    m.press_play();
    EXPECT_EQ(m.preview().position(), 2.0);
}

TEST_F(NormalizeModelTest, ResetRestoresTheSettingsStopsAndRewindsAndKeepsTheMeasurement) {
    NormalizeModel m = measured(tone(), Loudness{-20, 3, -2, -30});
    m.set_lufs(-23);
    m.set_lra(4);
    m.set_peak(-6);
    m.set_hear_normalized(false);
    m.preview().set_position(3.0);
    m.press_play();
    m.reset();
    EXPECT_FALSE(m.hearing());
    EXPECT_EQ(m.preview().position(), 0.0);
    EXPECT_EQ((std::tuple{m.lufs(), m.lra(), m.peak(), m.hear_normalized()}), (std::tuple{-16.0, 11.0, -1.5, true}));
    EXPECT_EQ(m.measure_state(), MeasureState::Measured);
    EXPECT_TRUE(m.ready());
    EXPECT_EQ(test::job_json(m.build_job(ctx.context())),
              (json{{"edit", "audio_normalize"}, {"lufs", -16.0}, {"lra", 11.0}, {"peak", -1.5}}));
}

// The editor's own measuring worker on real files: a silent file is measured
// as silence, not failed, and a tone gets its loudness.
TEST_F(NormalizeModelTest, TheMeasuringWorkerOnASilentFileAndATone) {
    struct Case {
        std::string name, source;
        bool silent;
        bool too_short = false;
    };
    const std::string too_short = "Zentaruko failed: too little sound to measure its loudness: the measurement needs at least 0.4 s of sound";
    for (const Case& c : {Case{"silence.wav", "anullsrc=r=48000:cl=stereo:d=3", true},
                          Case{"tone.wav", "sine=frequency=440:duration=3", false},
                          Case{"click.wav", "sine=frequency=440:duration=0.2", false, true},
                          Case{"cut.flac", "anoisesrc=d=5:c=pink:r=44100:a=0.5:seed=3", false, true}}) {
        auto file = sound(c.name, c.source);
        if (c.name == "cut.flac") std::filesystem::resize_file(file, std::filesystem::file_size(file) * 7 / 100);
        NormalizeModel m(file, tools, &host, loudness_worker(file, tools));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m.measure_state() == MeasureState::Measuring && std::chrono::steady_clock::now() < until) {
            m.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        wait_loaded(m.preview());
        if (c.too_short) {
            EXPECT_EQ(m.measure_state(), MeasureState::Failed) << c.name;
            EXPECT_EQ(m.status_line(Language::English), too_short) << c.name;
            EXPECT_FALSE(m.ready()) << c.name;
            continue;
        }
        ASSERT_EQ(m.measure_state(), MeasureState::Measured) << c.name << ": " << m.status_line(Language::English);
        EXPECT_EQ(m.silent(), c.silent) << c.name;
        EXPECT_TRUE(m.ready()) << c.name;
    }
}

}  // namespace
}  // namespace zk
