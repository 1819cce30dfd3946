// The parent side of the office-to-PDF worker against small fake workers:
// success with findings, failures of every sort with the built-in fallback,
// time-out, cancellation, and the real worker when it has been built.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/office/office_worker_parent.hpp"
#include "tests/support/documents.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zk;
using zk::test::TempDir;

// Every test runs the same call, office_to_pdf_in_worker, with a shell script in place of the
// worker. The script's body decides what the worker does, and the tests then look at the result,
// the output file, the recorded arguments and the processes left over.
class WorkerParent : public ::testing::Test {
protected:
    void SetUp() override {
        test::write_pdf(dir / "good.pdf", {"Worker made this"});
        test::write_docx(docx, {"Hello from the document"});
        test::write_zip(pptx, {{"ppt/slides/slide1.xml", "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><a:t>Slide text</a:t></p:sld>"}});
        // The output exists as an empty file before the run, so a test that finds it gone
        // afterwards knows that it was deleted, not just never written.
        test::write_text(output, "");
    }

    // A fake worker: records its argument count and fourth argument, then runs `body`.
    ToolInventory fake(const std::string& body) {
        // The arguments are recorded before the body runs, so even a worker that fails or is
        // killed leaves the args file. Its absence therefore proves that no worker was started.
        test::write_script(dir / "worker", "echo \"$#|$4\" > '" + (dir / "args").string() + "'\n" + body);
        ToolInventory inv;
        inv.office_worker = dir / "worker";
        return inv;
    }

    EngineResult<std::vector<DocumentFinding>> run(const fs::path& input, const ToolInventory& inv,
                                                    OfficeWorkerOptions options = {}) {
        return office_to_pdf_in_worker(input, output, inv, cancel, options);
    }

    std::string args() const { return test::read_text(dir / "args"); }
    // The third argument is the path where the worker must put its PDF. The trailing newline lets
    // a test append further shell commands.
    std::string copy_good() const { return "cp '" + (dir / "good.pdf").string() + "' \"$3\"\n"; }

    // Members are initialised in the order they are declared, so dir has to stay above the paths
    // built from it.
    TempDir dir;
    fs::path docx = dir / "report.docx";
    fs::path pptx = dir / "slides.pptx";
    fs::path output = dir / ".zentaruko-1-1.pdf";
    CancelFlag cancel{false};
};

TEST_F(WorkerParent, SuccessGivesTheReportedFindings) {
    // The octal escapes are the UTF-8 bytes E4 B8 AD of 中, written by printf itself so that the
    // script stays plain ASCII.
    const auto inv = fake(copy_good() + "printf 'no-font: \\344\\270\\255\\nleft-out: 3\\n'\n");
    auto r = run(docx, inv);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (std::vector{DocumentFinding::missing_fonts(true, false, false), DocumentFinding::parts_left_out(3)}));
    EXPECT_NE(test::pdf_text(output).find("Worker made this"), std::string::npos);
    // Three arguments and an empty fourth: the characters are left out altogether, not passed as
    // an empty string, which would give a count of 4.
    EXPECT_EQ(args(), "3|\n");  // a Latin-only document passes no characters
}

// The bare echo ends the long line of x, so the report starts on a line of its own. Without it the
// text would follow the last x and not be recognised.
TEST_F(WorkerParent, OnlyTheEndOfALongOutputCounts) {
    // The report lines follow 5,000 bytes of chatter; the last 2,048 bytes hold them.
    const auto inv = fake(copy_good() + "head -c 5000 /dev/zero | tr '\\0' 'x'\necho\necho 'left-out: 2'\n");
    auto r = run(docx, inv);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, std::vector{DocumentFinding::parts_left_out(2)});
}

// The characters stand in the document as 한, あ, 中 and reach the worker in the sampler's fixed
// order, joined into one argument.
TEST_F(WorkerParent, SampleCharactersAreTheFourthArgument) {
    test::write_docx(docx, {"\xED\x95\x9C and \xE3\x81\x82", "\xE4\xB8\xAD"});
    const auto inv = fake(copy_good());
    ASSERT_TRUE(run(docx, inv));
    EXPECT_EQ(args(), "4|\xE4\xB8\xAD\xE3\x81\x82\xED\x95\x9C\n");
}

