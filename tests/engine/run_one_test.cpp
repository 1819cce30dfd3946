// One action on one file: every route over small fixture files, the
// office.pdf decision tree, cancellation and clean-up, and the job notes.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "codec/codec.hpp"
#include "core/tools/tools.hpp"
#include "core/engine/run_one.hpp"
#include "tests/engine/engine_fixture.hpp"
#include "tests/support/documents.hpp"
#include "tests/support/small_disk.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zk;
using zk::test::TempDir;

class RunOne : public test::EngineTest {
protected:
    RunOne() { progress = [this](const Progress& p) { seen.push_back(p); }; }

    // A fake LibreOffice that copies a real PDF as its result, or fails.
    fs::path fake_soffice(bool works) {
        test::write_pdf(dir / "lo.pdf", {"LibreOffice made this"});
        const std::string body = works ? "n=$(basename \"$8\"); cp '" + (dir / "lo.pdf").string() + "' \"$7/${n%.*}.pdf\"\n"
                                       : "echo 'Error: source file could not be loaded' >&2\nexit 1\n";
        return test::write_script(dir / "soffice", "touch '" + (dir / "lo-ran").string() + "'\n" + body);
    }

    // A fake office worker that copies a real PDF and reports findings.
    fs::path fake_worker(const std::string& extra = "") {
        test::write_pdf(dir / "worker.pdf", {"The worker made this"});
        return test::write_script(dir / "worker", "cp '" + (dir / "worker.pdf").string() +
                                                      "' \"$3\"\nprintf 'no-font: \\344\\270\\255\\nleft-out: 3\\n'\n" +
                                                      extra);
    }

    // A stand-in FFmpeg: a probe (five arguments) gets the text of `report`
    // as the file's report; a run keeps its arguments in `args`, says one
    // second is done, then fails with the text of `said` when there is one
    // or writes its output.
    fs::path stand_in_ffmpeg() {
        const auto at = [&](const char* name) { return "'" + (dir / name).string() + "'"; };
        return test::write_script(dir / "bin" / "ffmpeg",
                                  "echo started >> " + at("starts") + "\n"
                                  "for a; do last=$a; done\n"
                                  "if [ $# -eq 5 ]; then cat " + at("report") + " >&2; exit 1; fi\n"
                                  "printf '%s\\n' \"$@\" > " + at("args") + "\n"
                                  "printf 'out_time_us=1000000\\nprogress=continue\\n'\n"
                                  "if [ -s " + at("said") + " ]; then cat " + at("said") + " >&2; exit 1; fi\n"
                                  "printf made > \"${last#file:}\"\n");
    }

    // The stand-in's arguments from the first "-i" on, with
    // the input and the output shown as the row writes them.
    std::string stand_in_args(const fs::path& input) {
        std::vector<std::string> args;
        std::istringstream lines(test::read_text(dir / "args"));
        for (std::string a; std::getline(lines, a);) args.push_back(a);
        const auto from = std::find(args.begin(), args.end(), "-i");
        if (from == args.end()) return "";
        args.erase(args.begin(), from);
        for (auto& a : args)
            if (a == "file:" + input.string()) a = "{in}";
        args.back() = "{out}";
        return fmt::format("{}", fmt::join(args, " "));
    }

    // The subtitle, table, text and PDF fixtures the built-in routes read.
    void write_documents() {
        test::write_text(dir / "subs.srt", "1\n00:00:01,000 --> 00:00:02,500\nHello there\n\n");
        test::write_text(dir / "table.csv", "name,count\napples,3\n");
        test::write_text(dir / "notes.txt", "A plain note\n\nSecond paragraph\n");
        test::write_text(dir / "readme.md", "# Title\n\nSome *marked* text\n");
        test::write_pdf(dir / "three.pdf", {"Page one", "Page two", "Page three"});
        test::write_pdf(dir / "one.pdf", {"Only page"});
    }

    // photo.png, and cut.png: its first half.
    void write_pictures() {
        const std::string png = encode_picture_bytes(Picture::allocate(8, 6, 3), ImageFormat::Png, 0).value_or("");
        test::write_text(dir / "photo.png", png);
        test::write_text(dir / "cut.png", png.substr(0, png.size() / 2));
    }

    std::vector<Progress> seen;
};

