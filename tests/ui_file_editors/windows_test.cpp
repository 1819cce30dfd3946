// The five windows under Xvfb through `zentaruko edit`: the automatic
// apply with its report line and exit code, and each window's snapshot.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "codec/codec.hpp"
#include "tests/support/documents.hpp"
#include "tests/support/media_clips.hpp"
#include "tests/support/test_pictures.hpp"
#include "tests/support/x_session.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string PROGRAM = (fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko").string();

// One X session serves the whole suite, while each test has its own temporary folder, so files and
// run numbers never meet between tests.
class FileEditorWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without Xvfb the pointer stays null, and SetUp then skips each test with the reason
        // instead of failing it.
        if (test::XSession::xvfb_installed()) session_ = std::make_unique<test::XSession>();
    }
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override {
        if (!session_) GTEST_SKIP() << test::XSession::missing_reason();
        // An installed server that does not start is a failure, not a skip, so a broken setup
        // cannot pass unnoticed.
        ASSERT_TRUE(session_->ok()) << "Xvfb is installed but did not start";
        if (!test::find_program("gs")) GTEST_SKIP() << "Ghostscript is not installed";
    }
    struct Run {
        int code;
        std::string out;
        std::string report;
    };
    // The automatic apply with a snapshot, started in the test's folder on
    // the bare names of its files, as from a terminal there; the snapshot is
    // kept for viewing when ZK_KEEP_SNAPSHOTS names a folder.
    Run autoapply(const std::string& tool, std::vector<fs::path> files, const std::string& theme = "dark") {
        // The counter is raised here and read again for the report, so one run shares a number:
        // out-1 with report-1. The snapshot is named by tool and theme instead, so a second run
        // with the same pair would reuse its name.
        const fs::path out = dir / ("out-" + std::to_string(++runs_));
        const fs::path report = dir / ("report-" + std::to_string(runs_));
        const fs::path snapshot = dir / (tool + "-" + theme + ".png");
        // The -C option of env changes the folder before the program starts, which is what lets
        // the bare names below resolve.
        std::vector<std::string> args{"/usr/bin/env", "-C", dir.string(), PROGRAM, "edit", tool};
        for (const fs::path& file : files) args.push_back(file.lexically_relative(dir).string());
        const int code = session_->run(args,
                                       {{"ZENTARUKO_AUTOAPPLY", report.string()},
                                        {"ZENTARUKO_SNAPSHOT", snapshot.string()},
                                        {"ZENTARUKO_SNAPSHOT_THEME", theme}},
                                       180s, out);
        // The copy is made before the checks, so the picture is kept for a failing run as well.
        // The folder must already exist, because copy_file throws when it cannot write.
        if (const char* keep = std::getenv("ZK_KEEP_SNAPSHOTS"); keep && fs::exists(snapshot))
            fs::copy_file(snapshot, fs::path(keep) / snapshot.filename(), fs::copy_options::overwrite_existing);
        EXPECT_TRUE(fs::exists(snapshot)) << tool;
        // A report that was never written reads as empty text, so the caller's checks fail with
        // the program's output beside them.
        return {code, test::read_text(out), fs::exists(report) ? test::read_text(report) : ""};
    }
    // The bare names were made absolute where they entered, so the result
    // is reported by its full path, beside its input.
    void expect_ok(const Run& run, std::string_view title, const fs::path& made) const {
        EXPECT_EQ(run.code, 0) << run.out << run.report;
        // The line is the title, a tab, a column ending in "s", a tab and the outcome. The middle
        // column varies from run to run, so only the start and the end are compared.
        EXPECT_TRUE(run.report.starts_with(fmt::format("{}\t", title))) << run.report;
        EXPECT_TRUE(run.report.ends_with("s\tOK " + made.string() + "\n")) << run.report;
        EXPECT_TRUE(fs::exists(made)) << made;
    }

    static std::unique_ptr<test::XSession> session_;
    test::TempDir temp_{"file-editors"};
    // Members are initialised in the order they are declared, so temp_ has to stay above dir.
    fs::path dir = temp_.path();
    int runs_ = 0;
};
std::unique_ptr<test::XSession> FileEditorWindows::session_;

