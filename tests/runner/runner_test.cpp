#include "core/runner/runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/pdf/pdf_pages.hpp"
#include "platform/io.hpp"
#include "platform/process/process.hpp"
#include "tests/support/small_disk.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zk;

namespace {

std::string run_text(const fs::path& program, std::vector<std::string> args) {
    ProcessSpec s;
    s.program = program;
    s.args = std::move(args);
    auto r = run_capture(s, {});
    return r ? r->out : std::string();
}

fs::path ffmpeg() { return find_in_path("ffmpeg").value_or("/usr/bin/ffmpeg"); }
fs::path ffprobe() { return find_in_path("ffprobe").value_or("/usr/bin/ffprobe"); }

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

struct Recorder {
    std::mutex m;
    std::vector<Progress> seen;
    ProgressFn fn() {
        return [this](const Progress& p) {
            std::lock_guard l(m);
            seen.push_back(p);
        };
    }
};

class RunnerFiles : public test::TempDirTest {
protected:
    void SetUp() override {
        inv.ffmpeg = ffmpeg();
        inv.ghostscript = find_in_path("gs");
    }

    fs::path lavfi(const std::string& source, const std::string& name, std::vector<std::string> extra = {}) {
        fs::path out = dir / name;
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", source};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("-y");
        args.push_back(out.string());
        ProcessSpec s;
        s.program = ffmpeg();
        s.args = args;
        auto r = run_capture(s, {});
        EXPECT_TRUE(r && r->status.success()) << (r ? r->err : r.error().text);
        return out;
    }

    fs::path script(const std::string& name, const std::string& body) {
        return test::write_executable(dir / name, "#!/bin/sh\n" + body);
    }

    fs::path pdf(const std::string& name, int pages) {
        fs::path ps = dir / "pages.ps";
        std::ofstream f(ps);
        for (int i = 0; i < pages; ++i) f << "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Page " << i + 1 << ") show showpage\n";
        f.close();
        fs::path out = dir / name;
        std::string escaped;
        for (char c : out.string()) escaped += c == '%' ? std::string("%%") : std::string(1, c);
        ProcessSpec s;
        s.program = *inv.ghostscript;
        s.args = {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + escaped, ps.string()};
        auto r = run_capture(s, {});
        EXPECT_TRUE(r && r->status.success());
        fs::remove(ps);
        return out;
    }

    ToolJob row_job(std::string_view id, std::vector<fs::path> inputs) {
        const Action* a = find_action(id);
        EXPECT_NE(a, nullptr);
        const ToolRun* run = a->tool_run();
        ToolJob job;
        job.tool = run->tool;
        job.args.assign(run->args.begin(), run->args.end());
        job.inputs = std::move(inputs);
        job.suffix = std::string(run->suffix);
        // No extension in the row: the output keeps the input's.
        job.out_ext = run->out_ext ? std::string(*run->out_ext) : lower_extension(job.inputs.front());
        job.per_page = run->per_page;
        return job;
    }

    ToolInventory inv;
    CancelFlag never{false};
};

}  // namespace