TEST_F(RunOne, EveryRouteOverFixtureFiles) {
    const ToolInventory media = media_tools();
    ASSERT_TRUE(media.ffmpeg && media.ghostscript) << "FFmpeg and Ghostscript are needed";

    lavfi("testsrc2=size=64x32", "photo.jpg", {"-frames:v", "1"});
    lavfi("sine=frequency=440:duration=1", "tone.wav");
    write_documents();
    test::write_text(dir / "minutes.doc", "{\\rtf1\\ansi Minutes of the meeting\\par}");
    test::write_docx(dir / "report.docx", {"Quarterly report"});

    ToolInventory lo = media;
    lo.libreoffice = test::real_soffice();
    ToolInventory no_gs = media;
    no_gs.ghostscript.reset();
    ToolInventory worker = media;
    worker.office_worker = test::real_worker().value_or(fake_worker());

    using Check = std::function<void(const fs::path&)>;
    const auto contains = [](std::string hay, const std::string& needle) {
        EXPECT_NE(hay.find(needle), std::string::npos) << needle;
    };
    const auto entry_has = [&](const std::string& entry, const std::string& text) -> Check {
        return [=](const fs::path& p) { contains(test::zip_entry(p, entry).value_or(""), text); };
    };
    const auto pdf_has = [&](const std::string& text, int pages) -> Check {
        return [=](const fs::path& p) {
            contains(test::pdf_text(p), text);
            EXPECT_EQ(test::pdf_pages(p), pages);
        };
    };
    struct Row {
        const char* id;
        const char* input;
        const ToolInventory* inv;
        const char* output;
        bool folder;
        Check check;
    };
    const Row rows[] = {
        {"img.png", "photo.jpg", &media, "photo.png", false,
         [](const fs::path& p) { EXPECT_EQ(test::read_text(p).substr(0, 4), "\x89PNG"); }},
        {"img.png", "photo.jpg", &media, "photo 2.png", false, [](const fs::path&) {}},
        {"tool.rotate_cw", "photo.jpg", &media, "photo (rotated).jpg", false,
         [](const fs::path& p) {
             EXPECT_EQ(test::stream_field(p, "width"), "32");
             EXPECT_EQ(test::stream_field(p, "height"), "64");
         }},
        {"sub.vtt", "subs.srt", &media, "subs.vtt", false,
         [&](const fs::path& p) {
             const std::string vtt = test::read_text(p);
             EXPECT_TRUE(vtt.starts_with("WEBVTT"));
             contains(vtt, "00:00:01.000 --> 00:00:02.500");
         }},
        {"sheet.xlsx", "table.csv", &media, "table.xlsx", false, entry_has("xl/sharedStrings.xml", "apples")},
        {"sheet.ods", "table.csv", &media, "table.ods", false, entry_has("content.xml", "apples")},
        {"doc.docx", "notes.txt", &media, "notes.docx", false, entry_has("word/document.xml", "A plain note")},
        {"office.pdf", "readme.md", &media, "readme.pdf", false, pdf_has("marked", 1)},
        {"tool.split_pdf", "three.pdf", &media, "three (pages)", true,
         [](const fs::path& p) { EXPECT_EQ(test::folder_names(p).size(), 3u); }},
        {"tool.split_pdf", "one.pdf", &media, "one (pages).pdf", false, pdf_has("Only page", 1)},
        // The built-in splitter does it alone; Ghostscript is only its stand-in.
        {"tool.split_pdf", "three.pdf", &no_gs, "three (pages) 2", true,
         [](const fs::path& p) { EXPECT_EQ(test::folder_names(p).size(), 3u); }},
        {"aud.mp3", "tone.wav", &media, "tone.mp3", false,
         [](const fs::path& p) { EXPECT_EQ(test::stream_field(p, "codec_name"), "mp3"); }},
        {"pdf.txt", "three.pdf", &media, "three.txt", false,
         [&](const fs::path& p) { contains(test::read_text(p), "Page two"); }},
        {"tool.pdf_grayscale", "three.pdf", &media, "three (grayscale).pdf", false, pdf_has("Page three", 3)},
        {"office.pdf", "report.docx", &worker, "report.pdf", false,
         pdf_has(test::real_worker() ? "report" : "The worker made this", 1)},
        {"doc.docx", "minutes.doc", &lo, "minutes.docx", false, entry_has("word/document.xml", "Minutes")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.id) + " on " + row.input);
        if (row.inv == &lo && !lo.libreoffice) continue;
        seen.clear();
        auto r = run(row.id, dir / row.input, *row.inv);
        ASSERT_TRUE(r) << r.error().message();
        ASSERT_EQ(r->size(), 1u);
        EXPECT_EQ(r->front(), dir / row.output);
        EXPECT_EQ(fs::is_directory(r->front()), row.folder);
        row.check(r->front());
        // LibreOffice runs report no progress of their own.
        if (row.inv != &lo) {
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back(), Progress::at(1.0f));
        }
    }
    // Nothing hidden stays behind, and no LibreOffice keeps running.
    for (const auto& name : test::folder_names(dir.path())) EXPECT_FALSE(name.starts_with(".zentaruko-")) << name;
    EXPECT_TRUE(test::processes_gone(dir.path().string(), "soffice"));
}

