// LibreOffice runs: the command line, the expected result file, failures,
// and the time limit and cancellation that take the whole process group
// along, checked with a fake and with the installed LibreOffice.
#include <gtest/gtest.h>

#include <thread>

#include "core/office/libreoffice.hpp"
#include "tests/support/documents.hpp"
#include "tests/support/process.hpp"
#include "tests/support/small_disk.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zk;
using zk::test::TempDir;

// Runs convert_with_libreoffice against a shell script that stands in for soffice, and in one test
// against the installed program. The script records its arguments and then plays a part: creating
// the result file, failing with a message, hanging or leaving a child behind. The tests compare
// the returned path or error and look for surviving processes by the folder name in their command
// line. The fixture's cancel flag is shared with helper threads that set it while a conversion is
// running.
class LibreOfficeRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(work);
        // The content is real RTF despite the .doc name, so that the installed LibreOffice has
        // something to open.
        test::write_text(input, "{\\rtf1\\ansi Minutes of the meeting\\par}");
    }

    // A fake soffice: writes its arguments one per line, then runs `body`
    // ($7 is the output folder, $8 the input).
    fs::path fake(const std::string& body) {
        // Each call replaces the previous script, and each run of it overwrites the recorded
        // arguments, so both always belong to the latest one.
        return test::write_script(dir / "soffice",
                                  "for a in \"$@\"; do echo \"$a\"; done > '" + (dir / "args").string() + "'\n" + body);
    }

    // Must stay declared before the paths below, whose initial values are built from it.
    TempDir dir;
    // The space in the folder name is intended: it has to be escaped in the profile URL but passed
    // unchanged as an argument.
    fs::path work = dir / "out folder" / ".zentaruko-9-1";
    // The additional dot checks that only the last extension is replaced, giving
    // minutes.2024.docx.
    fs::path input = dir / "minutes.2024.doc";
    CancelFlag cancel{false};
};

TEST_F(LibreOfficeRun, PassesTheEightArgumentsAndReturnsTheExpectedFile) {
    const fs::path program = fake("touch \"$7/minutes.2024.docx\"\n");
    auto r = convert_with_libreoffice(program, input, work, "docx", "docx:MS Word 2007 XML", cancel);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, work / "out" / "minutes.2024.docx");
    const std::string want = "-env:UserInstallation=" + libreoffice_profile_url(work / "profile") +
                             "\n--headless\n--norestore\n--convert-to\ndocx:MS Word 2007 XML\n--outdir\n" +
                             (work / "out").string() + "\n" + input.string() + "\n";
    EXPECT_EQ(test::read_text(dir / "args"), want);
    // Guards the expectation itself: the profile URL it was built from must really contain an
    // escaped space.
    EXPECT_NE(want.find("out%20folder"), std::string::npos);
}

TEST_F(LibreOfficeRun, ARelativeWorkFolderStillGivesAnAbsoluteProfile) {
    const fs::path program = fake("touch \"$7/minutes.2024.pdf\"\n");
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());
    auto r = convert_with_libreoffice(program, "minutes.2024.doc", fs::path("out folder") / ".zentaruko-9-1", "pdf",
                                      std::nullopt, cancel);
    // Restored before the first assertion, because a failing ASSERT leaves the test at once and
    // later tests would run in the wrong folder.
    fs::current_path(old_cwd);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, work / "out" / "minutes.2024.pdf");
    const std::string args = test::read_text(dir / "args");
    EXPECT_TRUE(args.starts_with("-env:UserInstallation=" + libreoffice_profile_url(work / "profile") + "\n")) << args;
    EXPECT_NE(args.find("\n" + input.string() + "\n"), std::string::npos) << "the input is absolute";
}

TEST_F(LibreOfficeRun, ATsvFilterExpectsACsvFile) {
    const fs::path sheet = dir / "table.xls";
    test::write_text(sheet, "x");
    const fs::path program = fake("touch \"$7/table.csv\"\n");
    // The target is tsv, but the filter starts with "csv", and that part decides the extension of
    // the file LibreOffice writes.
    auto r = convert_with_libreoffice(program, sheet, work, "tsv", "csv:Text - txt - csv (StarCalc):9,34,76,1", cancel);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->filename(), "table.csv");
    // Without a filter the output extension is the target.
    const fs::path plain = fake("touch \"$7/table.ods\"\n");
    auto ods = convert_with_libreoffice(plain, sheet, work, "ods", std::nullopt, cancel);
    ASSERT_TRUE(ods);
    EXPECT_EQ(test::read_text(dir / "args").find("--convert-to\nods\n") != std::string::npos, true);
}