TEST(ToolArguments, TemplatesExpandWithSafePaths) {
    constexpr std::string_view tmpl[] = {"-i", "{in}", "x{in}", "-frames:v", "1", "{out}"};
    std::vector<fs::path> ins = {"/m/a.png", "/m/-b.png", "/m/concat:c.png"};
    auto args = tool_arguments(ToolKind::FFmpeg, tmpl, ins, "/o/100%d.png");
    std::vector<std::string> want = {"-nostdin", "-hide_banner", "-loglevel", "error", "-nostats", "-progress",
                                     "pipe:1", "-y", "-protocol_whitelist", "file,pipe", "-i", "file:/m/a.png",
                                     "file:/m/-b.png", "file:/m/concat:c.png", "x{in}", "-frames:v", "1",
                                     "-update", "1", "file:/o/100%d.png"};
    EXPECT_EQ(args, want);

    // A page pattern is a pattern; a film is not a picture.
    auto pages = tool_arguments(ToolKind::FFmpeg, tmpl, {ins.data(), 1}, "/w/p-%03d.png", OutputForm::PagePattern);
    EXPECT_EQ(pages.back(), "file:/w/p-%03d.png");
    EXPECT_EQ(std::count(pages.begin(), pages.end(), "-update"), 0);
    for (const char* other : {"/o/a.mp4", "/o/a%d.gif", "/o/a%d.avif", "/o/a%d.ico"}) {
        auto film = tool_arguments(ToolKind::FFmpeg, tmpl, {ins.data(), 1}, other);
        EXPECT_EQ(std::count(film.begin(), film.end(), "-update"), 0) << other;
    }
    auto upper = tool_arguments(ToolKind::FFmpeg, tmpl, {ins.data(), 1}, "/o/A.JPG");
    EXPECT_EQ(std::count(upper.begin(), upper.end(), "-update"), 1);
    // A .webp named like a pattern is kept from the sequence muxer.
    auto webp = tool_arguments(ToolKind::FFmpeg, tmpl, {ins.data(), 1}, "/o/a%d.webp");
    EXPECT_EQ(std::vector<std::string>(webp.end() - 3, webp.end()),
              (std::vector<std::string>{"-f", "webp", "file:/o/a%d.webp"}));
    EXPECT_EQ(std::count(webp.begin(), webp.end(), "-update"), 0);

    // Relative paths become absolute; a picture named with "%" is no input pattern.
    std::vector<fs::path> rel = {"50%d off.png"};
    auto abs = tool_arguments(ToolKind::FFmpeg, tmpl, rel, "out.png");
    std::string cwd = fs::current_path().string();
    EXPECT_EQ(abs[13], "file:" + cwd + "/50%d off.png");
    EXPECT_EQ(std::vector<std::string>(abs.begin() + 8, abs.begin() + 13),
              (std::vector<std::string>{"-protocol_whitelist", "file,pipe", "-pattern_type", "none", "-i"}));
    EXPECT_EQ(abs.back(), "file:" + cwd + "/out.png");
    // Only a name the sequence reader would take as a pattern gets the option.
    for (const char* name : {"/m/50% off.png", "/m/a%d%d.png", "/m/a%%d.png", "/m/a%d.gif", "/m/a%d.mp4"}) {
        std::vector<fs::path> one = {name};
        auto plain = tool_arguments(ToolKind::FFmpeg, tmpl, one, "/o/x.png");
        EXPECT_EQ(std::count(plain.begin(), plain.end(), "-pattern_type"), 0) << name;
    }
    std::vector<fs::path> padded = {"/m/IMG%03d.JPG"};
    auto seq = tool_arguments(ToolKind::FFmpeg, tmpl, padded, "/o/x.png");
    EXPECT_EQ(std::count(seq.begin(), seq.end(), "-pattern_type"), 1);
}

TEST(ToolArguments, GhostscriptAndOthers) {
    constexpr std::string_view tmpl[] = {"-sDEVICE=txtwrite", "-o", "{out}", "{in}"};
    std::vector<fs::path> ins = {"/d/100%d.pdf"};
    auto gs = tool_arguments(ToolKind::Ghostscript, tmpl, ins, "/o/100%d/a%%.txt");
    EXPECT_EQ(gs, (std::vector<std::string>{"-dBATCH", "-dNOPAUSE", "-dSAFER", "-dQUIET", "-sDEVICE=txtwrite", "-o",
                                            "/o/100%%d/a%%%%.txt", "/d/100%d.pdf"}));
    auto pages = tool_arguments(ToolKind::Ghostscript, tmpl, ins, "/w/a%%-%03d.png", OutputForm::PagePattern);
    EXPECT_EQ(pages[6], "/w/a%%-%03d.png");
    auto lo = tool_arguments(ToolKind::LibreOffice, std::span(tmpl).subspan(2), ins, "/o/x");
    EXPECT_EQ(lo, (std::vector<std::string>{"/o/x", "/d/100%d.pdf"}));
}

