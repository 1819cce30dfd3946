// The file action jobs on real temporary folders: free names, moves within
// a disk and across disks (a tmpfs, and a cross-device error handed in),
// the refusal to put a folder into itself, zip names, extraction stopping
// at a failing entry and a crafted archive that tries to leave its folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <thread>

#include "core/archive/archive.hpp"
#include "core/output/items.hpp"
#include "core/output/naming.hpp"
#include "tests/support/small_disk.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/overlay/file_jobs.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::folder_names;
using test::read_text;
using test::write_text;
using Names = std::vector<std::string>;

// The one final message of a job body run to its end.
JobMessage run_job(const JobBody& body) {
    // The body runs as a real OverlayJob, so its messages pass through the job's own queue. The
    // wait has to come before take_messages: a final message sent after the queue was emptied
    // would be missed here.
    OverlayJob job = OverlayJob::start(0, body, {});
    EXPECT_TRUE(job.wait_for_end(30s));
    std::vector<JobMessage> finals;
    // Whatever is not Progress counts as final, so a job that reported both a success and a
    // failure would show up as two.
    for (JobMessage& m : job.take_messages())
        if (m.kind != JobMessageKind::Progress) finals.push_back(std::move(m));
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. That is why the next
    // line still has to cope with an empty list and hands back a default message.
    EXPECT_EQ(finals.size(), 1U);
    return finals.empty() ? JobMessage{} : finals.front();
}

JobMessage copy_or_move(std::vector<fs::path> paths, const fs::path& to, bool move, RenameFn rename = rename_item) {
    // The job stays in this frame and the body captures it by reference. That holds because
    // run_job waits for the end before it returns.
    const FileActionJob job{std::move(paths), to, move};
    return run_job([&](JobSender& s, const CancelFlag& c) { file_action_job(job, s, c, rename); });
}

class FileJobsTest : public test::TempDirTest {};

// With "photo.png" and "photo 2.png" taken, the moved file becomes "photo 3.png". Its content
// "new" is read back to show that the move made a third file and did not write over another.
TEST_F(FileJobsTest, MovesTakeAFreeNameAndDoNothingInTheirOwnFolder) {
    write_text(dir / "photo.png", "new");
    write_text(dir / "to/photo.png", "1");
    write_text(dir / "to/photo 2.png", "2");
    JobMessage m = copy_or_move({dir / "photo.png"}, dir / "to", true);
    EXPECT_EQ(m.kind, JobMessageKind::Success) << m.message;
    // The expected names are in byte order: a space (0x20) sorts before a dot (0x2E), so "photo
    // 2.png" comes before "photo.png".
    EXPECT_EQ(folder_names(dir / "to"), (Names{"photo 2.png", "photo 3.png", "photo.png"}));
    EXPECT_EQ(read_text(dir / "to/photo 3.png"), "new");
    EXPECT_FALSE(fs::exists(dir / "photo.png"));

    // Already there, also when named through "..": nothing changes.
    m = copy_or_move({dir / "to/photo.png", dir / "to/../to/photo 2.png"}, dir / "to", true);
    EXPECT_EQ(m.kind, JobMessageKind::Success);
    EXPECT_EQ(folder_names(dir / "to"), (Names{"photo 2.png", "photo 3.png", "photo.png"}));

    // A copy into its own folder is a second file.
    m = copy_or_move({dir / "to/photo.png"}, dir / "to", false);
    EXPECT_EQ(m.kind, JobMessageKind::Success);
    // By now 2 and 3 are both taken, so the copy gets the number 4.
    EXPECT_TRUE(fs::exists(dir / "to/photo 4.png"));
}