TEST_F(RunOne, EngineRefusesNonConversionsAndFolders) {
    const ToolInventory none;
    fs::create_directory(dir / "photos.jpg");
    auto folder = run("img.png", dir / "photos.jpg", none);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, EngineErrorKind::NotARegularFile);
    auto editor = run("edit.crop", dir / "photos.jpg", none);
    ASSERT_FALSE(editor);
    EXPECT_EQ(editor.error().kind, EngineErrorKind::NotAConversion);
    std::vector<fs::path> no_inputs;
    auto empty = run_operation_on_file(test::act("img.png"), no_inputs, dir.path(), none, cancel, progress);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, EngineErrorKind::NotARegularFile);
    EXPECT_EQ(empty.error().text, "");

    // A missing output folder fails first: no name is taken and no program starts.
    const fs::path photo = test::write_text(dir / "photo.jpg", "x");
    const fs::path tone = test::write_text(dir / "tone.wav", "x");
    ToolInventory fake;
    fake.ffmpeg = test::write_script(dir / "ffmpeg", "touch '" + (dir / "ffmpeg-ran").string() + "'\n");
    const fs::path gone = dir / "gone";
    const auto before = test::folder_names(dir.path());
    for (const auto& [id, input] : {std::pair{"img.png", photo}, std::pair{"aud.mp3", tone}}) {
        auto r = run(id, input, fake, gone);
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error().kind, EngineErrorKind::Io) << id;
        EXPECT_EQ(r.error().message(), gone.string() + ": no such folder") << id;
        EXPECT_EQ(test::folder_names(dir.path()), before) << id;
    }
    // Pages into a folder where no work folder can be made: the I/O error,
    // and Ghostscript never starts.
    test::write_pdf(dir / "three.pdf", {"One", "Two", "Three"});
    fake.ghostscript = test::write_script(dir / "gs", "touch '" + (dir / "gs-ran").string() + "'\n");
    auto pages = run("pdf.png", dir / "three.pdf", fake, "/proc");
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().kind, EngineErrorKind::Io);
    EXPECT_FALSE(fs::exists(dir / "gs-ran"));
}

