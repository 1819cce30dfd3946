#include "ui/editor/framework/job.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "codec/codec.hpp"
#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_pictures.hpp"
#include "ui/editor/framework/app_model.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

Edit edit_of(const char* json) { return *edit_from_json(nlohmann::json::parse(json)); }

struct Jobs : test::TempDirTest {
    test::EnvGuard env;
    Settings settings = default_settings();
    Palette palette;
    fs::path picture;
    void SetUp() override {
        env.set("XDG_STATE_HOME", (dir / "state").string());
        picture = dir / "in" / "photo.png";
        fs::create_directories(picture.parent_path());
        ASSERT_TRUE(encode_image(test::noise_picture(40, 30), picture, ImageFormat::Png, 90));
    }
    EditorContext context() const { return {palette, settings, Language::English}; }
    std::string log() const {
        const fs::path p = dir / "state" / "zentaruko" / "zentaruko.log";
        return fs::exists(p) ? test::read_text(p) : std::string();
    }
    // Runs the job through the worker: the messages it sent.
    std::vector<EditorJobMessage> run(BuiltJob job, bool cancelled = false) {
        auto [sender, receiver] = make_channel<EditorJobMessage>();
        auto cancel = std::make_shared<CancelFlag>(cancelled);
        int repaints = 0;
        editor_job_worker(std::move(*job), std::move(sender), cancel, [&] { ++repaints; });
        std::vector<EditorJobMessage> got;
        std::optional<EditorJobMessage> m;
        while (receiver.try_receive(m) == Receive::Value) got.push_back(std::move(*m));
        EXPECT_EQ(repaints, static_cast<int>(got.size()));
        return got;
    }
    static std::string finish_text(const std::vector<EditorJobMessage>& messages) {
        const auto& f = std::get<JobFinished>(messages.back());
        if (auto* p = std::get_if<fs::path>(&f.result)) return "path " + p->filename().string();
        return std::get<std::string>(f.result);
    }
};

TEST_F(Jobs, TheEditRunsNextToItsInputAndReportsItsProgress) {
    auto job = submit_job(context(), edit_of(R"({"edit":"image_resize","width":20})"), {picture}, {});
    ASSERT_TRUE(job);
    auto* edit_job = dynamic_cast<EditJob*>(job->get());
    ASSERT_TRUE(edit_job);
    EXPECT_EQ(edit_job->output_folder(), picture.parent_path());
    EXPECT_EQ(edit_job->edit(), edit_of(R"({"edit":"image_resize","width":20})"));
    const auto messages = run(std::move(job));
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(std::get<Progress>(messages.front()), Progress::busy());
    EXPECT_EQ(finish_text(messages), "path photo (resized).png");
    EXPECT_TRUE(fs::exists(picture.parent_path() / "photo (resized).png"));
    EXPECT_EQ(log(), "");
}

TEST_F(Jobs, TheOutputFolderSettingWins) {
    settings.output.location = OutputLocation::Folder;
    settings.output.folder = dir / "results";
    fs::create_directories(dir / "results");
    auto job = submit_job(context(), edit_of(R"({"edit":"image_resize","width":20})"), {picture}, {});
    EXPECT_EQ(finish_text(run(std::move(job))), "path photo (resized).png");
    EXPECT_TRUE(fs::exists(dir / "results" / "photo (resized).png"));
}

TEST_F(Jobs, FailuresShowTheirTextAndOnlyRealOnesAreLogged) {
    auto refused = submit_job(context(), edit_of(R"({"edit":"image_redact","areas":[]})"), {picture}, {});
    EXPECT_EQ(finish_text(run(std::move(refused))), "`areas`: give at least one area");
    EXPECT_NE(log().find("problem: editor: Zentaruko failed: `areas`: give at least one area\n"), std::string::npos);

    const std::string before = log();
    auto cancelled = submit_job(context(), edit_of(R"({"edit":"image_resize","width":20})"), {picture}, {});
    EXPECT_EQ(finish_text(run(std::move(cancelled), true)), "cancelled");
    EXPECT_EQ(log(), before);

    test::write_text(dir / "a.mp3", "ID3");
    auto missing = submit_job(context(), edit_of(R"({"edit":"audio_fade","fade_in":1})"), {dir / "a.mp3"}, {});
    ASSERT_TRUE(missing);
    EXPECT_EQ(finish_text(run(std::move(missing))), "required tool `FFmpeg` was not found");
    EXPECT_NE(log().find("problem: editor: required tool `FFmpeg` was not found\n"), std::string::npos);
}