TEST_F(FileJobsTest, AFolderNeverGoesIntoItselfButMayGoIntoALookAlike) {
    write_text(dir / "A/B/x.txt", "x");
    fs::create_directory(dir / "AB");
    fs::create_symlink(dir / "A/B", dir / "alias");
    // The targets are a folder inside A, a link to that folder, and A itself. By its text alone
    // "alias" lies outside A, so the refusal depends on following the link.
    for (const fs::path& into : {dir / "A/B", dir / "alias", dir / "A"}) {
        EXPECT_EQ(copy_or_move({dir / "A"}, into, true).message, "cannot move a folder into itself") << into;
        EXPECT_EQ(copy_or_move({dir / "A"}, into, false).message, "cannot copy a folder into itself") << into;
    }
    // After six refusals, three targets times move and copy, B holds just its own file: no attempt
    // left a partial copy behind.
    EXPECT_EQ(folder_names(dir / "A/B"), Names{"x.txt"});
    // Into its parent: nothing to do.
    EXPECT_EQ(copy_or_move({dir / "A"}, dir, true).kind, JobMessageKind::Success);
    EXPECT_TRUE(fs::exists(dir / "A/B/x.txt"));
    // "AB" starts with "A" but is not inside it.
    EXPECT_EQ(copy_or_move({dir / "A"}, dir / "AB", true).kind, JobMessageKind::Success);
    EXPECT_EQ(read_text(dir / "AB/A/B/x.txt"), "x");
}

TEST_F(FileJobsTest, AMoveToAnotherDiskCopiesAndRemovesTheSource) {
    test::SmallDisk disk(dir / "disk", 4096);
    ZK_REQUIRE_SMALL_DISK(disk);
    write_text(dir / "A/one.txt", "1");
    write_text(dir / "A/sub/two.txt", "2");
    write_text(dir / "b.txt", "b");
    // The name "A" is taken on the other disk, so the moved folder must become "A 2", while
    // "b.txt" finds its name free. Both come from one job, so a free name is looked for per item.
    fs::create_directory(disk.path() / "A");
    const JobMessage m = copy_or_move({dir / "A", dir / "b.txt"}, disk.path(), true);
    EXPECT_EQ(m.kind, JobMessageKind::Success) << m.message;
    EXPECT_EQ(read_text(disk.path() / "A 2/sub/two.txt"), "2");
    EXPECT_EQ(read_text(disk.path() / "b.txt"), "b");
    EXPECT_FALSE(fs::exists(dir / "A"));
    EXPECT_FALSE(fs::exists(dir / "b.txt"));
    // The full listing also shows that the copying left no work file on the target disk.
    EXPECT_EQ(folder_names(disk.path()), (Names{"A", "A 2", "b.txt"}));
}

TEST_F(FileJobsTest, OnlyTheCrossDeviceErrorFallsBackToACopy) {
    write_text(dir / "a.txt", "a");
    write_text(dir / "b.txt", "b");
    fs::create_directory(dir / "to");
    // This rename never touches the disk, so a file found in "to" afterwards can only come from
    // the copy that replaces it. EXDEV is what a rename between two mounted file systems returns.
    const RenameFn cross = [](const fs::path&, const fs::path&) -> IoResult<void> {
        return std::unexpected(IoError::from_errno(EXDEV));
    };
    EXPECT_EQ(copy_or_move({dir / "a.txt"}, dir / "to", true, cross).kind, JobMessageKind::Success);
    EXPECT_EQ(read_text(dir / "to/a.txt"), "a");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));

    // EACCES stands for the other errors: a copy might well succeed here, yet the job has to
    // report the failure and leave the source alone.
    const RenameFn denied = [](const fs::path&, const fs::path&) -> IoResult<void> {
        return std::unexpected(IoError::from_errno(EACCES));
    };
    const JobMessage m = copy_or_move({dir / "b.txt"}, dir / "to", true, denied);
    EXPECT_EQ(m.kind, JobMessageKind::Failure);
    EXPECT_EQ(m.message, IoError::from_errno(EACCES).message());
    // The reserved name went again; the source stays.
    EXPECT_EQ(folder_names(dir / "to"), Names{"a.txt"});
    EXPECT_TRUE(fs::exists(dir / "b.txt"));
}