TEST(ToolRunner, ProgressLines) {
    struct Case {
        std::string_view line;
        std::optional<double> duration;
        std::optional<float> want;
    } cases[] = {
        {"out_time_us=N/A", 10.0, std::nullopt},
        {"out_time_us=5000000", 10.0, 0.5f},
        {"out_time_us=+5000000", 10.0, 0.5f},
        {"out_time_us=50000000", 10.0, 0.99f},
        {"out_time_us=0", 10.0, 0.0f},
        {"out_time_us=-5", 10.0, std::nullopt},
        {"out_time_us=5000000", std::nullopt, std::nullopt},
        {"out_time_ms=5000000", 10.0, std::nullopt},
        {"out_time_us=12x", 10.0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(progress_fraction(c.line, c.duration), c.want) << c.line;
}

TEST(ToolRunner, ErrorTextIsTheLastMeaningfulLine) {
    EXPECT_EQ(tool_error_text("first\n[mp4 @ 0x1234] Too many packets\n\n  \n"), "Too many packets");
    EXPECT_EQ(tool_error_text(""), "unknown error");
    EXPECT_EQ(tool_error_text(" \r\n\n"), "unknown error");
    EXPECT_EQ(tool_error_text("[no tag here"), "[no tag here");
    std::string longline(200, 'a');
    EXPECT_EQ(tool_error_text(longline), std::string(139, 'a') + "\u2026");
    std::string umlauts;
    for (int i = 0; i < 140; ++i) umlauts += "\u00e4";
    EXPECT_EQ(tool_error_text(umlauts), umlauts);  // 140 characters stay whole
    EXPECT_EQ(tool_error_text(umlauts + "x"), umlauts.substr(0, 139 * 2) + "\u2026");

    auto e = ffmpeg_error_from_output("a\n[x] last one  \n\n");
    EXPECT_EQ(e.kind, EngineErrorKind::ToolFailed);
    EXPECT_EQ(e.tool, "FFmpeg");
    EXPECT_EQ(e.text, "[x] last one");
    EXPECT_EQ(ffmpeg_error_from_output("\n\n").text, "no output");

    // The closing lines that only say something failed give way to the cause.
    const std::pair<std::string_view, std::string_view> causes[] = {
        {"[libx264 @ 0x1] width not divisible by 2 (321x241)\nError initializing output stream 0:0 -- Error while "
         "opening encoder for output stream #0:0 - maybe incorrect parameters such as bit_rate, rate, width or height\n",
         "width not divisible by 2 (321x241)"},
        {"[png @ 0x2] chunk too big\nCannot determine format of input stream 0:0 after EOF\nError marking filters as "
         "finished\n",
         "Cannot determine format of input stream 0:0 after EOF"},
        {"Unknown encoder 'x'\nConversion failed!\n", "Unknown encoder 'x'"},
        {"Conversion failed!\n", "Conversion failed!"},
    };
    for (const auto& [output, cause] : causes) {
        EXPECT_EQ(tool_error_text(output), cause);
        EXPECT_TRUE(ffmpeg_error_from_output(output).text.ends_with(cause)) << output;
    }
}

TEST(ToolRunner, Utf8Lossy) {
    EXPECT_EQ(utf8_lossy("plain \xc3\xa4"), "plain \u00e4");
    EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\uFFFD" "b");
    EXPECT_EQ(utf8_lossy("\xe2\x82"), "\uFFFD");          // cut off at the tail's end
    EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
    EXPECT_EQ(utf8_lossy("\xc0\xaf"), "\uFFFD\uFFFD");    // overlong
}

TEST_F(RunnerFiles, CatalogueRowRunsWithProgressToOne) {
    fs::path in = lavfi("sine=frequency=440:duration=3", "tone.wav");
    ToolJob job = row_job("aud.flac", {in});
    job.duration = 3.0;
    Recorder rec;
    auto out = run_tool_job(job, dir, inv, never, rec.fn());
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->filename(), "tone.flac");
    ASSERT_GE(rec.seen.size(), 2u);
    EXPECT_TRUE(rec.seen.front().is_busy());
    EXPECT_EQ(rec.seen.back(), Progress::at(1.0f));
    for (std::size_t i = 1; i + 1 < rec.seen.size(); ++i) EXPECT_LE(rec.seen[i].fraction, 0.99f);

    std::string probe = run_text(ffprobe(), {"-v", "error", "-show_entries", "stream=codec_name:format=duration",
                                             "-of", "default=nw=1", out->string()});
    EXPECT_NE(probe.find("codec_name=flac"), std::string::npos) << probe;
    EXPECT_NE(probe.find("duration=3.0"), std::string::npos) << probe;
    EXPECT_EQ(files_in(dir), (std::vector<fs::path>{"tone.flac", "tone.wav"}));
}

TEST_F(RunnerFiles, SinglePictureInPercentFolderLandsInPlace) {
    fs::path sub = dir / "100%done";
    fs::create_directory(sub);
    fs::path in = lavfi("testsrc2=size=64x48:duration=0.1", "100%done/still%d.png", {"-frames:v", "1", "-update", "1"});
    ToolJob job = row_job("tool.rotate_cw", {in});
    auto out = run_tool_job(job, sub, inv, never, {});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, sub / "still%d (rotated).png");
    std::string probe = run_text(ffprobe(), {"-v", "error", "-pattern_type", "none", "-show_entries",
                                             "stream=width,height", "-of", "csv=p=0", "file:" + out->string()});
    EXPECT_EQ(probe, "48,64\n");

    // An animation stays one animated file.
    fs::path anim = lavfi("testsrc2=size=32x32:rate=10:duration=0.5", "100%done/anim.gif");
    auto webp = run_tool_job(row_job("img.webp", {anim}), sub, inv, never, {});
    ASSERT_TRUE(webp) << webp.error().message();
    EXPECT_EQ(*webp, sub / "anim.webp");
    auto bytes = read_file_bytes(*webp);
    ASSERT_TRUE(bytes);
    std::string_view body = *bytes;
    std::size_t frames = 0;
    for (auto at = body.find("ANMF"); at != std::string_view::npos; at = body.find("ANMF", at + 4)) ++frames;
    EXPECT_EQ(frames, 5u);
    EXPECT_EQ(files_in(sub).size(), 4u);
    EXPECT_EQ(files_in(dir).size(), 1u);
}