// What a damaged input lost comes back with the result, for the result line.
TEST_F(Jobs, AResultOfADamagedPictureCarriesItsWarning) {
    const fs::path whole = dir / "in" / "whole.jpg", half = dir / "in" / "half.jpg";
    ASSERT_TRUE(encode_image(test::noise_picture(300, 200, 3), whole, ImageFormat::Jpeg, 90));
    const std::string bytes = test::read_text(whole);
    test::write_text(half, bytes.substr(0, bytes.size() / 2));
    auto job = submit_job(context(), edit_of(R"({"edit":"image_resize","width":150})"), {half}, {});
    const auto messages = run(std::move(job));
    const auto& finished = std::get<JobFinished>(messages.back());
    ASSERT_EQ(finished.notes.size(), 1u);
    EXPECT_TRUE(finished.notes[0].starts_with("the picture ends early: rows ")) << finished.notes[0];
    const JobDone done{std::get<fs::path>(finished.result), finished.notes};
    EXPECT_EQ(done_text(Language::English, done), "Saved as half (resized).jpg; " + finished.notes[0]);

    auto clean = submit_job(context(), edit_of(R"({"edit":"image_resize","width":150})"), {whole}, {});
    EXPECT_TRUE(std::get<JobFinished>(run(std::move(clean)).back()).notes.empty());
}

// As a conversion of the wheel says it; a pipe is never opened (it would
// wait for a writer).
TEST_F(Jobs, APipeADeviceOrAFolderIsNotARegularFile) {
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.png");
    for (const fs::path& p : {dir / "pipe.png", dir / "folder.png", fs::path("/dev/null")}) {
        auto job = submit_job(context(), edit_of(R"({"edit":"image_resize","width":20})"), {p}, {});
        ASSERT_TRUE(job);
        EXPECT_EQ(finish_text(run(std::move(job))), "`" + p.string() + "` is not a regular file");
    }
}

TEST_F(Jobs, NoInputFileIsSaid) {
    auto job = submit_job(context(), edit_of(R"({"edit":"image_resize","width":20})"), {}, {});
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error(), "no input file");
}

TEST(LaterInventory, OnlyTheLocatedInventoryWaitsForTheDetectedOne) {
    ToolInventory located;
    located.ffmpeg = "/located/ffmpeg";
    ToolInventory detected = located;
    detected.capabilities = {"libx264", "filter:gblur"};
    std::optional<ToolInventory> ready;
    int waits = 0;
    inventory_comes_later(LaterInventory{located, [&] { return ready; }, [&] {
                                             ++waits;
                                             return detected;
                                         }});
    const CapabilityCheck blur("filter:gblur");
    const CapabilityCheck missing("filter:nothing");
    ToolInventory other;
    other.ffmpeg = "/other/ffmpeg";

    // Before the detection has answered, a frame sees what was located.
    EXPECT_TRUE(inventory_now(located).capabilities.empty());
    EXPECT_FALSE(blur(located));
    // Another inventory (a test's, merge's empty one) is never replaced.
    EXPECT_EQ(inventory_for_job(other).ffmpeg, other.ffmpeg);
    EXPECT_TRUE(inventory_for_job(ToolInventory{}).capabilities.empty());
    EXPECT_EQ(waits, 0);
    // A job waits for the detected one.
    EXPECT_EQ(inventory_for_job(located).capabilities, detected.capabilities);
    EXPECT_EQ(waits, 1);

    ready = detected;
    EXPECT_EQ(inventory_now(located).capabilities, detected.capabilities);
    EXPECT_TRUE(blur(located));
    EXPECT_FALSE(missing(located));
    ready.reset();
    EXPECT_TRUE(blur(located));  // fixed once known
    inventory_comes_later(std::nullopt);
    EXPECT_TRUE(inventory_for_job(located).capabilities.empty());
}

TEST(JobTexts, ToolFailuresShowTheirMessageAlone) {
    EXPECT_EQ(job_failure_text(EngineError::tool_failed("Zentaruko", "bad")), "bad");
    EXPECT_EQ(job_failure_text(EngineError::not_a_conversion("video_trim")),
              "operation `video_trim` is not a conversion job");
    EXPECT_EQ(job_failure_text(EngineError::cancelled()), "cancelled");
}

}  // namespace
}  // namespace zk