// The converters built into the program, with no program on the computer:
// what they make, what they refuse, and cancellation before and during a
// run; no failure leaves a file.
TEST_F(RunOne, OwnConvertersWithoutPrograms) {
    const ToolInventory none;
    write_pictures();
    write_documents();
    test::write_text(dir / "broken.xlsx", "not a workbook");
    test::write_text(dir / "broken.docx", "not a document");
    // Files whose reading fails (EIO), as on a failing disk.
    for (const char* name : {"unreadable.png", "unreadable.srt"}) fs::create_symlink("/proc/self/mem", dir / name);
    const auto before = test::folder_names(dir.path());

    const auto made = [](const char* entry, const char* text) {
        return [=](const fs::path& p) {
            const std::string got = entry ? test::zip_entry(p, entry).value_or("") : test::read_text(p);
            EXPECT_NE(got.find(text), std::string::npos) << text;
        };
    };
    struct Made {
        const char* id;
        const char* input;
        const char* output;
        std::function<void(const fs::path&)> check;
    };
    const Made made_rows[] = {
        {"img.jpg", "photo.png", "photo.jpg", made(nullptr, "\xff\xd8\xff")},
        {"sub.vtt", "subs.srt", "subs.vtt", made(nullptr, "00:00:01.000 --> 00:00:02.500")},
        {"sheet.xlsx", "table.csv", "table.xlsx", made("xl/sharedStrings.xml", "apples")},
        {"doc.docx", "notes.txt", "notes.docx", made("word/document.xml", "A plain note")},
        {"office.pdf", "readme.md", "readme.pdf", [](const fs::path& p) { EXPECT_EQ(test::pdf_pages(p), 1); }},
        {"tool.split_pdf", "three.pdf", "three (pages)",
         [](const fs::path& p) { EXPECT_EQ(test::folder_names(p).size(), 3u); }},
        {"tool.split_pdf", "one.pdf", "one (pages).pdf", [](const fs::path& p) { EXPECT_EQ(test::pdf_pages(p), 1); }},
    };
    for (const auto& row : made_rows) {
        SCOPED_TRACE(std::string(row.id) + " on " + row.input);
        seen.clear();
        auto r = run(row.id, dir / row.input, none);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->front(), dir / row.output);
        row.check(r->front());
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), Progress::at(1.0f));
        fs::remove_all(r->front());
    }

    struct Refused {
        const char* id;
        const char* input;
        const char* message;  // its start
        bool cancel_first;
        bool cancel_when_busy;
    };
    const Refused refused_rows[] = {
        {"img.png", "cut.png", "Zentaruko failed: not an image this build can read (PNG: ", false, false},
        {"sheet.csv", "broken.xlsx", "Zentaruko failed: ", false, false},
        {"doc.odt", "broken.docx", "Zentaruko failed: ", false, false},
        // Only a full disk is named as a disk fault; other read failures are ours.
        {"img.jpg", "unreadable.png", "Zentaruko failed: ", false, false},
        {"sub.vtt", "unreadable.srt", "Input/output error", false, false},
        {"img.png", "photo.png", "cancelled", true, false},
        {"sheet.xlsx", "table.csv", "cancelled", false, true},
    };
    for (const auto& row : refused_rows) {
        SCOPED_TRACE(std::string(row.id) + " on " + row.input);
        cancel = row.cancel_first;
        progress = [&](const Progress& p) {
            if (row.cancel_when_busy && p == Progress::busy()) cancel = true;
        };
        auto r = run(row.id, dir / row.input, none);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind == EngineErrorKind::Cancelled, row.cancel_first || row.cancel_when_busy);
        EXPECT_TRUE(r.error().message().starts_with(row.message)) << r.error().message();
        EXPECT_EQ(test::folder_names(dir.path()), before);
    }
}

TEST_F(RunOne, OfficePdfDecisionTree) {
    test::write_docx(dir / "report.docx", {"Quarterly report"});
    test::write_zip(dir / "slides.pptx", {{"ppt/slides/slide1.xml", "<p:sld xmlns:p=\"p\"><a:t xmlns:a=\"a\">Slide</a:t></p:sld>"}});
    const fs::path docx = dir / "report.docx";
    const fs::path pptx = dir / "slides.pptx";
    const auto pdf_says = [&](const fs::path& p, const std::string& text) {
        EXPECT_NE(test::pdf_text(p).find(text), std::string::npos) << text;
        fs::remove(p);
    };
    const auto tools = [&](bool lo, bool lo_works, bool worker, bool worker_works) {
        ToolInventory inv;
        if (lo) inv.libreoffice = fake_soffice(lo_works);
        if (worker) inv.office_worker = worker_works ? fake_worker() : test::write_script(dir / "worker", "exit 1\n");
        fs::remove(dir / "lo-ran");
        return inv;
    };

    // LibreOffice present and working: it alone runs.
    auto r = run("office.pdf", docx, tools(true, true, true, true));
    ASSERT_TRUE(r) << r.error().message();
    pdf_says(dir / "report.pdf", "LibreOffice made this");
    EXPECT_TRUE(take_job_notes(dir / "report.pdf").empty());

    // LibreOffice fails: the worker takes over and its findings become notes.
    r = run("office.pdf", docx, tools(true, false, true, true));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(fs::exists(dir / "lo-ran"));
    EXPECT_EQ(take_job_notes(dir / "report.pdf"),
              (std::vector<std::string>{
                  "this computer has no font for Chinese text, so it is empty boxes in the PDF; install one (on Linux: "
                  "noto-fonts-cjk) and convert again",
                  "3 parts of the document in a format Zentaruko does not draw (EMF or WMF pictures, for example) were "
                  "left out of the PDF; LibreOffice converts them"}));
    pdf_says(dir / "report.pdf", "The worker made this");

    // LibreOffice and the worker fail: a document still gets the built-in layout.
    r = run("office.pdf", docx, tools(true, false, true, false));
    ASSERT_TRUE(r) << r.error().message();
    pdf_says(dir / "report.pdf", "Quarterly report");

    // ... a presentation reports LibreOffice's own error.
    auto slides = run("office.pdf", pptx, tools(true, false, true, false));
    ASSERT_FALSE(slides);
    EXPECT_EQ(slides.error().tool, "LibreOffice");
    EXPECT_EQ(slides.error().text, "Error: source file could not be loaded");
    slides = run("office.pdf", pptx, tools(true, false, false, false));
    ASSERT_FALSE(slides);
    EXPECT_EQ(slides.error().tool, "LibreOffice") << "a missing worker counts as failing";
    // The worker reads only the OOXML formats: an .odp keeps LibreOffice's error.
    test::write_zip(dir / "slides.odp", {{"content.xml", "<office:document-content/>"}});
    slides = run("office.pdf", dir / "slides.odp", tools(true, false, true, true));
    ASSERT_FALSE(slides);
    EXPECT_EQ(slides.error().tool, "LibreOffice");
    fs::remove(dir / "slides.odp");
    // A folder where no work folder can be made: the I/O error, and
    // LibreOffice never starts.
    slides = run("office.pdf", pptx, tools(true, true, false, false), "/proc");
    ASSERT_FALSE(slides);
    EXPECT_EQ(slides.error().kind, EngineErrorKind::Io);
    EXPECT_FALSE(fs::exists(dir / "lo-ran"));

    // No LibreOffice: the worker runs (route 10) and its notes are kept.
    r = run("office.pdf", pptx, tools(false, false, true, true));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->front(), dir / "slides.pdf");
    EXPECT_EQ(take_job_notes(dir / "slides.pdf").size(), 2u);
    pdf_says(dir / "slides.pdf", "The worker made this");

    // Neither: the built-in layout for a document, nothing for a presentation.
    r = run("office.pdf", docx, tools(false, false, false, false));
    ASSERT_TRUE(r) << r.error().message();
    pdf_says(dir / "report.pdf", "Quarterly report");
    slides = run("office.pdf", pptx, tools(false, false, false, false));
    ASSERT_FALSE(slides);
    EXPECT_EQ(slides.error().kind, EngineErrorKind::ToolNotFound);
    EXPECT_EQ(slides.error().tool, "LibreOffice");

    for (const auto& name : test::folder_names(dir.path())) {
        EXPECT_FALSE(name.starts_with(".zentaruko-")) << name;
        EXPECT_NE(name, "slides.pdf");
    }
}