TEST_F(RunnerFiles, CancelStopsALongRunAndLeavesNothing) {
    fs::path in = lavfi("sine=duration=30:sample_rate=8000", "long.wav");
    ToolJob job;
    job.args = {"-re", "-i", "{in}", "-c:a", "flac", "{out}"};  // -re: real time, 30 s
    job.inputs = {in};
    job.out_ext = "flac";
    job.duration = 30.0;
    CancelFlag cancel{false};
    std::chrono::steady_clock::time_point set_at;
    std::thread setter([&] {
        std::this_thread::sleep_for(400ms);
        set_at = std::chrono::steady_clock::now();
        cancel = true;
    });
    auto out = run_tool_job(job, dir, inv, cancel, {});
    auto ended = std::chrono::steady_clock::now();
    setter.join();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, EngineErrorKind::Cancelled);
    // Well under the run's 30 s; the poll gives about 60 ms.
    EXPECT_LT(ended - set_at, 2s);
    EXPECT_EQ(files_in(dir), (std::vector<fs::path>{"long.wav"}));

    CancelFlag before{true};
    auto early = run_tool_job(job, dir, inv, before, {});
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind, EngineErrorKind::Cancelled);
    EXPECT_EQ(files_in(dir), (std::vector<fs::path>{"long.wav"}));
}

