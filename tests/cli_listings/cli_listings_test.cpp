// What `ops`, `tools`, `inspect` and `notices` answer: the operations that
// apply to a picture, a video, a PDF and two files, with command lines that
// a POSIX shell runs as they are meant (tested through `sh -c` on hostile
// names); the text forms; and the notices with FFmpeg's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/listings/listings.hpp"
#include "cli/notices/notices.hpp"
#include "tests/support/process.hpp"
#include "tests/support/streams.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;
using nlohmann::json;

// ZK_BINARY_DIR must be a string literal given by the build. The program and the modules checked
// in the last test are all looked up in its bin folder.
const fs::path BIN = fs::path(ZK_BINARY_DIR) / "bin";
const std::string CLI = (BIN / "zentaruko-cli").string();

// Sample files are made once for the suite and copied into each test's own folder, so a test may
// add or change files there without another test seeing it.
class Listings : public test::TempDirTest {
protected:
    static void SetUpTestSuite() {
        // Allocated before the first ASSERT: a failing command leaves this function early, and
        // TearDownTestSuite still has the folder to delete.
        fixtures_ = new test::TempDir("listings");
        const fs::path d = fixtures_->path();
        // The test source has no end of its own, so -frames:v 1 makes it a single picture.
        // InspectOfRealFiles relies on the 64 by 48 size.
        ASSERT_EQ(test::run({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v",
                             "1", (d / "a.png").string()})
                      .code,
                  0);
        // Two inputs give the clip a picture track and a sound track, which the has_audio check
        // needs. Both sources are endless, so -t 1 is what ends the recording.
        ASSERT_EQ(test::run({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-f",
                             "lavfi", "-i", "sine", "-t", "1", "-pix_fmt", "yuv420p", (d / "clip.mov").string()})
                      .code,
                  0);
        // Each showpage ends one page, so the file has two. No page size is given; the pages take
        // Ghostscript's default, which InspectOfRealFiles expects to be 595 by 842 points.
        ASSERT_EQ(test::run({"gs", "-q", "-sDEVICE=pdfwrite", "-o", (d / "doc.pdf").string(), "-c", "showpage showpage"})
                      .code,
                  0);
    }
    static void TearDownTestSuite() {
        delete fixtures_;
        fixtures_ = nullptr;
    }
    void SetUp() override {
        for (const char* name : {"a.png", "clip.mov", "doc.pdf"}) fs::copy_file(fixtures_->path() / name, dir / name);
    }

    // Takes the arguments by value because the program's path is put in front of them.
    test::StreamsResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), CLI);
        return test::run_streams(args, options());
    }
    // Shared by direct runs and by the runs through sh. The working folder lets tests use bare
    // file names, and HOME and the state folder point below it, away from the user's own. BIN
    // comes first in PATH so that a printed line starting with plain "zentaruko-cli" finds this
    // build; the old PATH stays behind it for sh and the converters.
    test::StreamsOptions options() {
        test::StreamsOptions o;
        o.cwd = dir;
        o.env["HOME"] = (dir / ".home").string();
        o.env["XDG_STATE_HOME"] = (dir / ".state").string();
        o.env["PATH"] = BIN.string() + ":" + std::string(std::getenv("PATH"));
        return o;
    }
    // The "--" ends the options, so a name like "-lead.png" is taken as a file. EXPECT is used
    // because ASSERT cannot return from a function with a result; if the output is not JSON, parse
    // throws and the test fails there. An empty list asks for the operations without files.
    json ops(std::vector<std::string> files) {
        files.insert(files.begin(), {"ops", "--json", "--"});
        const auto r = cli(files);
        EXPECT_EQ(r.code, 0) << r.err;
        return json::parse(r.out);
    }
    // Keeps the order of the answer, which the test with a picture and a video compares as well.
    static std::vector<std::string> ids(const json& answer) {
        std::vector<std::string> out;
        for (const auto& e : answer.at("operations")) out.push_back(e.at("id"));
        return out;
    }
    static json entry(const json& answer, const std::string& id) {
        for (const auto& e : answer.at("operations"))
            if (e.at("id") == id) return e;
        // An operation that is not listed becomes a JSON null. Tests can compare with nullptr, and
        // calling at("command") on it throws, so a missing entry fails the test instead of passing
        // unnoticed.
        return nullptr;
    }

    inline static test::TempDir* fixtures_ = nullptr;
};

