// Catalogue actions on the command line: the command of each action, the
// conversion lookup with its three messages, and one action on one file with
// the command line's refusals and wording of engine failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "ops/jobs/routes.hpp"
#include "core/tools/tools.hpp"
#include "core/engine/run_one.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
// Prints the kind as a number and the message in quotes, so a failed comparison shows both halves
// of the failure. It has external linkage because the jobs tests declare and use it too.
void PrintTo(const JobFailure& f, std::ostream* os) { *os << static_cast<int>(f.kind) << " \"" << f.message << "\""; }
}  // namespace zk

namespace {

namespace fs = std::filesystem;
using namespace zk;

// An unknown id aborts the whole test program: the function returns a reference and has nothing to
// refer to, and a mistyped id should not pass for a failed expectation.
const Action& act(std::string_view id) {
    const Action* a = find_action(id);
    if (!a) std::abort();
    return *a;
}

// An inventory made up by hand, so the lookup tests give the same answers on a machine without
// FFmpeg. In these tests it is passed to find_conversion alone, and nothing is run through it.
ToolInventory with_ffmpeg(std::vector<std::string> caps = {"libx264", "aac", "libmp3lame", "libwebp", "mjpeg"}) {
    ToolInventory inv;
    inv.ffmpeg = "/usr/bin/ffmpeg";
    inv.capabilities = std::move(caps);
    return inv;
}

// A directory iterator gives entries in no fixed order, so the names are sorted; two snapshots of
// a folder can then be compared with ==.
std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class RunOnFile : public test::TempDirTest {
protected:
    // FFmpeg and Ghostscript as found; no LibreOffice and no worker.
    static const ToolInventory& media_tools() {
        // Probing happens once per test program, on first use, and every later call shares the
        // result. Removing the office entries makes the inventory the same in that respect
        // whatever the machine has installed.
        static const ToolInventory inv = [] {
            ToolInventory found = probe_tools(std::nullopt);
            found.libreoffice.reset();
            found.office_worker.reset();
            return found;
        }();
        return inv;
    }

    // Output goes to the folder that also holds the inputs, so a single folder listing shows
    // whether a refused or failed run left anything behind.
    std::expected<std::vector<fs::path>, JobFailure> cli(std::string_view id, const fs::path& input,
                                                         const ToolInventory& inv) {
        return run_cli_operation_on_file(act(id), input, dir, inv, cancel, progress);
    }

    // GoogleTest builds a new fixture for each test, so the flag starts false each time. Within
    // one test it stays set once raised and affects every later call of cli.
    CancelFlag cancel{false};
    ProgressFn progress = [](const Progress&) {};
};

TEST(CliRoute, EveryKindOfAction) {
    EXPECT_EQ(cli_route_of_action(act("img.png")).kind, CliRouteKind::Convert);
    EXPECT_EQ(cli_route_of_action(act("tool.rotate_cw")).kind, CliRouteKind::Convert);
    EXPECT_EQ(cli_route_of_action(act("act.copy_path")).kind, CliRouteKind::NoCommand);
    EXPECT_EQ(cli_route_of_action(act("act.move_to")).kind, CliRouteKind::NoCommand);
    EXPECT_EQ(cli_route_of_action(act("act.zip")).kind, CliRouteKind::Zip);
    EXPECT_EQ(cli_route_of_action(act("act.extract")).kind, CliRouteKind::Extract);
    EXPECT_EQ(cli_route_of_action(act("edit.compress")).kind, CliRouteKind::Compress);
    EXPECT_EQ(cli_route_of_action(act("edit.metadata")).kind, CliRouteKind::Strip);
    EXPECT_EQ(cli_route_of_action(act("edit.merge_pdf")).kind, CliRouteKind::Merge);
    // An editor's route also carries the words of its command, so the whole route is compared and
    // not just the kind. The words cannot be derived from the id: edit.background leads to "image
    // frame".
    EXPECT_EQ(cli_route_of_action(act("edit.join")), (CliRoute{CliRouteKind::Edit, "video join"}));
    EXPECT_EQ(cli_route_of_action(act("edit.background")), (CliRoute{CliRouteKind::Edit, "image frame"}));
    EXPECT_EQ(cli_route_of_action(act("edit.organize_pdf")), (CliRoute{CliRouteKind::Edit, "pdf pages"}));
    // Every editor of the catalogue has a command-line route.
    for (const auto& a : ACTION_CATALOGUE) {
        // Walking the catalogue means a newly added editor without a command fails here, with its
        // id in the message, even if nobody adds a line for it above.
        if (!a.open_editor()) continue;
        EXPECT_NE(cli_route_of_action(a).kind, CliRouteKind::EditorOnly) << a.id;
    }
}

TEST(FindConversion, AnswersAndItsThreeMessages) {
    const ToolInventory none;
    const ToolInventory ff = with_ffmpeg();

    // The names are bare and no file is created for them, so the answer has to come from the
    // ending and the inventory. An empty inventory is enough for jpg to png, while mkv to mp4 is
    // looked up with FFmpeg present.
    auto png = find_conversion("photo.jpg", "png", none);
    ASSERT_TRUE(png);
    EXPECT_EQ((*png)->id, "img.png");
    auto mp4 = find_conversion("clip.mkv", "mp4", ff);
    ASSERT_TRUE(mp4);
    EXPECT_EQ((*mp4)->id, "vid.mp4");
    auto tif = find_conversion("a.png", "tif", none);
    ASSERT_TRUE(tif) << "tif is tiff";
    EXPECT_EQ((*tif)->id, "img.tiff");

    struct Case {
        const char* file;
        const char* target;
        const ToolInventory* inv;
        FailureKind kind;
        const char* message;
    };
    // A missing program is named only if having it would make the conversion possible. Without
    // FFmpeg, mkv to mp4 is MissingConverter, but mkv to png is Unsupported with either inventory.
    // The advice does depend on the inventory: with FFmpeg the message lists the targets mp4, mov,
    // gif and mp3, without it the commands that still take the file. The ending is compared
    // without case and by format, so photo.JPEG is already jpg.
    const Case cases[] = {
        {"photo.JPEG", "jpg", &none, FailureKind::Unsupported, "it is already jpg"},
        {"a.png", "png", &ff, FailureKind::Unsupported, "it is already png"},
        {"a.mkv", "mp4", &none, FailureKind::MissingConverter, "video to mp4 needs FFmpeg, which was not found"},
        {"a.pdf", "png", &none, FailureKind::MissingConverter, "pdf to png needs Ghostscript, which was not found"},
        {"a.doc", "docx", &none, FailureKind::MissingConverter,
         "document to docx needs LibreOffice, which was not found"},
        {"a.mkv", "png", &none, FailureKind::Unsupported,
         "video files cannot be converted to png or any other format; they can be used with `compress`, `strip`, "
         "`zip`"},
        {"a.mkv", "png", &ff, FailureKind::Unsupported,
         "video files cannot be converted to png (this one can go to: mp4, mov, gif, mp3)"},
        {"a.xyz", "pdf", &ff, FailureKind::Unsupported,
         "other files cannot be converted to pdf or any other format; they can be used with `zip`"},
        // Taken for no kind by the catalogue, but an option of an edit.
        {"sample.ass", "srt", &ff, FailureKind::Unsupported,
         "ASS subtitles cannot be converted to srt or any other format; they are used with `video subtitles --file`"},
        {"old.SSA", "vtt", &none, FailureKind::Unsupported,
         "SSA subtitles cannot be converted to vtt or any other format; they are used with `video subtitles --file`"},
        // Only built-in rows give these targets, and they do not take the file: no program to name.
        {"a.doc", "md", &none, FailureKind::Unsupported,
         "document files cannot be converted to md or any other format; they can be used with `zip`"},
        {"a.srt", "docx", &none, FailureKind::Unsupported,
         "subtitle files cannot be converted to docx (this one can go to: vtt, txt)"},
    };
    for (const auto& c : cases) {
        auto r = find_conversion(c.file, c.target, *c.inv);
        // Fatal, because reading error() from a result that holds a value is undefined behaviour.
        ASSERT_FALSE(r) << c.file << " to " << c.target;
        EXPECT_EQ(r.error().message, c.message) << c.file << " to " << c.target;
        EXPECT_EQ(r.error().kind, c.kind) << c.file << " to " << c.target;
    }
}

TEST(JobFailures, KindsAndWords) {
    EXPECT_EQ(error_with_message(FailureKind::NotStarted, "cancelled"), (JobFailure{"cancelled", FailureKind::NotStarted}));
    // The numbers are pinned, so reordering the enumerators fails here. They are not exit codes:
    // MissingConverter is 1 here, while a batch that fails only for that reason exits with 4.
    EXPECT_EQ(static_cast<int>(FailureKind::Failed), 0);
    EXPECT_EQ(static_cast<int>(FailureKind::MissingConverter), 1);
    EXPECT_EQ(static_cast<int>(FailureKind::Unsupported), 2);
    EXPECT_EQ(static_cast<int>(FailureKind::NotStarted), 3);
    EXPECT_EQ(failure_kind_word(FailureKind::MissingConverter), "missing_converter");
}

TEST_F(RunOnFile, CommandLineRefusalsAndMappedErrors) {
    const ToolInventory none;
    // The one input with real content is made by the ffmpeg program itself, so this test needs it
    // on the path and stops at once if it cannot run.
    ASSERT_EQ(test::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc2=size=16x16", "-frames:v", "1", (dir / "photo.png").string()})
                  .code,
              0);
    test::write_text(dir / "notes.txt", "x");
    test::write_text(dir / "clip.mkv", "x");
    test::write_text(dir / "slides.pptx", "x");
    test::write_text(dir / "broken.pdf", "not a pdf");
    test::write_text(dir / "noise.wav", "RIFF nonsense");
    // Taken after the inputs are written and before the first run, so any later difference comes
    // from the runs.
    const auto before = folder_names(dir);
    struct Case {
        const char* id;
        const char* input;
        bool with_media;
        FailureKind kind;
        std::string message;
    };
    // The rows also fix which refusal wins. With no tools, vid.mp4 on notes.txt complains about
    // the kind of file, not about FFmpeg; on clip.mkv it names FFmpeg. For img.png on photo.png
    // the missing program comes first, and only with the tools present is the same format
    // reported. An edit such as edit.compress on a matching file is turned down as no conversion
    // job, even with no tools at all.
    const Case cases[] = {
        {"vid.mp4", "notes.txt", false, FailureKind::Unsupported, "vid.mp4 takes video files, not this one"},
        {"edit.compress", "notes.txt", false, FailureKind::Unsupported,
         "edit.compress takes image, video, audio, pdf files, not this one"},
        {"img.png", "photo.png", true, FailureKind::Unsupported,
         "img.png cannot run on this file here (same format, or a converter lacks a feature)"},
        {"edit.join", "clip.mkv", true, FailureKind::Unsupported, "edit.join takes two or more files"},
        {"vid.mp4", "clip.mkv", false, FailureKind::MissingConverter, "vid.mp4 needs FFmpeg, which was not found"},
        {"img.png", "photo.png", false, FailureKind::MissingConverter, "img.png needs FFmpeg, which was not found"},
        {"office.pdf", "slides.pptx", false, FailureKind::MissingConverter,
         "office.pdf needs LibreOffice, which was not found"},
        {"edit.compress", "clip.mkv", false, FailureKind::Failed, "operation `edit.compress` is not a conversion job"},
        {"edit.merge_pdf", "broken.pdf", false, FailureKind::Failed,
         "operation `edit.merge_pdf` is not a conversion job"},
        // Not a PDF: no program would help.
        {"tool.split_pdf", "broken.pdf", false, FailureKind::Failed,
         "not a PDF this build can read (the content is not a .pdf file)"},
        {"img.jpg", "missing.png", false, FailureKind::Failed,
         "`" + (dir / "missing.png").string() + "` is not a regular file"},
    };
    for (const auto& c : cases) {
        auto r = cli(c.id, dir / c.input, c.with_media ? media_tools() : none);
        ASSERT_FALSE(r) << c.id;
        EXPECT_EQ(r.error().message, c.message) << c.id << " on " << c.input;
        EXPECT_EQ(r.error().kind, c.kind) << c.id << " on " << c.input;
    }

    // A failing program reaches the command line as its message alone.
    auto ff = cli("aud.mp3", dir / "noise.wav", media_tools());
    // The file has a .wav name and nonsense inside, so it passes the checks on its kind and fails
    // only when FFmpeg reads it.
    ASSERT_FALSE(ff);
    EXPECT_EQ(ff.error().kind, FailureKind::Failed);
    EXPECT_FALSE(ff.error().message.empty());
    EXPECT_FALSE(ff.error().message.starts_with("FFmpeg")) << ff.error().message;
    // Through the engine the same failure names the tool first.
    const fs::path noise = dir / "noise.wav";
    // The span points at the local path and holds no copy, so that path has to outlive the call.
    auto engine = run_operation_on_file(act("aud.mp3"), std::span(&noise, 1), dir, media_tools(), cancel, progress);
    ASSERT_FALSE(engine);
    EXPECT_TRUE(engine.error().message().starts_with("FFmpeg failed: ")) << engine.error().message();

    // Raised last, since the flag is never lowered again and would turn every following run into a
    // cancelled one.
    cancel = true;
    auto c = cli("img.jpg", dir / "photo.png", none);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), (JobFailure{"cancelled", FailureKind::NotStarted}));

    EXPECT_EQ(folder_names(dir), before) << "refused and failed runs leave the folder as it was";
}

}  // namespace