TEST_F(RunnerFiles, FailingToolsReportTheirLastLine) {
    fs::path in = lavfi("sine=duration=0.2", "a.wav");
    ToolJob job;
    job.args = {"-i", "{in}", "-c:a", "no_such_encoder", "{out}"};
    job.inputs = {in};
    job.out_ext = "mka";
    auto out = run_tool_job(job, dir, inv, never, {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, EngineErrorKind::ToolFailed);
    EXPECT_EQ(out.error().tool, "FFmpeg");
    EXPECT_EQ(out.error().text, "Unknown encoder 'no_such_encoder'");
    EXPECT_EQ(files_in(dir), (std::vector<fs::path>{"a.wav"}));

    fs::path noisy = script("noisy", "head -c 100000 /dev/zero | tr '\\0' x >&2\necho >&2\n"
                                     "printf '[tag @ 1] %0200d\\n\\n\\n' 7 >&2\nexit 2\n");
    auto r = run_tool_process(ToolKind::Ghostscript, noisy, {}, std::nullopt, never, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().tool, "Ghostscript");
    EXPECT_EQ(r.error().text, std::string(139, '0') + "\u2026");
    EXPECT_EQ(r.error().message(), "Ghostscript failed: " + std::string(139, '0') + "\u2026");

    fs::path quiet = script("quiet", "exit 1\n");
    r = run_tool_process(ToolKind::FFmpeg, quiet, {}, std::nullopt, never, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "unknown error");

    r = run_tool_process(ToolKind::FFmpeg, dir / "absent", {}, std::nullopt, never, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EngineErrorKind::ToolFailed);
    EXPECT_EQ(r.error().message(), "FFmpeg failed: No such file or directory");
}

TEST_F(RunnerFiles, JobChecksItsInputsAndTool) {
    ToolJob job;
    job.args = {"-i", "{in}", "{out}"};
    job.out_ext = "wav";
    auto r = run_tool_job(job, dir, inv, never, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EngineErrorKind::NotARegularFile);
    job.inputs = {dir};
    r = run_tool_job(job, dir, inv, never, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "`" + dir.string() + "` is not a regular file");
    fs::path in = lavfi("sine=duration=0.1", "a.wav");
    job.inputs = {in};
    ToolInventory none;
    r = run_tool_job(job, dir, none, never, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "required tool `FFmpeg` was not found");

    auto c = compress_tool_job(in, {"-i", "{in}", "{out}"}, "mp3", ToolKind::FFmpeg, 2.5, " (trimmed)");
    EXPECT_EQ(c.suffix, " (trimmed)");
    EXPECT_EQ(c.inputs, std::vector<fs::path>{in});
    EXPECT_FALSE(c.per_page);
    EXPECT_EQ(c.duration, 2.5);
}

TEST_F(RunnerFiles, PerPageRunsPlaceTheirFiles) {
    ASSERT_TRUE(inv.ghostscript);
    fs::path one = pdf("50% off.pdf", 1);
    auto single = run_tool_job(row_job("pdf.png", {one}), dir, inv, never, {});
    ASSERT_TRUE(single) << single.error().message();
    EXPECT_EQ(*single, dir / "50% off.png");

    fs::path three = pdf("report.pdf", 3);
    auto many = run_tool_job(row_job("tool.split_pdf", {three}), dir, inv, never, {});
    ASSERT_TRUE(many) << many.error().message();
    EXPECT_EQ(*many, dir / "report (pages)");
    EXPECT_EQ(files_in(*many), (std::vector<fs::path>{"report-001.pdf", "report-002.pdf", "report-003.pdf"}));

    // A single Ghostscript output in a folder named with "%".
    fs::path pct = dir / "x%d";
    fs::create_directory(pct);
    auto text = run_tool_job(row_job("pdf.txt", {three}), pct, inv, never, {});
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, pct / "report.txt");
    EXPECT_GT(fs::file_size(*text), 0u);

    // Nothing written: the error, and no work folder left behind.
    ToolInventory fake = inv;
    fake.ghostscript = script("silent-gs", "exit 0\n");
    fs::path empty = dir / "empty";
    fs::create_directory(empty);
    auto none = run_tool_job(row_job("pdf.png", {one}), empty, fake, never, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "Ghostscript failed: nothing was written");
    EXPECT_TRUE(fs::is_empty(empty));
}