TEST_F(RunOne, CancelLeavesNothingBehind) {
    test::write_docx(dir / "report.docx", {"Quarterly report"});
    const fs::path docx = dir / "report.docx";
    const fs::path sleeper = test::write_script(dir / "sleeper", "sleep 30\n");
    const auto cancel_when_running = [&](const std::string& marker, const std::string& name) {
        return std::thread([this, marker, name] {
            test::wait_for_process(marker, name, 30s);
            std::this_thread::sleep_for(100ms);
            cancel = true;
        });
    };

    struct Case {
        const char* what;
        ToolInventory inv;
    };
    ToolInventory worker;
    worker.office_worker = test::write_script(dir / "worker", "'" + sleeper.string() + "' &\nprintf x > \"$3\"\nsleep 30\n");
    ToolInventory lo_then_worker;
    lo_then_worker.libreoffice = test::write_script(dir / "soffice", "'" + sleeper.string() + "' &\nsleep 30\n");
    lo_then_worker.office_worker = worker.office_worker;
    const auto before = test::folder_names(dir.path());
    for (const auto& [what, inv] : {Case{"worker", worker}, Case{"LibreOffice", lo_then_worker}}) {
        cancel = false;
        auto t = cancel_when_running(sleeper.string(), "");
        auto r = run("office.pdf", docx, inv);
        t.join();
        ASSERT_FALSE(r) << what;
        EXPECT_EQ(r.error().kind, EngineErrorKind::Cancelled) << what;
        EXPECT_EQ(test::folder_names(dir.path()), before) << what;
        EXPECT_TRUE(test::processes_gone(dir.path().string())) << what;
    }

    // FFmpeg at work.
    cancel = false;
    const ToolInventory media = media_tools();
    lavfi("testsrc2=size=320x240:duration=20", "long.mkv", {"-c:v", "ffv1"});
    const auto with_clip = test::folder_names(dir.path());
    auto t = cancel_when_running((dir / "long.mkv").string(), "ffmpeg");
    auto r = run("vid.webm", dir / "long.mkv", media);
    t.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EngineErrorKind::Cancelled);
    EXPECT_EQ(test::folder_names(dir.path()), with_clip);
    EXPECT_TRUE(test::processes_gone(dir.path().string(), "ffmpeg"));
}