TEST_F(WorkerParent, FailuresFallBackOrReportTheWorkersMessage) {
    const std::string long_line(300, 'x');
    struct Case {
        std::string body;
        std::string message;  // for the presentation, which has no fallback
    };
    // With exit code 1 the message is the last line of stderr that holds text, trimmed of Unicode
    // blanks as well: an em space and a no-break space surround "bad cell". Exit code 3 and death
    // by a signal give the general message, even if stderr has text. The last three workers exit
    // with 0 and fail on the PDF they made: unreadable, without pages, or without fonts although
    // the slides have text.
    const Case cases[] = {
        {"echo 'DEBUG step' >&2\necho '  the table is broken  ' >&2\necho >&2\nexit 1\n", "the table is broken"},
        {"exit 1\n", "the converter stopped on this file; it may be damaged"},
        {"printf '\\342\\200\\203bad cell\\302\\240\\n' >&2\nexit 1\n", "bad cell"},
        {"head -c 5000 /dev/zero | tr '\\0' 'y' >&2\necho >&2\necho 'late error' >&2\nexit 1\n", "late error"},
        {"echo 'odd code' >&2\nexit 3\n", "the converter stopped on this file; it may be damaged"},
        {"kill -SEGV $$\n", "the converter stopped on this file; it may be damaged"},
        {"echo " + long_line + " >&2\nexit 1\n", std::string(200, 'x')},
        {"printf 'not a pdf' > \"$3\"\n", "the PDF is not readable: "},
        {"qpdf --empty \"$3\"\n", "the PDF has no pages"},
        {"cp '" + (dir / "picture.pdf").string() + "' \"$3\"\n",
         "the PDF came out without its text: no usable font was found"},
    };
    // The case above holds only the path. The file must exist before the loop, or cp would fail
    // and the case would test a failed exit instead of a PDF without fonts.
    test::write_picture_pdf(dir / "picture.pdf");
    for (const auto& c : cases) {
        const auto inv = fake(c.body);
        auto slides = run(pptx, inv);
        ASSERT_FALSE(slides) << c.body;
        EXPECT_EQ(slides.error().kind, EngineErrorKind::ToolFailed);
        EXPECT_EQ(slides.error().tool, "Zentaruko");
        // Compared by its beginning, because the message for an unreadable PDF goes on with
        // details after the colon.
        EXPECT_TRUE(slides.error().text.starts_with(c.message)) << slides.error().text;
        EXPECT_FALSE(fs::exists(output)) << "a failed worker's output is deleted";

        // A document falls back to the built-in layout and succeeds without findings.
        auto doc = run(docx, inv);
        ASSERT_TRUE(doc) << c.body << doc.error().message();
        EXPECT_TRUE(doc->empty());
        EXPECT_NE(test::pdf_text(output).find("Hello from the document"), std::string::npos) << c.body;
        // Removed so that the text found in the next round cannot come from this round's PDF.
        fs::remove(output);
    }
}

// The same PDF without fonts is refused for the fixture's slides, which contain text. This slide
// has only a picture, so there is no text that could have been lost and the PDF is accepted.
TEST_F(WorkerParent, PicturesOnlyPassTheFontCheck) {
    test::write_picture_pdf(dir / "picture.pdf");
    test::write_zip(pptx, {{"ppt/slides/slide1.xml", "<p:sld xmlns:p=\"p\"><p:pic/></p:sld>"}});
    auto r = run(pptx, fake("cp '" + (dir / "picture.pdf").string() + "' \"$3\"\n"));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(test::pdf_pages(output), 1);
}

// No worker at all differs from a worker that fails: a presentation, which has no built-in route,
// then gets ToolNotFound naming LibreOffice instead of ToolFailed naming Zentaruko.
TEST_F(WorkerParent, WithoutAWorkerTheBuiltInRouteOrLibreOfficeIsMissing) {
    const ToolInventory none;
    auto doc = run(docx, none);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_NE(test::pdf_text(output).find("Hello from the document"), std::string::npos);

    auto slides = run(pptx, none);
    ASSERT_FALSE(slides);
    EXPECT_EQ(slides.error().kind, EngineErrorKind::ToolNotFound);
    EXPECT_EQ(slides.error().tool, "LibreOffice");
}

TEST_F(WorkerParent, AWorkerThatCannotStartFallsBack) {
    test::write_text(dir / "worker", "not executable");
    ToolInventory inv;
    // The path is set but the file cannot be run, so the error is ToolFailed and not ToolNotFound.
    inv.office_worker = dir / "worker";
    ASSERT_TRUE(run(docx, inv));
    auto slides = run(pptx, inv);
    ASSERT_FALSE(slides);
    EXPECT_EQ(slides.error().kind, EngineErrorKind::ToolFailed);
    EXPECT_FALSE(slides.error().text.empty());
}

TEST_F(WorkerParent, ADamagedPartSkipsTheWorker) {
    const std::string whole = test::docx_body(test::docx_paragraph("cut here"));
    test::write_zip(docx, {{"word/document.xml", whole.substr(0, whole.size() / 2)}});
    // This worker would succeed if it ran, so the failure itself shows that it was passed over.
    auto r = run(docx, fake(copy_good()));
    ASSERT_FALSE(r);
    // The built-in route failed too; the damage is what is reported.
    EXPECT_EQ(r.error().text, "the file is damaged: word/document.xml is cut short or overwritten");
    EXPECT_FALSE(fs::exists(dir / "args")) << "the worker must not start";
    EXPECT_FALSE(fs::exists(output));

    // A damaged header with a sound body: the built-in route succeeds.
    test::write_docx(docx, {"Body survives"}, {{"word/header1.xml", ""}});
    // The result carries no finding about the damaged header. The args file is still absent
    // because neither run in this test started the worker.
    auto ok = run(docx, fake(copy_good()));
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_TRUE(ok->empty());
    EXPECT_FALSE(fs::exists(dir / "args"));
}

