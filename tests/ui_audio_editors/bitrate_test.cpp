// The bitrate editor's model: which formats have a bitrate, the size
// estimate against the worked examples and against the files each of the
// seven choices really makes, readiness, reset and the job.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/ui_audio_editors/audio_fixtures.hpp"
#include "ui/editor/audio/bitrate_model.hpp"
#include "ui/editor/framework/form_texts.hpp"

namespace zk {
namespace {

using nlohmann::json;
using test::wait_loaded;
namespace fs = std::filesystem;

TEST(BitrateFormats, LossyFormatsHaveABitrateInAnyCase) {
    for (const char* name : {"a.mp3", "b.MP3", "c.m4a", "d.aac", "e.ogg", "f.opus", "g.wma", "h.Mp3"})
        EXPECT_TRUE(format_has_bitrate(name)) << name;
    for (const char* name : {"a.wav", "b.flac", "c.aiff", "d.aif", "e.WAV", "noext", ".mp3"})
        EXPECT_FALSE(format_has_bitrate(name)) << name;
}

TEST(BitrateEstimate, TheWorkedExamples) {
    EXPECT_EQ(bitrate_size_estimate(128, 300), 4'800'000u);
    EXPECT_EQ(format_file_size(bitrate_size_estimate(128, 300)), "4.8 MB");
    EXPECT_EQ(format_file_size(bitrate_size_estimate(320, 300)), "12.0 MB");
    EXPECT_EQ(format_file_size(bitrate_size_estimate(64, 10)), "80 KB");
    EXPECT_EQ(bitrate_size_estimate(128, 0), 0u);
    EXPECT_EQ(bitrate_size_estimate(128, 10.0079), 160'126u);  // cut, not rounded
}

class BitrateModelTest : public test::AudioEditorTest {};

TEST_F(BitrateModelTest, ChoicesEstimateResetAndTheJob) {
    BitrateModel m(sound("ten.mp3", "sine=frequency=440:duration=10"), tools, &host);
    wait_loaded(m.preview());
    ASSERT_TRUE(m.ready());
    m.choose(64);
    // An MP3's probed length may carry a few encoder frames more than 10 s.
    EXPECT_EQ(m.estimate_text(Language::English).substr(0, 8), "About 80");
    EXPECT_EQ(test::job_json(m.build_job(ctx.context())), (json{{"edit", "audio_bitrate"}, {"kbps", 64}}));
    // The choice does not change what the preview plays, so it plays on.
    m.preview().toggle_play();
    ASSERT_TRUE(m.preview().playing()) << "the fake device did not start";
    m.choose(320);
    EXPECT_TRUE(m.preview().playing());
    m.reset();
    EXPECT_EQ(m.kbps(), 128u);
}

TEST_F(BitrateModelTest, FormatsWithoutABitrateAndFilesWithoutSoundAreNotReady) {
    BitrateModel wav(sound("plain.WAV", "sine=frequency=440:duration=1"), tools, &host);
    wait_loaded(wav.preview());
    EXPECT_FALSE(wav.has_bitrate());
    EXPECT_FALSE(wav.ready());
    BitrateModel silent_video(
        sound("picture.mp4", "testsrc2=s=160x120:r=10:d=2", {"-c:v", "libx264", "-preset", "ultrafast"}), tools, &host);
    wait_loaded(silent_video.preview());
    EXPECT_TRUE(silent_video.has_bitrate());
    EXPECT_FALSE(silent_video.ready());
}

// Each choice's real file is within 5 % of what the editor said it would be.
TEST_F(BitrateModelTest, TheEstimateOfEachChoiceMatchesTheFileMade) {
    const fs::path input =
        sound("noise.mp3", "anoisesrc=a=0.3:duration=20:sample_rate=48000", {"-ac", "2", "-b:a", "320k"});
    BitrateModel m(input, tools, nullptr);
    wait_loaded(m.preview());
    ASSERT_TRUE(m.ready());
    for (std::uint32_t kbps : BITRATE_CHOICES) {
        m.choose(kbps);
        auto job = m.build_job(ctx.context());
        ASSERT_TRUE(job) << job.error();
        const CancelFlag cancel{false};
        auto made = (*job)->run(cancel, [](Progress) {});
        ASSERT_TRUE(made) << made.error().message();
        const double size = double(fs::file_size(*made));
        const double estimate = double(bitrate_size_estimate(kbps, m.duration()));
        EXPECT_NEAR(size / estimate, 1.0, 0.05) << kbps << " kbps: " << size << " bytes";
        fs::remove(*made);
    }
}

}  // namespace
}  // namespace zk