// A full disk under our own writers and FFmpeg: the file fails with the
// disk named, and neither its name nor a work file stays.
TEST_F(RunOne, AFullDiskFailsOwnWritersAndFFmpeg) {
    const ToolInventory media = media_tools();
    const fs::path picture = lavfi("testsrc2=size=1600x1200", "big.png", {"-frames:v", "1"});
    const fs::path clip = lavfi("testsrc2=size=640x480:duration=4", "clip.mkv", {"-c:v", "ffv1"});
    test::SmallDisk disk(dir / "full", 200);
    ZK_REQUIRE_SMALL_DISK(disk);
    std::string cues;
    for (int i = 0; i < 4000; ++i) cues += fmt::format("{}\n00:00:01,000 --> 00:00:02,500\nLine {} of the cues\n\n", i + 1, i);
    const fs::path subs = test::write_text(dir / "long.srt", cues);
    for (const auto& [id, input] : {std::pair{"img.bmp", picture}, std::pair{"img.tiff", picture},
                                    std::pair{"vid.avi", clip}, std::pair{"sub.vtt", subs}}) {
        auto r = run(id, input, media, disk.path());
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error().message(), "no space left on the disk") << id;
        EXPECT_TRUE(fs::is_empty(disk.path())) << id;
    }

    // Room for the output's name but for no work file or folder: the name
    // is given back and no program starts.
    test::SmallDisk names(dir / "names", 200, 1);
    ZK_REQUIRE_SMALL_DISK(names);
    test::write_docx(dir / "report.docx", {"Quarterly report"});
    ToolInventory lo;
    lo.libreoffice = test::write_script(dir / "soffice", "touch '" + (dir / "lo-ran").string() + "'\n");
    for (const auto& [id, input, inv] : {std::tuple{"img.bmp", picture, media},
                                         std::tuple{"office.pdf", dir / "report.docx", lo}}) {
        auto r = run(id, input, inv, names.path());
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error().message(), "no space left on the disk") << id;
        EXPECT_TRUE(fs::is_empty(names.path())) << id;
    }
    EXPECT_FALSE(fs::exists(dir / "lo-ran"));
}

TEST_F(RunOne, RealLibreOfficeCancelLeavesNoSofficeBin) {
    const auto soffice = test::real_soffice();
    if (!soffice) GTEST_SKIP() << "LibreOffice is not installed";
    test::write_text(dir / "minutes.doc", "{\\rtf1\\ansi Minutes\\par}");
    const auto before = test::folder_names(dir.path());
    ToolInventory inv;
    inv.libreoffice = *soffice;
    bool seen = false;
    std::thread t([this, &seen] {
        seen = test::wait_for_process(dir.path().string(), "soffice.bin", 90s);
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    auto r = run("doc.docx", dir / "minutes.doc", inv);
    t.join();
    EXPECT_TRUE(seen) << "soffice.bin was never seen running";
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EngineErrorKind::Cancelled);
    EXPECT_EQ(test::folder_names(dir.path()), before);
    EXPECT_TRUE(test::processes_gone(dir.path().string(), "soffice"));
}

TEST_F(RunOne, ToolForPlanAndPreferResult) {
    ToolInventory inv;
    const ToolRun& mp4 = *test::act("vid.mp4").tool_run();
    auto missing = tool_for_plan(choose_tool_plan(mp4, inv.capabilities), inv);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, EngineErrorKind::ToolNotFound);
    EXPECT_EQ(missing.error().tool, "FFmpeg");
    inv.ffmpeg = "/usr/bin/ffmpeg";
    auto no_encoder = tool_for_plan(choose_tool_plan(mp4, inv.capabilities), inv);
    ASSERT_FALSE(no_encoder);
    EXPECT_EQ(no_encoder.error().tool, "FFmpeg");
    EXPECT_EQ(no_encoder.error().text, "this FFmpeg build has no `libx264` encoder");
    inv.capabilities = {"libx264"};
    EXPECT_EQ(tool_for_plan(choose_tool_plan(mp4, inv.capabilities), inv), fs::path("/usr/bin/ffmpeg"));

    using R = EngineResult<int>;
    // The value, or the failing tool's name ("" when cancelled).
    const auto what = [](const R& r) { return r ? std::to_string(*r) : r.error().tool; };
    const R ok = 1, other = 2;
    const R cancelled = std::unexpected(EngineError::cancelled());
    const R failed = std::unexpected(product_error("worker failed"));
    const R lo_failed = std::unexpected(EngineError::tool_failed("LibreOffice", "no"));
    EXPECT_EQ(what(prefer_result(ok, lo_failed)), "1");
    EXPECT_EQ(prefer_result(cancelled, other).error().kind, EngineErrorKind::Cancelled);
    EXPECT_EQ(what(prefer_result(failed, lo_failed)), "LibreOffice");
    EXPECT_EQ(what(prefer_result(failed, other)), "2");
}

