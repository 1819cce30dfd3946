// The subtitles editor's model without a display: reading the subtitle
// file, the cue due at a time, readiness and the `video_subtitles` edit.
#include <gtest/gtest.h>

#include <random>

#include "platform/text.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/ui_video_editors/video_models.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/editor/video/subtitles_model.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string SRT =
    "1\r\n00:00:01,000 --> 00:00:03,000\r\nFirst words\r\n\r\n"
    "2\r\n00:00:02,000 --> 00:00:04,500\r\nOverlapping\r\n\r\n"
    "3\r\n00:00:04,500 --> 00:00:05,000\r\nRight after\r\n";

// The text as UTF-16 little-endian with its byte-order mark.
std::string utf16(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

class SubtitleFiles : public test::TempDirTest {};

TEST_F(SubtitleFiles, LoadingByEncodingAndExtension) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<TextKey> error;
        std::size_t cues;
        bool styled;
    };
    const Case cases[] = {
        {"plain.srt", SRT, std::nullopt, 3, false},
        {"bom.srt", "\xEF\xBB\xBF" + SRT, std::nullopt, 3, false},
        {"LOUD.SRT", SRT, std::nullopt, 3, false},
        {"web.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n", std::nullopt, 1, false},
        {"wide.srt", utf16(SRT), TextKey(200), 0, false},
        {"styled.ass", "[Script Info]\nTitle: x\n\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\n",
         std::nullopt, 0, true},
        {"styled.SSA", "[Script Info]\n", std::nullopt, 0, true},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        test::write_text(path, c.bytes);
        auto loaded = load_subtitle_file(path);
        if (c.error) {
            ASSERT_FALSE(loaded) << c.name;
            EXPECT_EQ(loaded.error(), *c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(loaded) << c.name;
        EXPECT_EQ(loaded->path, path);
        EXPECT_EQ(loaded->cues.size(), c.cues) << c.name;
        EXPECT_EQ(loaded->styled, c.styled) << c.name;
    }
    auto missing = load_subtitle_file(dir / "gone.srt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), TextKey(27));
    auto folder = load_subtitle_file(dir);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), TextKey(27));
}

TEST(SubtitleCues, TheFirstDueCueInFileOrderEndsExcluded) {
    const std::vector<Cue> cues = parse_subtitle_cues(SRT);
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[0].start_ms, 1000u);
    const std::pair<std::uint64_t, const char*> due[] = {
        {999, nullptr},           {1000, "First words"}, {2500, "First words"}, {3000, "Overlapping"},
        {4499, "Overlapping"},    {4500, "Right after"}, {5000, nullptr},
    };
    for (const auto& [ms, text] : due) {
        const Cue* cue = cue_at(cues, ms);
        EXPECT_EQ(cue ? cue->text : "", text ? text : "") << ms;
    }
    EXPECT_EQ(cue_time_of(-2.0), 0u);
    EXPECT_EQ(cue_time_of(4.4999), 4499u);
    EXPECT_EQ(cue_time_of(4.5), 4500u);
}

// Mutated subtitle files: never a crash, and a file that still reads as
// UTF-8 gives the cues of its text.
TEST_F(SubtitleFiles, MutatedFilesReadOrAreRefused) {
    std::mt19937 rng(66);
    const std::string tokens[] = {"-->", "\r\n", "\xEF\xBB\xBF", "\xFF\xFE", "00:00:", ",", "\n\n", "\xC3"};
    const fs::path path = dir / "m.srt";
    for (int i = 0; i < 400; ++i) {
        const std::string bytes = test::mutate(SRT, rng, tokens);
        test::write_text(path, bytes);
        auto loaded = load_subtitle_file(path);
        if (!loaded) {
            EXPECT_EQ(loaded.error(), TextKey(200));
            EXPECT_FALSE(is_valid_utf8(bytes));
        } else {
            EXPECT_EQ(loaded->cues, parse_subtitle_cues(bytes));
        }
    }
}

class SubtitlesModelTest : public test::TempDirTest {
protected:
    std::unique_ptr<SubtitlesModel> make(std::optional<fs::path> subtitle) {
        return std::make_unique<SubtitlesModel>(std::move(probe.preview), "/clips/clip.mp4", subtitle,
                                                ToolInventory{});
    }
    void answered(SubtitlesModel& m) {
        probe.answer(test::clip_facts(6.0));
        ASSERT_TRUE(test::updated_until([&] { m.update(); }, [&] { return m.preview().probe_answered(); }));
    }
    test::FakeProbe probe;
    test::ModelContext ctx;
};

TEST_F(SubtitlesModelTest, TheFileGivenAtStartAndPickedLater) {
    const fs::path srt = test::write_text(dir / "Film.SRT", SRT);
    auto m = make(srt);
    ASSERT_TRUE(m->subtitle());
    EXPECT_FALSE(m->ready());  // the probe has not answered
    answered(*m);
    ASSERT_TRUE(m->ready());
    m->size = 40;
    EXPECT_EQ(test::job_json(m->build_job(ctx.context())),
              (json{{"edit", "video_subtitles"}, {"file", srt.string()}, {"size", 40}}));

    // A styled file keeps its own sizes.
    const fs::path ass = test::write_text(dir / "styled.ass", "[Script Info]\n");
    m->choose_file(ass);
    EXPECT_EQ(test::job_json(m->build_job(ctx.context())),
              (json{{"edit", "video_subtitles"}, {"file", ass.string()}, {"size", nullptr}}));
    EXPECT_EQ(m->size, 40);

    // A failed pick drops the file loaded before.
    const fs::path wide = test::write_text(dir / "wide.srt", utf16(SRT));
    m->choose_file(wide);
    EXPECT_FALSE(m->subtitle());
    EXPECT_EQ(m->load_error(), TextKey(200));
    EXPECT_FALSE(m->ready());
    m->choose_file(srt);
    EXPECT_TRUE(m->subtitle());
    EXPECT_FALSE(m->load_error());

    m->reset();
    EXPECT_FALSE(m->subtitle());
    EXPECT_FALSE(m->load_error());
    EXPECT_EQ(m->size, 24);
    // Without a subtitle file there is no edit.
    EXPECT_EQ(test::job_json(m->build_job(ctx.context())), (json{{"failed", ""}}));
}

TEST_F(SubtitlesModelTest, AVideoAloneAsksForNothingButTheFile) {
    auto m = make(std::nullopt);
    answered(*m);
    EXPECT_FALSE(m->subtitle());
    EXPECT_FALSE(m->load_error());
    EXPECT_FALSE(m->ready());
    const fs::path wide = test::write_text(dir / "wide.srt", utf16(SRT));
    auto bad = make(wide);
    EXPECT_EQ(bad->load_error(), TextKey(200));
}

TEST(SubtitlesFiles, TheFactoryTakesTheVideoThenTheFirstSubtitleFile) {
    const std::vector<fs::path> given{"/v/Notes.SRT", "/v/clip.mp4", "/v/other.vtt", "/v/second.mp4"};
    EXPECT_EQ(files_taken(EditorTakes::VideoAndSubtitle, given),
              (std::vector<fs::path>{"/v/clip.mp4", "/v/Notes.SRT"}));
    // Subtitles alone: no video, which the window then asks for.
    EXPECT_EQ(files_taken(EditorTakes::VideoAndSubtitle, {"/v/a.ass"}), (std::vector<fs::path>{"", "/v/a.ass"}));
}

}  // namespace
}  // namespace zk