TEST_F(FileJobsTest, ZipsAreNamedAfterTheFirstItemAndACancelLeavesNoReservedName) {
    write_text(dir / "A/one.txt", "1");
    write_text(dir / "b.txt", "b");
    const auto zip = [&](std::vector<fs::path> paths, bool cancelled = false) {
        const ZipJob job{std::move(paths), dir};
        return run_job([&](JobSender& s, const CancelFlag& c) {
            // The body gets the flag as const, so the cast is what lets the test raise it. Raising
            // it before zip_job starts makes the cancel certain and not a matter of timing.
            if (cancelled) const_cast<CancelFlag&>(c) = true;
            zip_job(job, s, c);
        });
    };
    EXPECT_EQ(zip({dir / "A", dir / "b.txt"}).kind, JobMessageKind::Success);
    EXPECT_EQ(zip({dir / "A", dir / "b.txt"}).kind, JobMessageKind::Success);
    EXPECT_EQ(zip({dir / "b.txt"}).kind, JobMessageKind::Success);
    // The first two calls both start from "A" and give "A.zip" and "A 2.zip": the number goes
    // before the extension. The third starts from "b.txt", whose own extension is dropped.
    EXPECT_EQ(folder_names(dir), (Names{"A", "A 2.zip", "A.zip", "b.txt", "b.zip"}));
    const JobMessage cancelled = zip({dir / "A"}, true);
    EXPECT_EQ(cancelled.message, "A: cancelled");
    // The cancelled run would have been the third archive named after A. The unchanged list shows
    // neither a new ZIP nor a work file.
    EXPECT_EQ(folder_names(dir), (Names{"A", "A 2.zip", "A.zip", "b.txt", "b.zip"}));
}