TEST_F(FileEditorWindows, MergePdf) {
    const fs::path a = dir / "a.pdf", b = dir / "b.pdf";
    test::write_pdf(a, {"Alpha1", "Alpha2"});
    test::write_pdf(b, {"Beta1"});
    const Run run = autoapply("merge_pdf", {a, b});
    expect_ok(run, "Merge PDFs", dir / "a (merged).pdf");
    // Two pages and one page make three; the result takes its name from the first file.
    EXPECT_EQ(test::pdf_pages(dir / "a (merged).pdf"), 3);
}

TEST_F(FileEditorWindows, OrganizePdf) {
    const fs::path doc = dir / "doc.pdf";
    test::write_pdf(doc, {"One", "Two", "Three"});
    const Run run = autoapply("organize_pdf", {doc});
    expect_ok(run, "Organize PDF", dir / "doc (organized).pdf");
    // Only the number of pages is checked here, not their order.
    EXPECT_EQ(test::pdf_pages(dir / "doc (organized).pdf"), 3);
}

TEST_F(FileEditorWindows, RedactPdf) {
    const fs::path doc = dir / "doc.pdf";
    test::write_pdf(doc, {"Secret", "Public"});
    const Run run = autoapply("redact_pdf", {doc});
    expect_ok(run, "Redact PDF", dir / "doc (redacted).pdf");
    const std::string text = test::pdf_text(dir / "doc (redacted).pdf");
    EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
    // An empty result would also lack "Secret", so the second page's word has to survive to show
    // that only the covered text went.
    EXPECT_NE(text.find("Public"), std::string::npos) << text;
}

TEST_F(FileEditorWindows, Compress) {
    const fs::path photo = dir / "photo.png";
    ASSERT_TRUE(encode_image(test::noise_picture(640, 480), photo, ImageFormat::Png, 90));
    const Run run = autoapply("compress", {photo}, "light");
    // Nothing was changed by the automatic apply: the balanced preset.
    ASSERT_EQ(run.code, 0) << run.out << run.report;
    // The name is compared only up to the dot, since the extension of the result is left open;
    // expect_ok needs the full path and cannot be used here.
    EXPECT_TRUE(run.report.starts_with("Compress\t")) << run.report;
    EXPECT_NE(run.report.find("\tOK " + (dir / "photo (compressed).").string()), std::string::npos) << run.report;
}

TEST_F(FileEditorWindows, CompressOfSeveralFilesReportsTheFailures) {
    const fs::path photo = dir / "photo.png", broken = dir / "broken.pdf";
    ASSERT_TRUE(encode_image(test::noise_picture(320, 240), photo, ImageFormat::Png, 90));
    test::write_text(broken, "not a PDF at all");
    const Run run = autoapply("compress", {photo, broken});
    // One failed file is enough for exit code 1, even though the other was saved. The report
    // counts both and names the broken file by its full path; the reason after it is left open.
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.report.find("\tFAILED saved 1 of 2; 1 of 2 could not be compressed: " + broken.string() + ": "),
              std::string::npos)
        << run.report;
}

TEST_F(FileEditorWindows, Metadata) {
    const fs::path photo = dir / "photo.jpg";
    ASSERT_TRUE(encode_image(test::noise_picture(320, 240), photo, ImageFormat::Jpeg, 90));
    // Without exiftool the photo simply carries no added tags, and the window and its report are
    // still tested.
    if (test::find_program("exiftool")) {
        ASSERT_EQ(test::run_program("exiftool", {"-q", "-overwrite_original", "-Artist=Jane Roe", "-Model=X1",
                                                 "-GPSLatitude=52.5", "-GPSLatitudeRef=N", photo.string()})
                      .code,
                  0);
    }
    const Run run = autoapply("metadata", {photo});
    expect_ok(run, "Metadata", dir / "photo (edited).jpg");
    // The automatic apply presses "Remove All".
    if (test::find_program("exiftool")) {
        const std::string left = test::run_program("exiftool", {"-s", "-Artist", "-Model", "-GPSLatitude",
                                                                (dir / "photo (edited).jpg").string()})
                                     .out;
        // With -s and named tags exiftool prints a line only for tags it finds, so empty output
        // means that all three are gone.
        EXPECT_EQ(left, "");
    }
}

}  // namespace
}  // namespace zk