TEST_F(LibreOfficeRun, FailuresCarryTheLastErrorLine) {
    struct Case {
        std::string body;
        std::string message;
    };
    // The rows cover a message without a result file, a silent exit with code 0 and no file, and a
    // file that exists although the exit code is 81. Each counts as a failure, and of two error
    // lines the last one is reported.
    const Case cases[] = {
        {"echo 'Error: no export filter for x found, aborting.' >&2\n", "Error: no export filter for x found, aborting."},
        {"exit 0\n", "unknown error"},
        {"touch \"$7/minutes.2024.docx\"\necho 'first' >&2\necho 'crashed' >&2\nexit 81\n", "crashed"},
    };
    for (const auto& c : cases) {
        auto r = convert_with_libreoffice(fake(c.body), input, work, "docx", "docx:MS Word 2007 XML", cancel);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, EngineErrorKind::ToolFailed);
        EXPECT_EQ(r.error().tool, "LibreOffice");
        EXPECT_EQ(r.error().text, c.message);
    }
    // A program that cannot be started is reported in the same way as one that failed.
    auto missing = convert_with_libreoffice(dir / "no-such-soffice", input, work, "docx", std::nullopt, cancel);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, EngineErrorKind::ToolFailed);
    EXPECT_EQ(missing.error().tool, "LibreOffice");
}

// On a full disk LibreOffice says only which folder it could not fill.
TEST_F(LibreOfficeRun, AFullDiskIsNamed) {
    test::SmallDisk disk(dir / "disk", 256);
    if (!disk.mounted()) GTEST_SKIP() << "no small disk: " << disk.refusal();
    const fs::path full_work = disk.path() / ".zentaruko-9-1";
    fs::create_directories(full_work);
    // dd writes until the disk is full and then fails, so its result is not checked.
    test::run({"dd", "if=/dev/zero", "of=" + (disk.path() / "filler").string(), "bs=4k"});
    // The message names nothing but a folder, so the reported reason has to come from the state of
    // the disk.
    const fs::path program = fake("echo '" + full_work.string() + "/profile' >&2\nexit 1\n");
    auto r = convert_with_libreoffice(program, input, full_work, "docx", std::nullopt, cancel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().tool, "LibreOffice");
    EXPECT_EQ(r.error().text, "no space left on the disk");
}

TEST_F(LibreOfficeRun, TimeOutAndCancelKillTheWholeGroup) {
    // The script starts this child in the background. Stopping only the script would leave it
    // sleeping, and processes_gone would find it by its path.
    const fs::path child = test::write_script(dir / "soffice.bin", "sleep 30\n");
    const fs::path program = fake("'" + child.string() + "' &\nsleep 30\n");
    auto timed = convert_with_libreoffice(program, input, work, "docx", std::nullopt, cancel, {.time_limit = 1000ms});
    ASSERT_FALSE(timed);
    EXPECT_EQ(timed.error().kind, EngineErrorKind::ToolFailed);
    EXPECT_EQ(timed.error().text, "stopped after 1 s on this file; it may be damaged");
    EXPECT_TRUE(test::processes_gone(dir.path().string()));

    // Waits until the child is running, so that the cancel arrives in the middle of a conversion
    // and not before it.
    std::thread canceller([&] {
        test::wait_for_process(child.string(), "", 5s);
        cancel = true;
    });
    auto cancelled = convert_with_libreoffice(program, input, work, "docx", std::nullopt, cancel);
    // The thread must be joined before an assertion can leave the test, since destroying a
    // joinable std::thread ends the program.
    canceller.join();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, EngineErrorKind::Cancelled);
    EXPECT_TRUE(test::processes_gone(dir.path().string()));
}

TEST_F(LibreOfficeRun, WhatItLeftRunningAfterItsExitIsStopped) {
    const fs::path child = test::write_script(dir / "soffice.bin", "sleep 30\n");
    const fs::path program = fake("'" + child.string() + "' &\ntouch \"$7/minutes.2024.docx\"\n");
    const auto start = std::chrono::steady_clock::now();
    auto r = convert_with_libreoffice(program, input, work, "docx", std::nullopt, cancel);
    ASSERT_TRUE(r) << r.error().message();
    // The child sleeps for 30 s, so finishing within 10 s shows that the call did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(test::processes_gone(dir.path().string()));
}

// The installed LibreOffice: a cancel and a time-out leave no soffice.bin.
TEST_F(LibreOfficeRun, RealLibreOfficeLeavesNoProcessBehind) {
    const auto soffice = test::real_soffice();
    if (!soffice) GTEST_SKIP() << "LibreOffice is not installed";
    // Written by the thread and read only after the join, so it needs no lock.
    bool seen = false;
    std::thread canceller([&] {
        // soffice.bin runs with our output folder among its arguments.
        seen = test::wait_for_process(work.string(), "soffice.bin", 90s);
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    auto r = convert_with_libreoffice(*soffice, input, work, "docx", "docx:MS Word 2007 XML", cancel);
    canceller.join();
    EXPECT_TRUE(seen) << "soffice.bin was never seen running";
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, EngineErrorKind::Cancelled);
    EXPECT_TRUE(test::processes_gone(work.string()));

    // Still set from the first run; without the reset the second one would end as cancelled
    // instead of timed out.
    cancel = false;
    auto timed = convert_with_libreoffice(*soffice, input, work, "docx", "docx:MS Word 2007 XML", cancel,
                                          {.time_limit = 300ms});
    ASSERT_FALSE(timed);
    EXPECT_EQ(timed.error().kind, EngineErrorKind::ToolFailed);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(test::processes_gone(work.string()));
}

}  // namespace