namespace {

// Ghostscript's exit code says nothing of its writes: what is kept must be
// whole, and a full disk is named as such.
class GhostscriptWrites : public RunnerFiles {
protected:
    // Pages of random strokes, which compress badly: 30 pages make ~300 KB.
    fs::path noisy_pdf(const std::string& name, int pages) {
        fs::path out = dir / name;
        ProcessSpec s;
        s.program = *inv.ghostscript;
        s.args = {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + out.string(), "-c",
                  "1 1 " + std::to_string(pages) +
                      " { pop 0 1 1200 { pop rand 600 mod rand 800 mod moveto rand 600 mod rand 800 mod lineto"
                      " stroke } for showpage } for"};
        auto r = run_capture(s, {});
        EXPECT_TRUE(r && r->status.success());
        return out;
    }
    // A stand-in that runs BODY with $out set to the argument after "-o".
    fs::path fake_gs(const std::string& name, const std::string& body) {
        return script(name, "out=\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n" + body);
    }
};

}  // namespace

TEST_F(GhostscriptWrites, AFullDiskFailsTheFileAndLeavesNothing) {
    ASSERT_TRUE(inv.ghostscript);
    const fs::path pdf22 = noisy_pdf("many pages.pdf", 22);
    const fs::path big = noisy_pdf("big.pdf", 30);
    test::SmallDisk disk(dir / "full", 200);
    ZK_REQUIRE_SMALL_DISK(disk);
    // Pages as pictures: Ghostscript stops after a few pages and exits 0.
    auto pages = run_tool_job(row_job("pdf.png", {pdf22}), disk.path(), inv, never, {});
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().message(), "no space left on the disk");
    EXPECT_TRUE(fs::is_empty(disk.path())) << test::folder_names(disk.path()).size();
    // A PDF cut at the disk's end: "ioerror", exit 0.
    auto gray = run_tool_job(row_job("tool.pdf_grayscale", {big}), disk.path(), inv, never, {});
    ASSERT_FALSE(gray);
    EXPECT_EQ(gray.error().message(), "no space left on the disk");
    EXPECT_TRUE(fs::is_empty(disk.path()));
    // The same jobs fit on a roomy disk.
    auto fits = run_tool_job(row_job("tool.pdf_grayscale", {big}), dir, inv, never, {});
    ASSERT_TRUE(fits) << fits.error().message();
}