TEST_F(Listings, OperationsThatApplyToEachFileAndToTwo) {
    const json picture = ops({"a.png"});
    EXPECT_EQ(picture.at("files"), json::array({"a.png"}));
    const auto pic = ids(picture);
    EXPECT_EQ(std::ranges::count(pic, "img.png"), 0) << "no conversion to the format it has";
    // A count of exactly 1 fails for an operation listed twice as well as for a missing one.
    for (const char* id : {"img.jpg", "img.webp", "img.pdf", "edit.crop", "edit.photo", "tool.rotate_cw", "act.zip"})
        EXPECT_EQ(std::ranges::count(pic, id), 1) << id;
    EXPECT_EQ(std::ranges::count(pic, "act.copy_path"), 0) << "wheel-only actions are left out";
    EXPECT_EQ(entry(picture, "img.jpg").at("command"), "zentaruko-cli convert a.png --to jpg");
    // X,Y,W,H is a placeholder to be replaced before the line can run; the jpg line above is
    // complete as printed.
    EXPECT_EQ(entry(picture, "edit.crop").at("command"), "zentaruko-cli image crop a.png --area X,Y,W,H");
    EXPECT_EQ(entry(picture, "tool.rotate_cw").at("command"), "zentaruko-cli run tool.rotate_cw a.png");
    EXPECT_EQ(entry(picture, "edit.metadata").at("command"), "zentaruko-cli strip a.png");
    EXPECT_EQ(entry(picture, "edit.crop").at("files"), "one");
    EXPECT_EQ(entry(picture, "img.jpg").at("output"), "jpg");
    // Keys of every entry in byte order.
    const std::string text = cli({"ops", "a.png", "--json"}).out;
    // Compared as raw text, since parsing would lose the key order and the layout. The match runs
    // without a gap from "command" to "ring", so it also shows that this entry has no "files" key
    // (it would sort before "id") and no "output" key (it would sort before "ring").
    EXPECT_NE(text.find("\"command\": \"zentaruko-cli run tool.rotate_cw a.png\",\n      \"id\": \"tool.rotate_cw\",\n"
                        "      \"interactive\": false,\n      \"name\": \"Rotate right\",\n      \"ring\": \"tools\""),
              std::string::npos);

    const auto video = ids(ops({"clip.mov"}));
    for (const char* id : {"vid.mp4", "edit.trim_video", "edit.frames", "edit.mute", "act.zip"})
        EXPECT_EQ(std::ranges::count(video, id), 1) << id;
    EXPECT_EQ(entry(ops({"clip.mov"}), "edit.trim_video").at("command"),
              "zentaruko-cli video trim clip.mov --from T --to T");

    const json pdf = ops({"doc.pdf"});
    for (const char* id : {"tool.pdf_grayscale", "edit.organize_pdf", "edit.redact_pdf", "tool.split_pdf"})
        EXPECT_EQ(std::ranges::count(ids(pdf), id), 1) << id;
    EXPECT_EQ(std::ranges::count(ids(pdf), "edit.merge_pdf"), 0) << "merging takes two or more";
    EXPECT_EQ(entry(pdf, "edit.organize_pdf").at("command"), "zentaruko-cli pdf pages doc.pdf --pages LIST");

    // Comparing whole vectors fixes both the set and its order: just the operations that take a
    // picture and a video together.
    EXPECT_EQ(ids(ops({"a.png", "clip.mov"})), (std::vector<std::string>{"edit.compress", "edit.metadata", "act.zip"}));
    EXPECT_EQ(entry(ops({"doc.pdf", "doc.pdf"}), "edit.merge_pdf"), nullptr) << "the same file twice is one input";

    // Without files: every operation with a command, what it takes and whether it can run here.
    const json all = ops({});
    EXPECT_FALSE(all.contains("files"));
    // An exact count: adding or removing an operation that has a command means changing this
    // number.
    EXPECT_EQ(all.at("operations").size(), 80u);
    EXPECT_EQ(entry(all, "act.zip").at("command"), "zentaruko-cli zip FILE");
    EXPECT_EQ(entry(all, "img.png").at("accepts"), json::array({"image"}));
    EXPECT_EQ(entry(all, "img.png").at("available"), true);
}

