// The trim audio editor's model on real sound files: which end a press
// takes, the ends kept apart and inside the file, typed times, the
// automatic trim of the silent ends and the job it sends, run to the end.
#include <gtest/gtest.h>

#include "tests/ui_audio_editors2/audio_support.hpp"
#include "ui/editor/audio/trim_audio_model.hpp"

namespace zk {
namespace {

class TrimAudio : public test::TempDirTest {
protected:
    // 10 s: silence, 2 s of tone, a 2 s pause, 2 s of tone, silence.
    std::filesystem::path gaps() {
        return test::ffmpeg_make(dir / "two takes.wav",
                                 {"-f", "lavfi", "-i",
                                  "aevalsrc='if(between(t,2,4-1/44100)+between(t,6,8-1/44100),0.5*sin(2*PI*440*t),0)':d=10:s=44100"});
    }
    TrimAudioModel loaded(const std::filesystem::path& file, AudioOutputHost* audio = nullptr) {
        TrimAudioModel model(file, tools, audio);
        test::wait_for(model.preview());
        EXPECT_EQ(model.preview().status().status, AudioStatus::None);
        return model;
    }
    ToolInventory tools = test::ffmpeg_tools();
    test::ModelContext models;
};

TEST_F(TrimAudio, APressTakesTheNearerEndAndDragsKeepTheEndsApart) {
    auto model = loaded(gaps());
    ASSERT_DOUBLE_EQ(model.duration(), 10.0);
    // The waveform from x = 0 to x = 1000: 100 px a second.
    struct Case {
        float press, to;
        double from, end;
    } cases[] = {
        {400, 300, 3.0, 10.0},    // nearer the start
        {500, 200, 2.0, 10.0},    // halfway: the start
        {501, 700, 0.0, 7.0},     // nearer the end
        {900, 2000, 0.0, 10.0},   // never past the file
        {900, -50, 0.0, 0.05},    // never closer than 0.05 s to the start
        {10, 1500, 9.95, 10.0},   // nor the start to the end
        {10, -300, 0.0, 10.0},    // nor below 0
    };
    for (const Case& c : cases) {
        model.reset();
        model.set_automatic(true);
        model.set_automatic(false);
        model.start_drag(c.press, 0, 1000);
        model.drag_to(c.to, 0, 1000);
        model.stop_drag();
        EXPECT_EQ(model.grabbed(), std::nullopt);
        EXPECT_NEAR(model.from(), c.from, 1e-9) << c.press << " to " << c.to;
        EXPECT_NEAR(model.effective_end(), c.end, 1e-9) << c.press << " to " << c.to;
    }
    // Typed times keep the ends apart too.
    model.reset();
    model.type_start(9.99);
    EXPECT_NEAR(model.from(), 9.95, 1e-9);
    model.type_end(1.0);
    EXPECT_NEAR(model.effective_end(), 10.0, 1e-9);
    model.type_start(2.5);
    model.type_end(4.25);
    EXPECT_DOUBLE_EQ(model.from(), 2.5);
    EXPECT_DOUBLE_EQ(model.effective_end(), 4.25);
}

TEST_F(TrimAudio, TheAutomaticTrimFindsTheSoundAndManualChangesEndIt) {
    auto model = loaded(gaps());
    model.set_automatic(true);
    EXPECT_TRUE(model.automatic());
    // The sound runs from 2 s to 8 s; 50 ms are kept on either side.
    EXPECT_NEAR(model.from(), 1.95, 0.011);
    EXPECT_NEAR(model.effective_end(), 8.05, 0.011);
    model.start_drag(900, 0, 1000);
    model.drag_to(750, 0, 1000);
    EXPECT_FALSE(model.automatic());
    model.set_automatic(true);
    model.type_start(3);
    EXPECT_FALSE(model.automatic());
    // Off again: the whole file.
    model.set_automatic(true);
    model.set_automatic(false);
    EXPECT_DOUBLE_EQ(model.from(), 0.0);
    EXPECT_DOUBLE_EQ(model.effective_end(), 10.0);

    const auto silent = test::ffmpeg_make(dir / "silent.wav", {"-f", "lavfi", "-i", "anullsrc=d=3"});
    auto quiet = loaded(silent);
    quiet.type_start(1);
    quiet.set_automatic(true);
    EXPECT_DOUBLE_EQ(quiet.from(), 1.0);
    EXPECT_NEAR(quiet.effective_end(), 3.0, 0.01);
}

// While the waveform fills in, the length is the header's claim and the
// sound's ends are unknown: Apply and the automatic trim wait for the whole.
TEST_F(TrimAudio, ApplyAndTheAutomaticTrimWaitForTheWholeWaveform) {
    test::FedSound sound;
    TrimAudioModel model("long.mp3", tools, nullptr, sound.take());
    sound.part(0, 200, 0.5f);
    model.preview().poll_audio_preview();
    ASSERT_TRUE(model.preview().waveform_filling());
    EXPECT_DOUBLE_EQ(model.effective_end(), 4.0);
    EXPECT_FALSE(model.ready());
    model.set_automatic(true);
    EXPECT_FALSE(model.automatic());

    sound.whole(300, 0.5f);  // 3 s decode, not the 4 s claimed
    model.preview().poll_audio_preview();
    EXPECT_DOUBLE_EQ(model.effective_end(), 3.0);
    EXPECT_TRUE(model.ready());
    model.set_automatic(true);
    EXPECT_TRUE(model.automatic());

    // A whole file decodes a little past the length it states (an AAC
    // encoder's padding): the edit keeps to the stated length, which the
    // job checks its times against.
    test::FedSound padded;
    TrimAudioModel whole("padded.m4a", tools, nullptr, padded.take());
    padded.whole(402, 0.5f);
    whole.preview().poll_audio_preview();
    EXPECT_DOUBLE_EQ(whole.effective_end(), 4.0);

    // Nothing decodes of a sound that says no length: nothing to keep.
    test::FedSound empty(std::nullopt);
    TrimAudioModel nothing("empty.mp3", tools, nullptr, empty.take());
    empty.whole(0, 0.0f);
    nothing.preview().poll_audio_preview();
    ASSERT_NE(nothing.preview().waveform(), nullptr);
    EXPECT_DOUBLE_EQ(nothing.effective_end(), 0.0);
    EXPECT_FALSE(nothing.ready());
}

TEST_F(TrimAudio, ApplySendsTheTimesAndTheFileMadeIsThatLong) {
    tools.capabilities = {"filter:silenceremove"};
    const auto file = gaps();
    TrimAudioModel waiting(file, tools, nullptr);
    EXPECT_FALSE(waiting.ready());
    EXPECT_DOUBLE_EQ(waiting.effective_end() - waiting.from(), 0.0);  // "0:00.00 selected"

    auto model = loaded(file);
    ASSERT_TRUE(model.ready());
    model.set_automatic(true);
    model.set_shorten_pauses(true);
    const BuiltJob job = model.build_job(models.context());
    const auto* trim = test::job_record<AudioTrim>(job);
    ASSERT_TRUE(trim);
    EXPECT_FALSE(trim->auto_);
    EXPECT_DOUBLE_EQ(trim->from, model.from());
    EXPECT_EQ(trim->to, model.effective_end());
    EXPECT_TRUE(trim->shorten_pauses);

    CancelFlag cancel{false};
    auto made = (*job)->run(cancel, [](const Progress&) {});
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->filename(), "two takes (trimmed).wav");
    // 50 ms, 2 s of tone, the pause cut to half a second, 2 s, 50 ms.
    const test::RunResult probed = test::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                              "csv=p=0", made->string()});
    EXPECT_NEAR(std::stod(probed.out), 4.6, 0.1) << probed.out;
}