TEST_F(GhostscriptWrites, ShortOrBrokenOutputsOfACleanExitFail) {
    ASSERT_TRUE(inv.ghostscript);
    const fs::path three = pdf("three.pdf", 3);
    struct Case {
        const char* row;
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        // Said only on standard error or standard output, exit 0.
        {"tool.pdf_grayscale", "head -c 500 \"$0\" > \"$out\"\n"
                               "echo 'GPL Ghostscript 10.00.0: ERROR: ioerror (-12) on closing pdfwrite device.' >&2\n",
         "no space left on the disk"},
        {"pdf.png", "printf x > \"$(printf \"$out\" 1)\"\necho '   No space left on device'\n",
         "no space left on the disk"},
        // Not a word: the PDF does not open, or pages are missing or empty.
        {"tool.pdf_grayscale", "echo '%PDF-1.7 cut' > \"$out\"\n",
         "Ghostscript failed: the PDF it wrote does not open"},
        {"pdf.png",
         "for n in 1 2; do printf x > \"$(printf \"$out\" $n)\"; done\n"
         "echo '   **** Error: Page drawing error occurred.'\n",
         "Ghostscript failed: wrote 2 of 3 pages (**** Error: Page drawing error occurred.)"},
        {"pdf.png", "for n in 1 2; do printf x > \"$(printf \"$out\" $n)\"; done\n: > \"$(printf \"$out\" 3)\"\n",
         "Ghostscript failed: 1 of 3 page files are empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ToolInventory fake = inv;
        fake.ghostscript = fake_gs("gs-" + std::to_string(&c - cases), c.body);
        const fs::path out = dir / ("out-" + std::to_string(&c - cases));
        fs::create_directory(out);
        auto r = run_tool_job(row_job(c.row, {three}), out, fake, never, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.message);
        EXPECT_TRUE(fs::is_empty(out));
    }
}

TEST(GhostscriptAhead, ArgumentFileQuotesEachOrRefuses) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(ghostscript_argument_file(Args{"-dSAFER", "-o", "/t/a b#c'd%%.pdf", "/t/in-1.pdf"}),
              "\"-dSAFER\" \"-o\" \"/t/a b#c'd%%.pdf\" \"/t/in-1.pdf\"\n");
    for (const std::string& bad : Args{"/t/a\"b.pdf", "/t/a\\b.pdf", "/t/a\nb.pdf", "/t/a\rb.pdf", std::string("a\0b", 3)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ghostscript_argument_file(Args{"-dSAFER", bad}), std::nullopt);
    }
}

// A Ghostscript started before the job waits for its arguments: the next
// run of that program takes it and makes what a plain start makes; a run of
// another program leaves it waiting, and one that nobody takes is killed.
TEST_F(RunnerFiles, GhostscriptStartedAheadRunsTheNextJobOfThatProgram) {
    ASSERT_TRUE(inv.ghostscript);
    const fs::path in = pdf("two pages.pdf", 2);
    fs::create_directories(dir / "plain");
    fs::create_directories(dir / "ahead");
    auto plain = run_tool_job(row_job("tool.pdf_grayscale", {in}), dir / "plain", inv, never, {});
    ASSERT_TRUE(plain) << plain.error().message();

    auto ahead = GhostscriptAhead::start(*inv.ghostscript);
    ASSERT_TRUE(ahead) << ahead.error().text;
    const pid_t pid = ahead->pid();
    keep_ghostscript_ahead(std::move(*ahead));
    ToolInventory other = inv;
    other.ghostscript = script("other-gs", "exit 0\n");
    auto none = run_tool_job(row_job("tool.pdf_grayscale", {in}), dir / "ahead", other, never, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "Ghostscript failed: nothing was written");
    EXPECT_FALSE(live_group_members(pid).empty());

    auto made = run_tool_job(row_job("tool.pdf_grayscale", {in}), dir / "ahead", inv, never, {});
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->filename(), plain->filename());
    EXPECT_EQ(read_page_sizes(*made).value_or(std::vector<PageSize>{}).size(), 2u);
    // The same file but for its creation time and identifier, which keep their lengths.
    EXPECT_EQ(fs::file_size(*made), fs::file_size(*plain));
    EXPECT_FALSE(take_ghostscript_ahead(*inv.ghostscript).has_value());
    EXPECT_TRUE(live_group_members(pid).empty());

    // Arguments a file cannot carry are not handed over; unused, it is killed.
    auto refused = GhostscriptAhead::start(*inv.ghostscript);
    ASSERT_TRUE(refused);
    const pid_t waiting = refused->pid();
    EXPECT_FALSE(refused->give(std::vector<std::string>{"-sOutputFile=/t/a\"b.pdf"}).has_value());
    EXPECT_FALSE(live_group_members(waiting).empty());
    keep_ghostscript_ahead(std::move(*refused));
    drop_ghostscript_ahead();
    EXPECT_TRUE(live_group_members(waiting).empty());
}