TEST_F(Listings, TextForms) {
    const auto r = cli({"ops", "a.png"});
    ASSERT_EQ(r.code, 0);
    // Columns are padded to the longest entry plus two spaces. Here the id column is 17 wide, so a
    // picture operation with an id longer than 15 characters would shift this line and the one
    // checked below.
    EXPECT_NE(r.out.find("\nedit.crop        Crop                 zentaruko-cli image crop a.png --area X,Y,W,H\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("act.zip          Zip                  zentaruko-cli zip a.png\n"));
    EXPECT_EQ(operations_text(json{{"operations", json::array()}}), "Nothing can be done with these files together.\n");
    const std::string listing = cli({"list"}).out;
    EXPECT_NE(listing.find("\nact.zip  "), std::string::npos);
    // An entry without a command shows the kinds it accepts instead. Widths follow the content:
    // the longest id, "edit.z", has 6 characters, so names start at column 8, and the longest
    // name, "Zed", has 3, so the last column starts 5 further on.
    EXPECT_EQ(operations_text(json{{"operations",
                                    {{{"id", "x.y"}, {"name", "Y"}, {"accepts", {"image", "pdf"}}, {"available", false}},
                                     {{"id", "edit.z"}, {"name", "Zed"}, {"interactive", true}, {"command", "zentaruko edit z FILE"}}}}}),
              "x.y     Y    image, pdf  (needs a converter not found here)\n"
              "edit.z  Zed  zentaruko edit z FILE (opens the app)\n");

    // An inventory filled by hand makes the expected text independent of the converters installed
    // on this machine.
    ToolInventory none;
    EXPECT_EQ(converters_text(list_converters(none)),
              "FFmpeg       not found (needed for video, sound, WebP and AVIF pictures, rotating)\n"
              "Ghostscript  not found (needed for compressing PDFs, grayscale, PDF pages to pictures)\n"
              "LibreOffice  not found (needed for old .doc and .ppt files, presentations to formats other than PDF)\n"
              "Built in:    pictures, documents, spreadsheets, Word, Excel and PowerPoint files to PDF, subtitles, PDF "
              "merge and split, archives\n");
    ToolInventory some;
    some.ffmpeg = "/opt/ff/ffmpeg";
    EXPECT_TRUE(converters_text(list_converters(some))
                    .starts_with("FFmpeg       /opt/ff/ffmpeg\n             no libass: cannot draw subtitles "
                                 "(`video subtitles`)\nGhostscript  not found"));
    // This one capability turns libass from missing to present. The key belongs to FFmpeg's entry,
    // the first; Ghostscript's entry has none, and its path is null because it was not found.
    some.capabilities = {"filter:subtitles"};
    const json answer = list_converters(some);
    EXPECT_EQ(answer.at("tools")[0].at("libass"), true);
    EXPECT_FALSE(answer.at("tools")[1].contains("libass"));
    EXPECT_EQ(answer.at("tools")[1].at("path"), nullptr);

    // Each row covers one form: "1 page" against "2 pages", 12.3451 s rounded up to 12.35 rather
    // than cut to 12.34, and an error in place of the kind. A field counts as remove only when
    // "editable" is false and also when the key is absent, as for exif/Other. page_sizes and
    // has_audio do not appear in the text.
    const json files{{"files",
                      {{{"file", "one.pdf"}, {"kind", "pdf"}, {"bytes", 10}, {"pages", 1}},
                       {{"file", "two.pdf"}, {"kind", "pdf"}, {"bytes", 20}, {"pages", 2}, {"page_sizes", {{1, 2}}}},
                       {{"file", "a.mp3"}, {"kind", "audio"}, {"bytes", 5}, {"duration", 12.3451}, {"has_audio", true}},
                       {{"file", "p.jpg"},
                        {"kind", "image"},
                        {"bytes", 7},
                        {"size", {1920, 1080}},
                        {"fields",
                         {{{"name", "exif/Model"}, {"value", "X"}, {"editable", true}},
                          {{"name", "exif/Thumb"}, {"value", ""}, {"editable", false}},
                          {{"name", "exif/Other"}, {"value", "v"}}}}},
                       {{"file", "gone.png"}, {"error", "gone.png: no such file"}}}}};
    EXPECT_EQ(inspect_text(files),
              "one.pdf: pdf, 10 bytes, 1 page\n"
              "two.pdf: pdf, 20 bytes, 2 pages\n"
              "a.mp3: audio, 5 bytes, 12.35 s\n"
              "p.jpg: image, 7 bytes, 1920x1080 px\n"
              "    exif/Model = X\n"
              "    exif/Thumb =  (remove only)\n"
              "    exif/Other = v (remove only)\n"
              "gone.png: error: gone.png: no such file\n");
}

TEST_F(Listings, InspectOfRealFiles) {
    const auto r = cli({"inspect", "a.png", "doc.pdf", "clip.mov", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const json files = json::parse(r.out).at("files");
    ASSERT_EQ(files.size(), 3u);
    // Results stand in the order of the arguments, so index 0 is the picture, 1 the PDF and 2 the
    // clip.
    EXPECT_EQ(files[0].at("size"), json::array({64, 48}));
    EXPECT_EQ(files[0].at("file"), "a.png");
    EXPECT_EQ(files[1].at("pages"), 2);
    EXPECT_EQ(files[1].at("page_sizes")[0], json::array({595.0, 842.0}));
    EXPECT_EQ(files[2].at("kind"), "video");
    EXPECT_TRUE(files[2].at("has_audio").get<bool>());
    const auto text = cli({"info", "doc.pdf"});
    // Only the start and the end of the line are checked, as the byte count depends on the
    // Ghostscript that wrote the file.
    EXPECT_TRUE(text.out.starts_with("doc.pdf: pdf, ")) << text.out;
    EXPECT_TRUE(text.out.find(", 2 pages\n") != std::string::npos) << text.out;
}

// The printed command lines do what their entries say when a shell runs
// them, also for names a shell would otherwise read as code or as options.
TEST_F(Listings, PrintedCommandLinesRunInAShell) {
    // The names cover a single quote with $( ), a double quote with backticks and a backslash, a
    // leading dash, and a plain name as control. Each touch would leave a file in the working
    // folder if a shell ran it.
    const std::vector<std::string> names{"it's $(touch PWNED) a.png", "q\"`touch PWNED2`\\ b.png", "-lead.png",
                                         "plain_name-1.png"};
    for (const auto& name : names) fs::copy_file(dir / "a.png", dir / name);
    // Nothing is expanded inside single quotes, but a single quote cannot stand there itself. So
    // the quoted part is closed, an escaped quote is written, and a new part is opened.
    EXPECT_EQ(shell_word("it's $(x).png"), "'it'\\''s $(x).png'");
    // Quotes would not help here: the shell removes them and the program would still see a leading
    // dash. The ./ makes it a path.
    EXPECT_EQ(shell_word("-lead.png"), "./-lead.png");
    EXPECT_EQ(shell_word("photos/a_b-1.png"), "photos/a_b-1.png");
    EXPECT_EQ(shell_word("a\\b.png"), "'a\\b.png'") << "a backslash means something to a shell";

    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const json answer = ops({name});
        const fs::path stem = fs::path(name).stem();
        struct Check {
            const char* id;
            fs::path made;
        };
        const Check checks[] = {
            {"img.jpg", stem.string() + ".jpg"},
            {"edit.metadata", stem.string() + " (no metadata).png"},
            {"act.zip", stem.string() + ".zip"},
        };
        for (const auto& c : checks) {
            const std::string command = entry(answer, c.id).at("command");
            SCOPED_TRACE(command);
            // The -q comes after the file names, so the printed line must still accept options
            // there. A "--" in front of the names would turn -q into another file, which the ./
            // form avoids.
            const auto r = test::run_streams({"sh", "-c", command + " -q"}, options());
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(fs::exists(dir / c.made)) << c.made;
        }
    }
    // Checked after all the commands, so a substitution run by any of them shows up here.
    EXPECT_FALSE(fs::exists(dir / "PWNED"));
    EXPECT_FALSE(fs::exists(dir / "PWNED2"));

    // Two files in one command line.
    const std::string zip = entry(ops({names[0], names[1]}), "act.zip").at("command");
    const auto r = test::run_streams({"sh", "-c", zip + " --json"}, options());
    ASSERT_EQ(r.code, 0) << r.err;
    // The reported input equals the original name, so quoting and the shell's reading of it cancel
    // out exactly.
    EXPECT_EQ(json::parse(r.out).at("results")[0].at("input"), names[0]);
}

// Follows the lookup step by step: no files give the built-in text alone, a file in the Resources
// folder beside the program's folder is used, and the copy in tools is taken instead once it
// exists. The licence comes before the sources.
TEST_F(Listings, NoticesWithFfmpegsFiles) {
    const fs::path program = dir / "bin";
    fs::create_directories(program / "tools");
    fs::create_directories(dir / "Resources");
    const std::string rule(80, '=');
    const auto block = [&](const char* name, const std::string& text) {
        return "\n\n" + rule + "\n" + name + "\n" + rule + "\n\n" + text;
    };
    EXPECT_EQ(notices_with_files(program), notices_text());
    test::write_text(dir / "Resources" / "ffmpeg-SOURCES.txt", "sources from resources\n");
    EXPECT_EQ(notices_with_files(program),
              std::string(notices_text()) + block("ffmpeg-SOURCES.txt", "sources from resources\n"));
    test::write_text(program / "tools" / "ffmpeg-SOURCES.txt", "sources from tools\n");
    test::write_text(program / "tools" / "ffmpeg-LICENSE.txt", "licence\n");
    EXPECT_EQ(notices_with_files(program), std::string(notices_text()) + block("ffmpeg-LICENSE.txt", "licence\n") +
                                               block("ffmpeg-SOURCES.txt", "sources from tools\n"));
    // The byte 0xFF never occurs in UTF-8. A file that is not text is left out whole, heading
    // included, while the other file is still printed.
    test::write_text(program / "tools" / "ffmpeg-LICENSE.txt", "not text \xff\n");
    EXPECT_EQ(notices_with_files(program), std::string(notices_text()) + block("ffmpeg-SOURCES.txt", "sources from tools\n"));

    // The built-in text names what the program is built with, and the
    // program prints this machine's FFmpeg licence after it.
    const std::string_view text = notices_text();
    EXPECT_TRUE(text.ends_with("\n"));
    for (const char* part : {"libqpdf", "libfmt", "fonts-noto-core", "libstdc++6", "Ghostscript", "LibreOffice"})
        EXPECT_NE(text.find(part), std::string_view::npos) << part;
    // The real program looks for the files itself, so the last check needs an ffmpeg-LICENSE.txt
    // where this build finds it.
    const auto printed = cli({"licences"});
    EXPECT_EQ(printed.code, 0);
    EXPECT_TRUE(printed.out.starts_with(text));
    EXPECT_NE(printed.out.find(rule + "\nffmpeg-LICENSE.txt\n"), std::string::npos);
}

// Every library the program and its modules load belongs to a package the
// notices name.
TEST_F(Listings, NoticesCoverEveryLoadedLibrary) {
    std::string listed;
    // ldd shows linked libraries but not what a program loads while running, so the modules are
    // asked for separately. A library used by several of them is simply checked more than once.
    for (const fs::path& file : {fs::path(CLI), BIN / "zentaruko-cli-work.so", BIN / "zentaruko-exr.so"}) {
        const auto ldd = test::run({"ldd", file.string()});
        ASSERT_EQ(ldd.code, 0) << file;
        listed += ldd.out;
    }
    // Each library as ldd names it and as its real path; dpkg knows one.
    std::vector<std::pair<std::string, std::string>> libs;
    std::vector<std::string> query{"dpkg", "-S"};
    // In "libx.so => /usr/lib/libx.so (0x7f...)" the step of 3 lands on the slash, and the path
    // runs to the next space. Lines without a path after the arrow, such as the kernel's virtual
    // library, are passed over.
    for (std::size_t at = 0; (at = listed.find("=> /", at)) != std::string::npos;) {
        at += 3;
        const std::string lib = listed.substr(at, listed.find(' ', at) - at);
        libs.emplace_back(lib, fs::canonical(lib).string());
        query.push_back(libs.back().first);
        query.push_back(libs.back().second);
    }
    // Without this, a change in ldd's output that left the list empty would let the loop below
    // pass with nothing checked.
    ASSERT_GT(libs.size(), 10u);
    // The exit code is not checked: dpkg reports failure as soon as one path has no owner, which
    // is expected when only one of the two forms is known to it.
    const auto owners = test::run(query, test::RunOptions(test::ErrTo::Null));
    const std::string text(notices_text());
    for (const auto& [lib, real] : libs) {
        std::string package;
        for (const std::string& path : {lib, real}) {
            // A dpkg line reads "package:arch: /path". With the ": " before and the line end after
            // it, a path cannot match as part of a longer one.
            const auto at = owners.out.find(": " + path + "\n");
            if (at == std::string::npos) continue;
            // Goes back to the start of that line; the first line has no newline before it, hence
            // the start at 0. Cutting at the first colon then drops the architecture, so
            // "libx1:amd64" gives "libx1".
            const auto line = owners.out.rfind('\n', at);
            package = owners.out.substr(line == std::string::npos ? 0 : line + 1);
            package = package.substr(0, package.find(':'));
            break;
        }
        ASSERT_FALSE(package.empty()) << lib;
        // The sanitizer build's own runtimes are never shipped.
        if (package.starts_with("libasan") || package.starts_with("libubsan")) continue;
        // The space after the name keeps "libx1" from being satisfied by a notice for "libx12".
        EXPECT_NE(text.find("Debian package " + package + " "), std::string::npos) << package << " (" << lib << ")";
    }
}

}  // namespace