// A video without a sound stream has a length but nothing to trim.
TEST_F(TrimAudio, AFileWithoutSoundIsNeverReady) {
    const auto picture = test::ffmpeg_make(dir / "picture.mp4", {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=2",
                                                                 "-c:v", "libx264", "-preset", "ultrafast"});
    TrimAudioModel model(picture, tools, nullptr);
    test::wait_for(model.preview());
    EXPECT_EQ(model.preview().status().status, AudioStatus::NoSound);
    model.type_end(1.5);
    EXPECT_FALSE(model.ready());
}

TEST_F(TrimAudio, PausesNeedTheFilterAndAMovedEndStopsTheRange) {
    test::FakeAudioHost host;
    auto model = loaded(gaps(), &host);
    EXPECT_FALSE(model.can_shorten_pauses());
    model.set_shorten_pauses(true);
    EXPECT_FALSE(model.shorten_pauses());

    model.type_start(2);
    model.toggle_range_playback();
    EXPECT_TRUE(model.range_playing());
    EXPECT_DOUBLE_EQ(model.preview().position(), 2.0);
    model.start_drag(990, 0, 1000);
    model.drag_to(900, 0, 1000);
    EXPECT_FALSE(model.range_playing());

    model.toggle_range_playback();
    model.reset();
    EXPECT_FALSE(model.range_playing());
    EXPECT_DOUBLE_EQ(model.from(), 0.0);
    EXPECT_DOUBLE_EQ(model.effective_end(), 10.0);
}

}  // namespace
}  // namespace zk