TEST_F(WorkerParent, AHangingWorkerIsStoppedAtItsLimitWithItsChildren) {
    // The child is a script inside the test folder so that its command line contains the folder's
    // path, which is what processes_gone searches for. A bare sleep would not be found by it.
    const fs::path child = test::write_script(dir / "child-sleeper", "sleep 30\n");
    const auto inv = fake("'" + child.string() + "' &\nsleep 30\n");
    // The presentation comes first because it has no fallback that would hide the time-out
    // message. The limit of 1000 ms appears there as 1 s.
    auto slides = run(pptx, inv, {.time_limit = 1000ms});
    ASSERT_FALSE(slides);
    EXPECT_EQ(slides.error().text, "the converter was stopped after 1 s on this file; it may be damaged");
    EXPECT_TRUE(test::processes_gone(dir.path().string()));

    auto doc = run(docx, inv, {.time_limit = 300ms});
    ASSERT_TRUE(doc) << "a document falls back after a time-out";
    EXPECT_TRUE(test::processes_gone(dir.path().string()));
}

TEST_F(WorkerParent, WhatAFinishedWorkerLeftRunningIsStopped) {
    const fs::path child = test::write_script(dir / "child-sleeper", "sleep 30\n");
    // The child inherits the worker's output streams and holds them open after the worker has
    // exited. Reading them to their end would take the child's full 30 s, so the 10 s bound below
    // shows that the parent does not wait for it.
    const auto inv = fake("'" + child.string() + "' &\n" + copy_good());
    const auto start = std::chrono::steady_clock::now();
    auto r = run(docx, inv);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(test::processes_gone(dir.path().string()));
}

TEST_F(WorkerParent, CancelKillsTheWorkerAndSkipsTheFallback) {
    const fs::path child = test::write_script(dir / "child-sleeper", "sleep 30\n");
    // A worker left to run out its sleep leaves a mark: the cancel must stop it, not wait for it.
    const fs::path finished = dir / "worker-finished";
    const auto inv = fake("'" + child.string() + "' &\nprintf partial > \"$3\"\nsleep 30\ntouch '" +
                          finished.string() + "'\n");
    bool seen = false;
    // Waiting for the child makes sure the cancel arrives while the worker is running, not before
    // it starts. The wait of 25 s is shorter than the 30 s sleep, and the flag is set even if the
    // child is never seen.
    std::thread canceller([&] {
        seen = test::wait_for_process((dir / "child-sleeper").string(), "", 25s);
        cancel = true;
    });
    auto r = run(docx, inv);
    // The join comes before any ASSERT, because leaving the test with a thread still joinable
    // would end the whole program. It also makes it safe to read seen, which the other thread
    // writes.
    canceller.join();
    EXPECT_TRUE(seen) << "the worker's child was never seen running";
    ASSERT_FALSE(r);
    // A document would normally fall back to the built-in layout after a failed worker. A cancel
    // has to end the call instead, with its own error kind.
    EXPECT_EQ(r.error().kind, EngineErrorKind::Cancelled);
    EXPECT_FALSE(fs::exists(finished)) << "the worker ran to its end";
    EXPECT_FALSE(fs::exists(output)) << "no fallback output and no partial file";
    EXPECT_TRUE(test::processes_gone(dir.path().string()));
}

TEST_F(WorkerParent, RealWorkerMakesAPdf) {
    const auto worker = test::real_worker();
    if (!worker) GTEST_SKIP() << "zentaruko-cli is not built";
    test::write_docx(docx, {"Real worker text", "second paragraph"});
    ToolInventory inv;
    inv.office_worker = *worker;
    auto r = run(docx, inv);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->empty());
    EXPECT_NE(test::pdf_text(output).find("Real worker text"), std::string::npos);
    // qpdf exits with 0 only if the check finds neither errors nor warnings.
    EXPECT_EQ(test::run_program("qpdf", {"--check", output.string()}).code, 0);

    // Sample characters reach it as its fourth argument.
    test::write_docx(docx, {"\xE4\xB8\xAD\xE6\x96\x87 \xE3\x81\x8B\xE3\x81\xAA \xED\x95\x9C"});
    auto cjk = run(docx, inv);
    ASSERT_TRUE(cjk) << cjk.error().message();
    EXPECT_NE(test::pdf_text(output).find("\xE4\xB8\xAD\xE6\x96\x87"), std::string::npos);

    // A package it cannot read: its own message, as the built-in route fails too.
    test::write_text(docx, "not a package");
    // The PDF of the run before is still at the output path, so its absence afterwards shows that
    // a failed run leaves no older result behind.
    auto bad = run(docx, inv);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, EngineErrorKind::ToolFailed);
    EXPECT_EQ(bad.error().tool, "Zentaruko");
    EXPECT_FALSE(bad.error().text.empty());
    EXPECT_FALSE(fs::exists(output));
}

}  // namespace