// FFmpeg's arguments fitted to what the file holds, progress from the
// probed duration, and failures told in the file's terms; a stand-in FFmpeg
// answers with the report each row gives.
TEST_F(RunOne, FFmpegArgumentsFitTheFile) {
    const fs::path ffmpeg = stand_in_ffmpeg();
    const std::string duration = "  Duration: 00:00:02.00, start: 0.000000, bitrate: 128 kb/s\n";
    const std::string flat = duration + "  Stream #0:0: Video: h264, yuv420p, 64x48, 25 fps\n";
    const std::string turned = flat + "    displaymatrix: rotation of -90.00 degrees\n";
    const std::string aac = "  Stream #0:1: Audio: aac (LC), 44100 Hz, stereo, fltp\n";
    const std::string vorbis = duration + "  Stream #0:0: Audio: vorbis, 44100 Hz, mono, fltp\n";
    const std::string opus = duration + "  Stream #0:0: Audio: opus, 48000 Hz, mono, fltp\n";
    const std::string upright = fmt::format("-c:v libx264 -crf 20 -pix_fmt yuv420p -vf {}", EVEN_SIZE_FILTER);
    const std::vector<std::string> all = {"libx264", "aac", "libvorbis", "libmp3lame", "libwebp"};
    write_pictures();

    struct Row {
        const char* id;
        const char* input;
        std::string report;
        std::vector<std::string> capabilities;
        std::string said;  // the run fails with this
        std::string want;  // the arguments ("" for the row's own), or the error
    };
    const Row rows[] = {
        // A kept container gets the input's own sound encoder, when FFmpeg has it.
        {"tool.denoise", "tone.ogg", vorbis, all, "", "-i {in} -c:v copy -af afftdn=nf=-25 -c:a libvorbis {out}"},
        {"tool.denoise", "tone.opus", opus, all, "", ""},
        // A music video kept as .m4a: its turned picture is copied as it is.
        {"tool.denoise", "song.m4a", turned + aac, all, "", "-i {in} -c:v copy -af afftdn=nf=-25 -c:a aac {out}"},
        // A turned clip copied into Matroska is encoded upright, when it can be.
        {"vid.mkv", "phone.mp4", turned + aac, all, "", "-i {in} -map 0 -c copy " + upright + " {out}"},
        {"vid.mkv", "flat.mp4", flat + aac, all, "", ""},
        {"vid.mkv", "phone.mp4", turned + aac, {"aac"}, "", ""},
        {"vid.gif", "phone.mp4", turned + aac, all, "", ""},
        {"vid.mp4", "phone.mp4", turned + aac, all, "", ""},
        // Failures: a video without sound made into sound says so; other
        // failures keep FFmpeg's words, and a full disk is the disk's.
        {"vid.mp3", "silent.mkv", flat, all, "Invalid data found", "FFmpeg failed: the file has no sound"},
        {"vid.mp3", "clip.mkv", flat + aac, all, "Invalid data found", "FFmpeg failed: Invalid data found"},
        {"vid.mp4", "silent.mkv", flat, all, "Invalid data found", "FFmpeg failed: Invalid data found"},
        {"vid.mp3", "silent.mkv", flat, all, "No space left on device", "no space left on the disk"},
        {"img.webp", "cut.png", flat, all, "Invalid data found",
         "Zentaruko failed: not an image this build can read (PNG: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.id) + " on " + row.input);
        const fs::path input = dir / row.input;
        if (!fs::exists(input)) test::write_text(input, "not read by the stand-in");
        test::write_text(dir / "report", row.report);
        test::write_text(dir / "said", row.said);
        fs::remove(dir / "args");
        ToolInventory inv;
        inv.ffmpeg = ffmpeg;
        inv.capabilities = row.capabilities;
        seen.clear();
        auto r = run(row.id, input, inv);
        if (!row.said.empty()) {
            ASSERT_FALSE(r);
            EXPECT_TRUE(r.error().message().starts_with(row.want)) << r.error().message();
            continue;
        }
        ASSERT_TRUE(r) << r.error().message();
        std::string want = row.want;
        if (want.empty()) {
            const auto& own = test::act(row.id).tool_run()->args;
            want = fmt::format("{}", fmt::join(own, " "));
        }
        EXPECT_EQ(stand_in_args(input), want);
        // One second of two.
        EXPECT_NE(std::find(seen.begin(), seen.end(), Progress::at(0.5f)), seen.end());
        fs::remove(r->front());
    }

    // A still picture has no duration to ask for: FFmpeg starts once, to convert.
    fs::remove(dir / "starts");
    ToolInventory webp;
    webp.ffmpeg = ffmpeg;
    webp.capabilities = all;
    test::write_text(dir / "said", "");
    auto picture = run("img.webp", dir / "photo.png", webp);
    ASSERT_TRUE(picture) << picture.error().message();
    EXPECT_EQ(test::read_text(dir / "starts"), "started\n");
    fs::remove(picture->front());

    // Only FFmpeg is asked for a duration: Ghostscript starts once, to convert.
    test::write_pdf(dir / "one.pdf", {"Only page"});
    ToolInventory gs;
    gs.ghostscript = test::write_script(dir / "gs", "echo started >> '" + (dir / "gs-starts").string() + "'\n"
                                        "for a; do [ \"$prev\" = -o ] && printf text > \"$a\"; prev=$a; done\n");
    auto text = run("pdf.txt", dir / "one.pdf", gs);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(test::read_text(dir / "gs-starts"), "started\n");
    fs::remove(text->front());

    for (const auto& name : test::folder_names(dir.path())) EXPECT_FALSE(name.starts_with(".zentaruko-")) << name;
}

TEST(JobNotes, TextsOrderLimitAndTaking) {
    const fs::path base = "/notes-test";
    record_job_notes(base / "a.pdf", {});
    EXPECT_TRUE(take_job_notes(base / "a.pdf").empty());

    const DocumentFinding all[] = {DocumentFinding::missing_fonts(true, true, true),
                                   DocumentFinding::missing_fonts(false, true, true),
                                   DocumentFinding::parts_left_out(1), DocumentFinding::parts_left_out(2)};
    record_job_notes(base / "a.pdf", all);
    EXPECT_TRUE(take_job_notes(base / "A.pdf").empty()) << "letter case matters";
    const auto notes = take_job_notes(fs::path("/notes-test//a.pdf"));
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0],
              "this computer has no font for Chinese, Japanese, Korean text, so it is empty boxes in the PDF; install "
              "one (on Linux: noto-fonts-cjk) and convert again");
    EXPECT_TRUE(notes[1].starts_with("this computer has no font for Japanese, Korean text,"));
    EXPECT_EQ(notes[2],
              "1 part of the document in a format Zentaruko does not draw (EMF or WMF pictures, for example) was left "
              "out of the PDF; LibreOffice converts them");
    EXPECT_TRUE(notes[3].starts_with("2 parts of the document"));
    EXPECT_NE(notes[3].find(" were left out"), std::string::npos);
    EXPECT_TRUE(take_job_notes(base / "a.pdf").empty()) << "taken once";

    // 300 outputs: only the 256 newest notes stay.
    const DocumentFinding one[] = {DocumentFinding::parts_left_out(5)};
    for (int i = 0; i < 300; ++i) record_job_notes(base / fmt::format("out{}.pdf", i), one);
    EXPECT_TRUE(take_job_notes(base / "out0.pdf").empty());
    EXPECT_TRUE(take_job_notes(base / "out43.pdf").empty());
    EXPECT_EQ(take_job_notes(base / "out44.pdf").size(), 1u);
    int left = 0;
    for (int i = 0; i < 300; ++i) left += static_cast<int>(take_job_notes(base / fmt::format("out{}.pdf", i)).size());
    EXPECT_EQ(left, 255);

    // An extraction's notes go to the folder it made.
    TempDir dir;
    test::write_zip(dir / "a.zip", {{"../esc", "x"}, {"kept.txt", "y"}});
    auto folder = extract_archive_noted(dir / "a.zip", dir.path());
    ASSERT_TRUE(folder) << folder.error().message();
    EXPECT_EQ(take_job_notes(*folder),
              (std::vector<std::string>{"left out 1 entry that points outside the folder: ../esc"}));
}

}  // namespace
