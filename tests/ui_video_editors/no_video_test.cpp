// Files that hold no video in the video editors' models: a picture is told
// at once, without starting FFmpeg, in every one of them; a sound-only file
// keeps each unready whatever its values; and a file that is gone, empty or
// cut short is told as that, where the window shows it and when a job fails,
// with a problem in the log for a file that cannot be opened or has no video.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "tests/support/env.hpp"
#include "tests/support/media_clips.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/ui_video_editors/video_models.hpp"
#include "ui/editor/crop_video/crop_video_model.hpp"
#include "ui/editor/frames/frames_model.hpp"
#include "ui/editor/join/join_model.hpp"
#include "ui/editor/redact_video/redact_video_model.hpp"
#include "ui/editor/video/resize_mute_models.hpp"
#include "ui/editor/video/speed_model.hpp"
#include "ui/editor/video/split_model.hpp"
#include "ui/editor/video/subtitles_model.hpp"
#include "ui/editor/video/trim_model.hpp"
#include "ui/media/file_problem.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

template <class M>
std::unique_ptr<VideoEditorModel> make_model(const EditorStart& start) {
    return std::make_unique<M>(start);
}

const std::pair<const char*, std::unique_ptr<VideoEditorModel> (*)(const EditorStart&)> VIDEO_MODELS[] = {
    {"trim_video", make_model<TrimVideoModel>},     {"crop_video", make_model<CropVideoModel>},
    {"speed", make_model<SpeedModel>},              {"frames", make_model<FramesModel>},
    {"split", make_model<SplitModel>},              {"redact_video", make_model<RedactVideoModel>},
    {"resize_video", make_model<ResizeVideoModel>}, {"mute", make_model<MuteModel>},
    {"subtitles", make_model<SubtitlesModel>},
};

class NoVideo : public ::testing::Test {
protected:
    void SetUp() override {
        // An FFmpeg that only says it was started.
        std::ofstream(ffmpeg) << "#!/bin/sh\necho started >> '" << (dir / "started").string() << "'\nexit 1\n";
        fs::permissions(ffmpeg, fs::perms::owner_all);
        tools.ffmpeg = ffmpeg;
        std::ofstream(picture, std::ios::binary) << test::bmp_bytes(8, 8);
    }
    test::TempDir temp_{"no-video"};
    fs::path dir = temp_.path();
    fs::path ffmpeg = dir / "ffmpeg";
    fs::path picture = dir / "holiday photo.png";
    ToolInventory tools;
};

TEST_F(NoVideo, APictureIsToldAtOnceInEveryVideoEditor) {
    for (const auto& [id, make] : VIDEO_MODELS) {
        const EditorStart start{*find_editor_row(id), {picture}, tools, {}, Language::English};
        const auto model = make(start);
        model->update();
        ASSERT_TRUE(model->preview().probe_answered()) << id << ": answered in the first frame";
        ASSERT_TRUE(model->preview().facts()) << id;
        EXPECT_FALSE(model->preview().facts()->has_video) << id;
        model->autoapply_prepare();
        model->update();
        EXPECT_FALSE(model->ready()) << id;
    }
    const EditorStart start{*find_editor_row("join"), {picture, picture}, tools, {}, Language::English};
    JoinModel join(start);
    join.poll();
    for (const JoinClip& clip : join.clips())
        EXPECT_EQ(clip.card_message(Language::English), "There is no video in this file");
    EXPECT_FALSE(join.ready());
    EXPECT_FALSE(fs::exists(dir / "started")) << "FFmpeg was started for a picture";
}

// Sound only: split's automatic apply puts a point in the middle all the
// same, and nothing is ready.
TEST(NoVideoModels, ASoundOnlyFileKeepsSplitUnready) {
    test::FakeProbe probe;
    SplitModel split{std::move(probe.preview), "/clips/tone.m4a", ToolInventory{}};
    MediaFacts tone = test::clip_facts(4.0);
    tone.has_video = false;
    tone.size.reset();
    probe.answer(tone);
    ASSERT_TRUE(test::updated_until([&] { split.update(); }, [&] { return split.preview().probe_answered(); }));
    split.autoapply_prepare();
    EXPECT_EQ(split.points().size(), 1u);
    EXPECT_FALSE(split.ready());
}