// A copy or a ZIP killed while it is written leaves nothing under its final
// name, only its hidden work file, which the next job in that folder removes.
TEST_F(FileJobsTest, AJobKilledWhileWritingLeavesNoFinalNameAndItsWorkIsSweptLater) {
    write_text(dir / "src/small.txt", "s");
    // 64 MiB (64 << 20 = 67,108,864 bytes) gives the watcher below time to see the work name,
    // while a sparse file takes hardly any disk space.
    std::filesystem::resize_file(write_text(dir / "src/big.bin", ""), 64u << 20);  // sparse
    struct Case {
        const char* what;
        std::function<void(const fs::path& to)> job;
        const char* final_name;
    } cases[] = {
        {"copy a file", [&](const fs::path& to) { (void)copy_item_into(dir / "src/big.bin", to, nullptr); }, "big.bin"},
        {"copy a folder", [&](const fs::path& to) { (void)copy_item_into(dir / "src", to, nullptr); }, "src"},
        {"zip", [&](const fs::path& to) { (void)compress_to_zip({dir / "src"}, to, nullptr); }, "src.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, so the leftovers checked below belong to that case alone.
        const fs::path to = dir / (std::string("to-") + c.final_name);
        fs::create_directory(to);
        // The job is killed in a child process, since SIGKILL ends a whole process and would take
        // the test run with it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Killed as soon as its work is under way.
            std::thread([&] {
                // The folder is opened anew on every pass, because an iterator already under way
                // need not show entries made later. raise is called on this thread, but SIGKILL
                // still ends the whole child, the copying thread included.
                for (;;) {
                    for (const auto& e : fs::directory_iterator(to))
                        if (is_work_name(e.path().filename().native())) ::raise(SIGKILL);
                }
            }).detach();
            // A job that finishes first reaches _exit(0), which skips the test framework's
            // teardown in the child. The parent then sees a normal exit and fails at WIFSIGNALED.
            c.job(to);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "finished before it was killed";
        const Names left = folder_names(to);
        // Something must be left, or the loop after it would pass without having checked a name.
        ASSERT_FALSE(left.empty());
        for (const std::string& name : left) EXPECT_TRUE(is_work_name(name)) << name;

        // The same job now runs to its end in the parent. A folder holding just the final name
        // proves two things at once: the work was finished, and the dead child's leftovers were
        // removed.
        c.job(to);
        EXPECT_EQ(folder_names(to), Names{c.final_name});
    }
}

TEST_F(FileJobsTest, ExtractionStopsAtTheFirstFileThatFails) {
    fs::create_directory(dir / "src");
    write_text(dir / "src/inside.txt", "in");
    const ZipJob make{{dir / "src"}, dir};
    ASSERT_EQ(run_job([&](JobSender& s, const CancelFlag& c) { zip_job(make, s, c); }).kind, JobMessageKind::Success);
    fs::copy_file(dir / "src.zip", dir / "third.zip");
    write_text(dir / "notes.txt", "not an archive");
    fs::create_directory(dir / "out");
    // The failing entry stands between two good archives, so the list shows both halves of the
    // rule: what came before it stays extracted, and what comes after it is not started.
    const ExtractJob job{{{dir / "src.zip", InputKind::Archive, dir / "out"},
                          {dir / "notes.txt", InputKind::Other, dir / "out"},
                          {dir / "third.zip", InputKind::Archive, dir / "out"}}};
    const JobMessage m = run_job([&](JobSender& s, const CancelFlag& c) { extract_job(job, s, c); });
    EXPECT_EQ(m.kind, JobMessageKind::Failure);
    EXPECT_EQ(m.message, "notes.txt: not an archive Zentaruko can open");
    EXPECT_EQ(folder_names(dir / "out"), Names{"src"});
    EXPECT_EQ(read_text(dir / "out/src/inside.txt"), "in");
}

// A crafted archive: "../x", an absolute name and a link next to a plain file.
void write_crafted_zip(const fs::path& path) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    // zip_source_buffer keeps a pointer to these bytes and reads them in zip_close, so they have
    // to live until then. The last argument 0 tells libzip not to free them.
    static const std::string data = "data", target = "/etc/hostname";
    const auto add = [&](const char* name, const std::string& bytes) {
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << name;
        return index;
    };
    add("ok.txt", data);
    add("../x", data);
    add("/tmp/zk-absolute-entry", data);
    const zip_int64_t link = add("link", target);
    // For Unix entries the file mode sits in the upper 16 bits: S_IFLNK | 0777 is 0xA1FF, shifted
    // to 0xA1FF0000. This is what makes the entry a link, with its data, "/etc/hostname", as the
    // link's target.
    zip_file_set_external_attributes(z, zip_uint64_t(link), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
    ASSERT_EQ(zip_close(z), 0);
}

TEST_F(FileJobsTest, ExtractedEntriesNeverLandOutsideTheTarget) {
    // A file left by an earlier run would make the check at the end fail for the wrong reason.
    // Removing a file that is not there is no error.
    fs::remove("/tmp/zk-absolute-entry");
    write_crafted_zip(dir / "crafted.zip");
    // The extra level "deep" catches the escape: "../x" taken from "deep/out" would land at
    // "deep/x", still inside the temporary folder, where the test can look for it.
    fs::create_directories(dir / "deep/out");
    const ExtractJob job{{{dir / "crafted.zip", InputKind::Archive, dir / "deep/out"}}};
    const JobMessage m = run_job([&](JobSender& s, const CancelFlag& c) { extract_job(job, s, c); });
    EXPECT_EQ(m.kind, JobMessageKind::Success) << m.message;
    // Made, with what was left out said as a warning.
    EXPECT_TRUE(m.message.starts_with("The file was made, but left out")) << m.message;
    EXPECT_EQ(folder_names(dir / "deep"), Names{"out"});
    EXPECT_FALSE(fs::exists(dir / "deep/x"));
    EXPECT_FALSE(fs::exists("/tmp/zk-absolute-entry"));
    std::vector<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(dir / "deep/out")) {
        // is_symlink looks at the entry itself, while is_regular_file follows a link. Without this
        // check a link to an ordinary file would be counted as one.
        EXPECT_FALSE(e.is_symlink()) << e.path();
        if (e.is_regular_file()) made.push_back(e.path().filename().string());
    }
    EXPECT_EQ(made, Names{"ok.txt"});
}

}  // namespace
}  // namespace zk
