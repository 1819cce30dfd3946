/*
 * Redacts generated PDFs and looks for what was covered in the text, in the decompressed bytes and
 * in the pixels of the result. `RedactTest` supplies an input with the secret, an area that covers
 * it and a choice of renderer: the real Ghostscript, or a shell script that records its arguments,
 * fails, hangs or meets a full disk. A redacted page is expected back as one picture, while pages
 * without areas keep their text. The failure tests also check that the output folder holds no
 * leftovers, and the last two tests cover thumbnails and running out of disk space.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <qpdf/QPDF.hh>

#include "ops/pdf_edits/pdf_edits.hpp"
#include "tests/support/process.hpp"
#include "tests/support/env.hpp"
#include "tests/support/small_disk.hpp"
#include "tests/pdf_edits/pdf_edit_fixtures.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::FixturePage;
using test::PdfEditTest;
using test::run_merged;

// Page 1 shows the secret, page 2 (turned 90) and page 3 (300 x 300) words
// to keep; the outline and the document information name the secret too.
class RedactTest : public PdfEditTest {
protected:
    // A fixture page is given as width, height, text, turn and crop box. The differing sizes
    // matter to the tests: page 2 is shown as 792 x 612 and page 3 is 300 x 300, so an area may
    // fit on one page and not on another.
    fs::path secret_pdf(const std::string& name = "secret.pdf") {
        return make_pdf(name,
                        {{612, 792, "SECRETWORD", 0, ""}, {612, 792, "KEEPTEXT", 90, ""}, {300, 300, "", 0, ""}}, 1,
                        "SECRETWORD");
    }
    // The secret's line on page 1: baseline 200 points from the top.
    static PageArea over_secret() { return {60, 170, 250, 40, "1"}; }

    ToolInventory ghostscript(const fs::path& program = "/usr/bin/gs") {
        ToolInventory tools;
        tools.ghostscript = program;
        return tools;
    }
    // A stand-in for Ghostscript that runs a shell script body.
    ToolInventory fake_ghostscript(const std::string& body) {
        return ghostscript(test::write_executable(dir / "fake-gs", "#!/bin/sh\n" + body));
    }
    // Every byte of the file with its streams decompressed.
    std::string decompressed(const fs::path& pdf) {
        // Disabling object streams writes the objects out plainly, so a search also finds strings
        // outside the page content, such as outline titles.
        const fs::path qdf = dir / "check.qdf";
        run_merged({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", pdf.string(), qdf.string()});
        return test::read_text(qdf);
    }

    // GoogleTest builds a new fixture for each test, so a flag set by the cancel test does not
    // reach the next one.
    CancelFlag cancel{false};
};

// Object handles depend on the document they came from, so callers keep the returned pointer alive
// while they use its pages.
std::shared_ptr<QPDF> open_pdf(const fs::path& p) {
    auto q = QPDF::create();
    q->processFile(p.c_str());
    return q;
}

// The colour at (x, y) of the picture that a redacted page shows.
std::array<int, 3> pixel(QPDFObjectHandle page, int x, int y) {
    QPDFObjectHandle picture = page.getKey("/Resources").getKey("/XObject").getKey("/Picture");
    const int width = static_cast<int>(picture.getDict().getKey("/Width").getIntValue());
    // The generalized level undoes filters such as Flate, which leaves the raw samples.
    auto data = picture.getStreamData(qpdf_dl_generalized);
    // Rows are packed without padding, three bytes a pixel: with a width of 850, (84, 237) starts
    // at (237 * 850 + 84) * 3 = 604602. The range is not checked, so x and y must lie inside the
    // picture.
    const unsigned char* p = data->getBuffer() + (static_cast<std::size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}

std::vector<double> numbers(QPDFObjectHandle array) {
    // Takes whole and real numbers alike, so a box written with `612` or `612.0` compares equal.
    std::vector<double> out;
    for (auto& v : array.getArrayAsVector()) out.push_back(v.getNumericValue());
    return out;
}

TEST_F(RedactTest, CoveredTextIsGoneFromTheFile) {
    const fs::path input = secret_pdf();
    ASSERT_NE(decompressed(input).find("SECRETWORD"), std::string::npos) << "the fixture must hold the word";
    // The outline and the document information must exist beforehand, or their absence from the
    // result would prove nothing.
    ASSERT_TRUE(open_pdf(input)->getRoot().hasKey("/Outlines"));
    ASSERT_TRUE(open_pdf(input)->getTrailer().hasKey("/Info"));
    const fs::path out = dir / "out";
    fs::create_directories(out);
    PdfRedact params;
    // The second area reaches 0.4 points past the right edge.
    params.areas = {over_secret(), {500, 0, 112.4, 10, "1"}};
    // Blanks around the colour and capital hex digits have to be accepted.
    params.color = " #FF0000 ";
    params.dpi = 100;
    auto made = redact_pdf_pages(params, input, out, ghostscript(), cancel);
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(*made, out / "secret (redacted).pdf");
    EXPECT_EQ(names_in(out), std::vector<std::string>{"secret (redacted).pdf"});
    EXPECT_EQ(qpdf_check(*made), "ok");

    const std::string text = text_of(*made);
    EXPECT_EQ(text.find("SECRETWORD"), std::string::npos);
    EXPECT_NE(text.find("KEEPTEXT"), std::string::npos) << "other pages keep their text";
    EXPECT_NE(text.find("Page 3"), std::string::npos);
    // Extracted page text does not include outline titles or the document information, so the
    // bytes are searched as well.
    EXPECT_EQ(decompressed(*made).find("SECRETWORD"), std::string::npos);

    // `q` has to outlive the page handles taken from it below.
    auto q = open_pdf(*made);
    // With just these two keys left in the catalog, the outline that named the word is no longer
    // reachable from it.
    EXPECT_EQ(q->getRoot().getKeys(), (std::set<std::string>{"/Pages", "/Type"}));
    EXPECT_FALSE(q->getTrailer().hasKey("/Info"));
    EXPECT_FALSE(q->getTrailer().hasKey("/Encrypt"));
    auto pages = q->getAllPages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(numbers(pages[0].getKey("/MediaBox")), (std::vector<double>{0, 0, 612, 792}));
    EXPECT_EQ(numbers(pages[0].getKey("/CropBox")), (std::vector<double>{0, 0, 612, 792}));
    EXPECT_EQ(pages[0].getKey("/Rotate").getIntValue(), 0);
    // Compares the length alone: the content must be as long as the single command that draws the
    // picture over the full page.
    EXPECT_EQ(pages[0].getKey("/Contents").getStreamData()->getSize(),
              std::string_view("q 612 0 0 792 0 0 cm /Picture Do Q").size());
    QPDFObjectHandle picture = pages[0].getKey("/Resources").getKey("/XObject").getKey("/Picture");
    // Pixels are points * dpi / 72: 612 * 100 / 72 = 850 and 792 * 100 / 72 = 1100.
    EXPECT_EQ(picture.getDict().getKey("/Width").getIntValue(), 850);
    EXPECT_EQ(picture.getDict().getKey("/Height").getIntValue(), 1100);
    // 100 dpi: the area's pixels run from 60 * 100 / 72 and 170 * 100 / 72.
    EXPECT_EQ(pixel(pages[0], 84, 237), (std::array<int, 3>{255, 0, 0}));
    // The far corner lies at 310 * 100 / 72 = 430.6 and 210 * 100 / 72 = 291.7, so pixel (430,
    // 291) is partly covered and still has to be painted. The near corner lies at 83.3 and 236.1,
    // which leaves (82, 235) outside.
    EXPECT_EQ(pixel(pages[0], 430, 291), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(pages[0], 82, 235), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(pages[0], 849, 0), (std::array<int, 3>{255, 0, 0})) << "the area at the right edge";
    EXPECT_EQ(pages[1].getKey("/Rotate").getIntValue(), 90) << "a page without areas stays as it was";
}

// Areas are measured on the page as shown: a page turned 90 becomes an
// upright picture of its shown size. An area without pages covers all.
TEST_F(RedactTest, TurnedPagesAndEveryPage) {
    const fs::path input = make_pdf("turned.pdf", {{612, 792, "SECRETWORD", 90, ""}, {300, 200, "", 0, ""}});
    PdfRedact params;
    params.areas = {{0, 0, 100, 50, ""}};
    // At 72 dpi a pixel is a point, so the area fills columns 0 to 99 and rows 0 to 49.
    params.dpi = 72;
    auto made = redact_pdf_pages(params, input, dir, ghostscript(), cancel);
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(text_of(*made).find("Page"), std::string::npos) << "both pages are pictures";
    auto q = open_pdf(*made);
    auto pages = q->getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    // The turn is drawn into the picture: the box swaps to 792 x 612 and `/Rotate` goes to 0, or a
    // viewer would turn the page a second time.
    EXPECT_EQ(numbers(pages[0].getKey("/MediaBox")), (std::vector<double>{0, 0, 792, 612}));
    EXPECT_EQ(pages[0].getKey("/Rotate").getIntValue(), 0);
    QPDFObjectHandle picture = pages[0].getKey("/Resources").getKey("/XObject").getKey("/Picture");
    EXPECT_EQ(picture.getDict().getKey("/Width").getIntValue(), 792);
    EXPECT_EQ(picture.getDict().getKey("/Height").getIntValue(), 612);
    // The last covered pixel, black because no colour was set; column 100 on the next line is the
    // first one outside.
    EXPECT_EQ(pixel(pages[0], 99, 49), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(pixel(pages[0], 100, 10), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(pages[1], 5, 5), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(numbers(pages[1].getKey("/MediaBox")), (std::vector<double>{0, 0, 300, 200}));
}

TEST_F(RedactTest, ParametersThatDoNotFitWriteNothing) {
    const fs::path input = secret_pdf();
    struct Case {
        std::vector<PageArea> areas;
        std::string color;
        std::uint32_t dpi;
        std::string want;
    };
    const PageArea ok = over_secret();
    // The first two rows break two rules at once and so fix the order of the checks: areas, then
    // dpi, then colour. An overhang of 0.6 points (500 + 112.6) is refused, where the first test's
    // 0.4 passed. An area without pages is tried on each: 400 + 100 fits the widths 612 and 792
    // but not 300, so page 3 is named. Page 2 is measured as shown, and 700 exceeds its height of
    // 612. In the budget rows, 65 areas on 3 pages make 195, above 3 * 64 = 192.
    const Case cases[] = {
        {{}, "#000000", 1000, "`areas`: give at least one area"},
        {{ok}, "x", 71, "`dpi`: 71: use 72 to 600"},
        {{ok}, "#000000", 601, "`dpi`: 601: use 72 to 600"},
        {{ok}, "red", 72, "`color`: `red` is not a colour: write #rrggbb"},
        {{ok}, "#ff000080", 600, "`color`: must not be see-through: what is under it would still show"},
        {{ok, {500, 0, 112.6, 10, "1"}}, "#000000", 200, "`areas`: 500,0,112.6,10 must fit on page 1 (612 x 792)"},
        {{{500, 0, 113, 10, ""}}, "#000000", 200, "`areas`: 500,0,113,10 must fit on page 1 (612 x 792)"},
        {{{0, 0, 0, 10, ""}}, "#000000", 200, "`areas`: 0,0,0,10 must fit on page 1 (612 x 792)"},
        {{{-0.5, 0, 10, 10, ""}}, "#000000", 200, "`areas`: -0.5,0,10,10 must fit on page 1 (612 x 792)"},
        {{{400, 0, 100, 10, ""}}, "#000000", 200, "`areas`: 400,0,100,10 must fit on page 3 (300 x 300)"},
        {{{0, 0, 10, 700, "2"}}, "#000000", 200, "`areas`: 0,0,10,700 must fit on page 2 (792 x 612)"},
        {{{0, 0, 10, 10, "9"}}, "#000000", 200, "`areas`: page 9 does not exist (pages 1 to 3)"},
        {{{0, 0, 10, 10, "1@90"}}, "#000000", 200, "`areas`: `1@90`: no turn here"},
        // 64 areas on every page of the 3 use the budget of 192 pages.
        {std::vector<PageArea>(65, PageArea{0, 0, 10, 10, ""}), "#000000", 200,
         "`areas`: the lists name more than 192 pages: at most 64 for each page of the PDF"},
        {std::vector<PageArea>(193, PageArea{0, 0, 10, 10, "2"}), "#000000", 200,
         "`areas`: the lists name more than 192 pages: at most 64 for each page of the PDF"},
    };
    const fs::path out = dir / "out";
    fs::create_directories(out);
    for (const auto& c : cases) {
        PdfRedact params{c.areas, c.color, c.dpi};
        auto made = redact_pdf_pages(params, input, out, ghostscript(), cancel);
        ASSERT_FALSE(made) << c.want;
        EXPECT_EQ(made.error().display(), c.want);
        EXPECT_EQ(made.error().kind, EditError::Kind::Field);
    }
    const fs::path locked = encrypt(input, "locked.pdf", "user");
    auto refused = redact_pdf_pages(PdfRedact{{ok}}, locked, out, ghostscript(), cancel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), locked.string() + ": the PDF is password-protected");
    // One look at the end is enough: the cases share the folder, so a file left by one of them
    // would still be there.
    EXPECT_TRUE(names_in(out).empty());
}

// A name that Ghostscript could read as an option, as a file of its own
// arguments, as a pipe or a device never reaches it.
TEST_F(RedactTest, OptionLikeNamesAreOnlyEverFiles) {
    const fs::path input = secret_pdf();
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // Read as Ghostscript's argument file, this would send the pages elsewhere.
    test::write_text(dir / "x.pdf", "-sOutputFile=" + (dir / "stolen-%d.png").string() + "\n");
    const fs::path cwd = fs::current_path();
    // The names are passed relative to this folder. As absolute paths they would start with `/`
    // and lose the leading `@`, `-`, `%` or `|` that gives them a second meaning.
    fs::current_path(dir);
    for (const std::string name : {"@x.pdf", "-x.pdf", "%pipe%touch ran.pdf", "|touch ran.pdf", "%handle%1.pdf"}) {
        fs::copy_file(input, dir / name);
        auto made = redact_pdf_pages(PdfRedact{{over_secret()}, "#000000", 72}, name, out, ghostscript(), cancel);
        ASSERT_TRUE(made) << name << ": " << made.error().display();
        // Cuts the four characters of `.pdf`; the rest of the name, odd signs included, carries
        // over to the result.
        EXPECT_EQ(made->filename(), name.substr(0, name.size() - 4) + " (redacted).pdf");
        EXPECT_EQ(text_of(*made).find("SECRETWORD"), std::string::npos);
        EXPECT_NE(text_of(*made).find("KEEPTEXT"), std::string::npos);
    }
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(cwd);
    EXPECT_FALSE(fs::exists(dir / "stolen-1.png"));
    EXPECT_FALSE(fs::exists(dir / "ran"));
    // The output folder's name reaches Ghostscript no more than the file's.
    const fs::path piped = dir / "%pipe%touch ran";
    fs::create_directories(piped);
    auto made = redact_pdf_pages(PdfRedact{{over_secret()}, "#000000", 72}, input, piped, ghostscript(), cancel);
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(text_of(*made).find("SECRETWORD"), std::string::npos);
}

TEST_F(RedactTest, GhostscriptGetsOneRunForAllPages) {
    const fs::path input = secret_pdf("in%put.pdf");
    const fs::path out = dir / "100%";
    fs::create_directories(out);
    // The script writes its arguments one to a line and exits with 3, so the redaction fails and
    // the command line is what gets tested.
    auto tools = fake_ghostscript("printf '%s\\n' \"$@\" > " + (dir / "args").string() + "\nexit 3\n");
    // Page 3 is named by both areas and comes first, yet it has to appear once, after page 1, in
    // `-sPageList=1,3`.
    PdfRedact params{{{0, 0, 10, 10, "3"}, {0, 0, 10, 10, "1,3"}}, "#000000", 150};
    auto made = redact_pdf_pages(params, input, out, tools, cancel);
    ASSERT_FALSE(made);
    const std::string args = test::read_text(dir / "args");
    // Ghostscript sees links of our own, never the names of the file and the folder.
    const std::string links = args.substr(args.find("-sOutputFile=") + 13, args.find("/out/p%05d.png") - args.find("-sOutputFile=") - 13);
    // The folder's full name is not known beforehand, so it is cut out of the arguments, 13 being
    // the length of `-sOutputFile=`, and put back into the expected text below.
    EXPECT_TRUE(links.starts_with("/") && links.find("zentaruko-gs-") != std::string::npos) << links;
    // Ghostscript replaces `%05d` in an output name by the page number, so a stray percent sign
    // from the folder `100%` could change where the pages go.
    EXPECT_EQ(args, "-q\n-dNOPAUSE\n-dBATCH\n-dSAFER\n-dUseCropBox\n-sDEVICE=png16m\n-r150\n-dTextAlphaBits=4\n"
                    "-dGraphicsAlphaBits=4\n-sOutputFile=" + links + "/out/p%05d.png\n-sPageList=1,3\n" + links +
                        "/in-1.pdf\n");
    // The links have to be removed after a failed run too.
    EXPECT_FALSE(fs::exists(links));
    EXPECT_TRUE(names_in(out).empty());
}

TEST_F(RedactTest, GhostscriptFailuresLeaveNothing) {
    const fs::path input = secret_pdf();
    const fs::path out = dir / "out";
    fs::create_directories(out);
    struct Case {
        std::string script, want;
    };
    // Shell lines that find the `-sOutputFile=` argument and cut the file name off it, which
    // leaves in `d` the folder where the pictures are expected.
    const std::string pictures = "for a in \"$@\"; do case $a in -sOutputFile=*) f=${a#-sOutputFile=};; esac; done\n"
                                 "d=${f%/*}\n";
    // The last line that the program wrote becomes the message, without its trailing carriage
    // return; silence gives `no pages`. Exit code 0 does not excuse a missing or unreadable
    // picture, and a good picture does not excuse exit code 1.
    const Case cases[] = {
        {"echo 'Error: /undefined' >&2\necho 'GPL Ghostscript: Unrecoverable error' >&2\nexit 1\n",
         "GPL Ghostscript: Unrecoverable error"},
        {"exit 0\n", "no pages"},
        {"echo 'one line\r' >&2\nexit 0\n", "one line"},
        {pictures + "echo junk > \"$d/p00001.png\"\necho 'bad picture' >&2\n", "bad picture"},
        {pictures + "cp " + (dir / "page.png").string() + " \"$d/p00001.png\"\necho 'works but exits 1' >&2\nexit 1\n",
         "works but exits 1"},
    };
    // Renders a blank page for the last case to copy, so it has to succeed before the loop starts.
    ASSERT_EQ(run_merged({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=png16m",
                          "-sOutputFile=" + (dir / "page.png").string(), "-c", "showpage"})
                  .code,
              0);
    for (const auto& c : cases) {
        // The area is on page 1 alone, so `p00001.png` is the one picture that a script has to
        // supply.
        auto made = redact_pdf_pages(PdfRedact{{over_secret()}}, input, out, fake_ghostscript(c.script), cancel);
        ASSERT_FALSE(made) << c.want;
        EXPECT_EQ(made.error().kind, EditError::Kind::Failed);
        EXPECT_EQ(made.error().display(), c.want);
        EXPECT_TRUE(names_in(out).empty()) << c.want;
    }
}

TEST_F(RedactTest, CancelStopsGhostscriptAndLeavesNothing) {
    const fs::path input = secret_pdf();
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const fs::path pid_file = dir / "gs.pid";
    // The process number is written to one file and then renamed to another, so the waiting thread
    // cannot find `gs.pid` half written. `exec` lets `sleep` keep the shell's number, which makes
    // it the process to look for at the end.
    auto tools = fake_ghostscript("echo $$ > " + (dir / "gs.tmp").string() + "\nmv " + (dir / "gs.tmp").string() + " " +
                                  pid_file.string() + "\nexec sleep 60\n");
    std::thread canceller([&] {
        // Waits about 2000 * 10 ms = 20 s at most and then cancels anyway, so the test ends even
        // when the program does not start.
        for (int i = 0; i < 2000 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancel = true;
    });
    auto made = redact_pdf_pages(PdfRedact{{over_secret()}}, input, out, tools, cancel);
    // Joined before the first assertion that can return, because destroying a thread that is still
    // joinable ends the process.
    canceller.join();
    ASSERT_TRUE(fs::exists(pid_file)) << "Ghostscript was started";
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, EditError::Kind::Cancelled);
    EXPECT_TRUE(names_in(out).empty());
    const pid_t pid = std::stoi(test::read_text(pid_file));
    // Signal 0 tests for the process without touching it. A child that ended but was not waited
    // for would still give 0, so -1 also shows that it was collected.
    EXPECT_EQ(::kill(pid, 0), -1) << "the stand-in still runs";
}

TEST_F(RedactTest, GhostscriptRunsUnderATimeLimit) {
    const fs::path input = secret_pdf();
    // Loads and rebuilds in separate calls, because the time limit is set on `RedactionWork` and
    // is no argument of `redact_pdf_pages`.
    auto pdf = load_pdf_pages(input);
    ASSERT_TRUE(pdf);
    RedactionWork work;
    // The keys count from 0, so this is page 1.
    work.areas_by_page[0] = {over_secret()};
    work.time_limit = std::chrono::seconds(1);
    // The script would sleep for 60 s against a limit of 1 s. The loaded document is moved in and
    // must not be used afterwards.
    auto made = rasterize_and_rebuild(std::move(*pdf), dir, work, fake_ghostscript("exec sleep 60\n"), cancel);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), "Ghostscript failed: stopped after 1 s on this file; it may be damaged");
    EXPECT_FALSE(fs::exists(dir / "secret (redacted).pdf"));
}

// What a redacted page carried goes with it: its annotations are gone even
// where another page's reply still points at them, and a file protected by
// an owner password comes out decrypted.
TEST_F(RedactTest, AnnotationsAndOwnerPasswords) {
    test::PdfBuilder b;
    // The references count objects from 1 in the order they are added: the pages are 3 and 4, the
    // notes 5 and 6. Reordering the calls would break them. The second note names the first
    // through `/IRT 5 0 R`, a path that could bring object 5 into the output even after page 1 has
    // lost its `/Annots`.
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>");
    b.add("<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>");
    b.add("<< /Type /Page /Parent 2 0 R /Annots [6 0 R] >>");
    b.add("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (SECRETNOTE) >>");
    b.add("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (reply) /IRT 5 0 R >>");
    b.write(dir / "notes.pdf");
    // The area is a corner at the top of the page and the note sits near the bottom, so the note
    // goes because its page is redacted, not because it is covered.
    auto made = redact_pdf_pages(PdfRedact{{{0, 0, 10, 10, "1"}}}, dir / "notes.pdf", dir, ghostscript(), cancel);
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_EQ(qpdf_check(*made), "ok");
    const std::string bytes = decompressed(*made);
    EXPECT_EQ(bytes.find("SECRETNOTE"), std::string::npos);
    // Page 2 has no area and keeps its own note, although the note it replied to is gone.
    EXPECT_NE(bytes.find("reply"), std::string::npos);

    const fs::path owner = encrypt(secret_pdf(), "owner.pdf", "");
    auto opened = redact_pdf_pages(PdfRedact{{over_secret()}}, owner, dir, ghostscript(), cancel);
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_EQ(encryption_of(*opened), "File is not encrypted\n");
    EXPECT_EQ(qpdf_check(*opened), "ok");
    EXPECT_NE(text_of(*opened).find("KEEPTEXT"), std::string::npos);
    EXPECT_EQ(decompressed(*opened).find("SECRETWORD"), std::string::npos);
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// A page's picture for thumbnails through the same Ghostscript rendering:
// the page asked for, at the size its resolution gives, turned pages as
// shown, a page past the end refused, nothing left in the temporary folder.
TEST_F(RedactTest, PagePictureForThumbnails) {
    const fs::path pdf = secret_pdf();
    test::TempDir tmp("page-picture");
    test::EnvGuard env;
    // Temporary files go to a folder of the test's own, so the last check can see what the calls
    // leave behind.
    env.set("TMPDIR", tmp.path().string());
    // Pages count from 0 here. At 36 dpi a point is half a pixel: 612 * 36 / 72 = 306 and 792 * 36
    // / 72 = 396.
    auto page = pdf_page_picture(pdf, 0, 36, ghostscript(), cancel);
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(std::pair(page->width, page->height), std::pair(306u, 396u));
    EXPECT_EQ(page->channels, 3);
    auto turned = pdf_page_picture(pdf, 1, 36, ghostscript(), cancel);
    ASSERT_TRUE(turned) << turned.error().message();
    EXPECT_EQ(std::pair(turned->width, turned->height), std::pair(396u, 306u));
    auto past = pdf_page_picture(pdf, 3, 36, ghostscript(), cancel);
    ASSERT_FALSE(past);
    // Index 3 is the fourth page, and the message counts from 1.
    EXPECT_EQ(past.error().message(), "Zentaruko failed: no page 4");
    EXPECT_FALSE(pdf_page_picture(pdf, 0, 36, ToolInventory{}, cancel));
    EXPECT_TRUE(test::folder_names(tmp.path()).empty());
}

// Ghostscript's exit code says nothing of its writes: a full disk, whether
// it said so or wrote pages short or none, and our own write meeting one,
// fail with "no space left on the disk" and leave nothing but the filler.
TEST_F(RedactTest, AFullDiskIsNamed) {
    const fs::path input = secret_pdf();
    // Rendered outside the small disk, so the scripts can still copy or link the page when that
    // disk is full.
    const fs::path page = dir / "page.png";
    ASSERT_EQ(run_merged({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=png16m", "-r150",
                          "-sOutputFile=" + page.string(), input.string()})
                  .code,
              0);
    const std::string folder = "for a in \"$@\"; do case $a in -sOutputFile=*) f=${a#-sOutputFile=};; esac; done\n"
                               "d=${f%/*}\n";
    const std::string whole = "cp " + page.string() + " \"$d/p00001.png\"\n";
    struct Case {
        const char* what;
        std::string script;
        bool full;  // on a disk filled before Ghostscript runs
    };
    // With room on the disk, `exit 0` without a page gives `no pages`, as the failure test shows;
    // here the full disk has to be noticed instead. The two rows with a whole page rest on the
    // words alone: one comes on standard output, the other on standard error, so both must be
    // read. In the last row the picture is good and the disk fills after it, which leaves the
    // failure to the writing of the result.
    const Case cases[] = {
        {"no page and no word", "exit 0\n", true},
        {"a page cut short", folder + "head -c 3000 " + page.string() + " > \"$d/p00001.png\"\nexit 0\n", true},
        {"a whole page and ioerror", folder + whole + "echo 'Error: ioerror (-12) on closing png16m device.'\n", false},
        {"a whole page and no space", folder + whole + "echo '   No space left on device' >&2\n", false},
        // A link: reading the page frees nothing on the disk.
        {"our own write", folder + "ln -s " + page.string() + " \"$d/p00001.png\"\ndd if=/dev/zero of=\"$FILLER\" bs=4k 2>/dev/null\nexit 0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `&c - cases` is the row's index, which gives each disk a folder of its own.
        test::SmallDisk disk(dir / ("disk-" + std::to_string(&c - cases)), 512);
        ZK_REQUIRE_SMALL_DISK(disk);
        const fs::path out = disk.path() / "out";
        fs::create_directories(out);
        const fs::path filler = disk.path() / "filler";
        // `dd` writes until the disk is full and so ends with an error; its result is ignored.
        if (c.full) test::run({"dd", "if=/dev/zero", "of=" + filler.string(), "bs=4k"});
        PdfRedact params{{over_secret()}, "#000000", 150};
        // The filler's own path, never one the script works out: it may
        // only ever fill the small disk.
        std::string script = c.script;
        // Swaps the seven characters of `$FILLER` for the path; rows without them run unchanged.
        if (auto at = script.find("$FILLER"); at != std::string::npos) script.replace(at, 7, filler.string());
        auto made = redact_pdf_pages(params, input, out, fake_ghostscript(script), cancel);
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().display(), "no space left on the disk");
        EXPECT_TRUE(names_in(out).empty());
        std::vector<std::string> left = names_in(disk.path());
        // The filler belongs to the test, so it is taken out before the check that no work folder
        // stays next to `out`.
        std::erase(left, "filler");
        EXPECT_EQ(left, std::vector<std::string>{"out"});
    }
}

}  // namespace

}  // namespace zk