// What the windows say of a file that cannot be read or edited: the file's
// own state first, then the reader's words; a failure in an outside
// program's words none of these explain is said as "could not be made".
TEST_F(NoVideo, GoneEmptyAndCutShortFilesAreToldAsThat) {
    const fs::path empty = dir / "empty.mp4";
    std::ofstream(empty).close();
    const fs::path garbage = dir / "garbage.mp4";
    std::ofstream(garbage) << "not a video at all";
    EXPECT_EQ(media_file_problem(dir / "gone.mp4", "No such file or directory"), FileProblem::Missing);
    EXPECT_EQ(media_file_problem(dir / "gone.mp4"), std::nullopt);
    EXPECT_EQ(media_file_problem(empty, "FFmpeg failed: no audio or video in this file"), FileProblem::Empty);
    EXPECT_EQ(media_file_problem(garbage, "FFmpeg failed: no audio or video in this file"), FileProblem::Damaged);
    EXPECT_EQ(media_file_problem(garbage, "FFmpeg failed: Invalid data found when processing input"),
              FileProblem::Damaged);
    EXPECT_EQ(media_file_problem(garbage, "height not divisible by 2 (720x405)"), std::nullopt);

    const auto clip = test::make_test_clip(dir / "clip.mp4", "96x64", "25", 2.0);
    ASSERT_TRUE(clip);
    const std::string bytes = test::read_text(*clip);
    const fs::path cut = dir / "cut.mp4";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    EXPECT_EQ(media_file_problem(*clip, "no output"), std::nullopt);
    EXPECT_EQ(media_file_problem(cut, "no output"), FileProblem::Damaged);

    const fs::path inputs[] = {*clip};
    EXPECT_EQ(edit_failure_words(inputs, EditError::tool_failed("FFmpeg", "height not divisible by 2")),
              TEXT_NOT_MADE);
    EXPECT_EQ(edit_failure_words(inputs, EditError::failed("this video has no sound")), std::nullopt);
    EXPECT_EQ(edit_failure_words(inputs, field_error("at", "12 s is not inside the video")), std::nullopt);
    const fs::path cut_inputs[] = {cut};
    EXPECT_EQ(edit_failure_words(cut_inputs, EditError::tool_failed("FFmpeg", "no output")), TEXT_FILE_DAMAGED);
    const fs::path gone[] = {dir / "gone.mp4"};
    EXPECT_EQ(edit_failure_words(gone, EditError::failed("not a regular file")), TEXT_FILE_MISSING);
    EXPECT_EQ(ui_text(Language::German, TEXT_FILE_DAMAGED), "Diese Datei ist beschädigt oder unvollständig.");
}

// The notice under a video that opened names what is wrong with the file; a
// file that did not open says so in the picture's place instead. The log
// holds one problem for a file that did not open or holds no video.
TEST_F(NoVideo, TheNoticeAndTheLogSayWhatIsWrongWithTheFile) {
    MediaFacts sound_only = test::clip_facts(4.0);
    sound_only.has_video = false;
    const std::string unreadable = "FFmpeg failed: no audio or video in this file";
    struct Case {
        const char* name;
        std::string bytes;
        Answer<MediaFacts> probe;
        std::optional<TextKey> notice;
        std::string logged;  // after "problem: speed: ", with FILE for the path
    };
    const Case cases[] = {
        {"emptied after the probe", "", test::clip_facts(4.0), TEXT_FILE_EMPTY, ""},
        {"a clip", "not empty", test::clip_facts(4.0), std::nullopt, ""},
        {"empty and unread", "", std::unexpected(unreadable), std::nullopt, "cannot open FILE: " + unreadable},
        {"sound only", "not empty", sound_only, std::nullopt, "FILE has no video stream"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path state = dir / fmt::format("state {}", ++n);
        test::EnvGuard env;
        env.set("XDG_STATE_HOME", state.string());
        const fs::path clip = dir / fmt::format("clip {}.mp4", n);
        std::ofstream(clip, std::ios::binary) << c.bytes;
        test::FakeProbe probe(clip);
        SpeedModel model{std::move(probe.preview), clip, ToolInventory{}};
        probe.answer(c.probe);
        ASSERT_TRUE(test::updated_until([&] { model.update(); }, [&] { return model.preview().problem_checked(); }))
            << c.name;
        EXPECT_EQ(model.notice_words(), c.notice) << c.name;
        const fs::path log = *log_file_path();
        std::string logged = fs::exists(log) ? test::read_text(log) : "";
        if (c.logged.empty()) {
            EXPECT_EQ(logged.find("problem:"), std::string::npos) << c.name << ": " << logged;
        } else {
            std::string want = "problem: speed: " + c.logged;
            want.replace(want.find("FILE"), 4, clip.string());
            EXPECT_NE(logged.find(want + "\n"), std::string::npos) << c.name << ": " << logged;
            EXPECT_EQ(logged.find("problem:"), logged.rfind("problem:")) << c.name << ": logged once";
        }
    }
}

}  // namespace
}  // namespace zk
