/*
 * Checks on real temporary folders how results get their names: numbering past taken names, hidden
 * work files that move to a final name once complete, and the removal of leftovers. A replacement
 * for rename lets a test order refusals and count calls; its two counters are shared by the whole
 * program, so a test sets them before use and clears pending refusals afterwards. Interrupts and
 * kills are played out in forked children, which the parent waits for before it looks at the
 * folder. Some tests foretell the next work names from temp_work_path, which relies on names
 * ending in a number that grows by one within a process.
 */
#include "core/output/naming.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"

// Refuses the next g_rename_refusals renames with EACCES, as a virus
// scanner holding a file does, and counts every call.
namespace {
// Zero lets renames through. Both counters are atomic because the replacement runs on whatever
// thread calls rename.
std::atomic<int> g_rename_refusals{0};
std::atomic<int> g_rename_calls{0};
}  // namespace

// C linkage and the library's own signature let this definition take the place of the C library's
// rename when the program is linked dynamically.
extern "C" int rename(const char* from, const char* to) {
    using Real = int (*)(const char*, const char*);
    // RTLD_NEXT searches the objects loaded after this one and so finds the C library's function;
    // a plain lookup could find this replacement, which would then call itself without end. The
    // static keeps the result, so the lookup happens once.
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "rename"));
    ++g_rename_calls;
    if (g_rename_refusals > 0) {
        --g_rename_refusals;
        // Callers read the reason from errno, so it has to be set together with the -1.
        errno = EACCES;
        return -1;
    }
    return real(from, to);
}

namespace zk {
namespace {

using NamingTest = test::TempDirTest;
using test::write_text;

TEST_F(NamingTest, UniqueFileSkipsTakenNamesAndFolders) {
    write_text(dir / "photo.png", "");
    write_text(dir / "photo 2.png", "");
    auto p = create_unique_file(dir, "photo", "", "png");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->filename(), "photo 3.png");
    EXPECT_EQ(fs::file_size(*p), 0u);

    // A folder takes up a name just as a file does. The number follows the suffix and precedes the
    // extension: "clip", " (trimmed)", " 2", ".mp4".
    fs::create_directory(dir / "clip (trimmed).mp4");
    auto q = create_unique_file(dir, "clip", " (trimmed)", "mp4");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->filename(), "clip (trimmed) 2.mp4");

    // An empty extension must not leave a dot at the end of the name.
    auto r = create_unique_file(dir, "notes", "", "");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->filename(), "notes");

    // With standard input closed each new file is descriptor 0, still a success.
    const int saved = ::dup(0);
    ::close(0);
    auto s = create_unique_file(dir, "photo", "", "png");
    auto work = create_work_file(dir, "png");
    ::dup2(saved, 0);
    ::close(saved);
    // The checks wait until standard input is restored, because a failing ASSERT returns from the
    // test at once and would leave descriptor 0 closed for the tests after it.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->filename(), "photo 4.png");
    ASSERT_TRUE(work);
    std::size_t work_files = 0;
    // The bool counts as 0 or 1. The one work file expected is that of create_work_file; the four
    // calls of create_unique_file must leave none.
    for (const auto& e : fs::directory_iterator(dir)) work_files += is_work_name(e.path().filename().native());
    EXPECT_EQ(work_files, 1u);
}

TEST_F(NamingTest, GivesUpAfter9999) {
    // The 9999th name is still handed out; only the next one is refused.
    write_text(dir / "a.txt", "");
    // Together with "a.txt" this takes the bare name and the numbers 2 to 9998, so 9999 is the
    // last one free.
    for (int n = 2; n < 9999; ++n) write_text(dir / ("a " + std::to_string(n) + ".txt"), "");
    auto last = create_unique_file(dir, "a", "", "txt");
    ASSERT_TRUE(last) << last.error().message();
    EXPECT_EQ(last->filename(), "a 9999.txt");
    auto p = create_unique_file(dir, "a", "", "txt");
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), "too many files with the same name");
    // The flag tells a job that ran and then found no name from one that was refused before it
    // started.
    bool wrote = false;
    auto produced = produce_output(dir, "a", "", "txt", [&](const fs::path&) -> EngineResult<void> {
        wrote = true;
        return {};
    });
    ASSERT_FALSE(produced);
    EXPECT_EQ(produced.error().message(), "too many files with the same name");
    // The name is sought once the work is done; the work file goes.
    EXPECT_TRUE(wrote);
    for (const auto& name : test::folder_names(dir)) EXPECT_FALSE(is_work_name(name)) << name;

    fs::create_directory(dir / "d");
    // Folders have the same limit as files but report it in other words.
    for (int n = 2; n < 9999; ++n) fs::create_directory(dir / ("d " + std::to_string(n)));
    auto last_dir = create_unique_dir(dir, "d");
    ASSERT_TRUE(last_dir) << last_dir.error().message();
    EXPECT_EQ(last_dir->filename(), "d 9999");
    auto d = create_unique_dir(dir, "d");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "too many items with that name");
}

// A folder that cannot hold the name fails at once with its own reason,
// not after trying every number or every work name.
TEST_F(NamingTest, AFolderThatCannotHoldTheNameFailsAtOnce) {
    write_text(dir / "plain", "");
    // One folder does not exist and the other is a regular file, which gives two different reasons
    // to tell apart.
    for (const fs::path& folder : {dir / "missing", dir / "plain"}) {
        const std::error_code want =
            folder.filename() == "missing" ? std::make_error_code(std::errc::no_such_file_or_directory)
                                           : std::make_error_code(std::errc::not_a_directory);
        auto f = create_unique_file(folder, "a", "", "txt");
        ASSERT_FALSE(f) << folder;
        // Equality of error codes compares the category as well as the number. The wanted codes
        // are in the generic category, so the same errno reported in the system category would
        // fail here.
        EXPECT_EQ(f.error().code, want) << folder << ": " << f.error().message();
        auto d = create_unique_dir(folder, "d");
        ASSERT_FALSE(d) << folder;
        EXPECT_EQ(d.error().code, want) << folder << ": " << d.error().message();
        auto wf = create_work_file(folder, "txt");
        ASSERT_FALSE(wf) << folder;
        EXPECT_EQ(wf.error().code, want) << folder << ": " << wf.error().message();
        auto wd = create_work_dir(folder);
        ASSERT_FALSE(wd) << folder;
        EXPECT_EQ(wd.error().code, want) << folder << ": " << wd.error().message();
    }
}

// A rename refused with EACCES (a scanner holding the file) is tried again
// with growing pauses, and given up after the seventh refusal.
TEST_F(NamingTest, RenameRetriesARefusalThenGivesUp) {
    write_text(dir / "from", "x");
    struct Case {
        int refusals;
        int want_calls;
        bool want_moved;
    };
    // Three refusals and one success make 4 calls. A hundred refusals cannot run out within the
    // attempts, so that case ends at the seventh call with the file unmoved.
    for (const auto& [refusals, want_calls, want_moved] : {Case{3, 4, true}, Case{100, 7, false}}) {
        g_rename_refusals = refusals;
        g_rename_calls = 0;
        auto moved = rename_with_retry(dir / "from", dir / "to");
        const int calls = g_rename_calls;
        // The giving-up case leaves 93 of its 100 refusals pending. They are cleared before the
        // checks so that they cannot hit a later rename in this process.
        g_rename_refusals = 0;
        EXPECT_EQ(calls, want_calls) << refusals;
        EXPECT_EQ(bool(moved), want_moved) << refusals;
        if (!moved) {
            EXPECT_EQ(moved.error().code, std::make_error_code(std::errc::permission_denied));
        }
        EXPECT_EQ(fs::exists(dir / "to"), want_moved);
        // The file goes back so that the next case finds its source, and "to" is free again.
        if (want_moved) fs::rename(dir / "to", dir / "from");
    }
    // Any other reason is returned at once.
    g_rename_calls = 0;
    // The source does not exist, so the real rename fails with a reason that waiting cannot cure;
    // one call shows that there was no second try.
    auto missing = rename_with_retry(dir / "nothing", dir / "to");
    ASSERT_FALSE(missing);
    EXPECT_EQ(g_rename_calls, 1);
}

TEST_F(NamingTest, ManyThreadsNeverShareAName) {
    constexpr int threads = 16, each = 25;
    // The outer vector gets its full size before the threads start and each thread appends to its
    // own element, so no lock is needed.
    std::vector<std::vector<fs::path>> got(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                auto p = create_unique_file(dir, "photo", "", "png");
                // A failed call is not reported here; it shows up below as a missing name.
                if (p) got[t].push_back(*p);
            }
        });
    for (auto& th : pool) th.join();
    std::set<fs::path> all;
    for (auto& v : got) all.insert(v.begin(), v.end());
    // The set drops duplicates, so 16 * 25 = 400 entries are reached when every call succeeded and
    // no two got the same name.
    EXPECT_EQ(all.size(), static_cast<size_t>(threads * each));
}

TEST_F(NamingTest, StemsAndPercent) {
    // Just the last extension goes, so the inner dot of "report.final" stays.
    EXPECT_EQ(file_stem_or_file("/x/report.final.pdf"), "report.final");
    EXPECT_EQ(file_stem_or_file("/x/"), "file");
    EXPECT_EQ(file_stem_or_file(".."), "file");
    // The bytes ff and fe cannot occur in UTF-8, so this stem is replaced by the fallback "file".
    EXPECT_EQ(file_stem_or_file(std::string("/x/\xff\xfe.pdf")), "file");
    EXPECT_EQ(escape_percent("/x/50% off.pdf"), "/x/50%% off.pdf");
    // A path that is not valid UTF-8 comes back unchanged, its percent sign not doubled.
    EXPECT_EQ(escape_percent(std::string("/x/\xff%.pdf")), std::string("/x/\xff%.pdf"));
}

TEST_F(NamingTest, PlacePageOutputs) {
    fs::path work = dir / "work";
    fs::create_directory(work);
    // A tool that ran but left the work folder empty counts as failed, and the last argument names
    // it in the message.
    auto none = place_page_outputs(work, dir, "report", " (pages)", "pdf", "Ghostscript");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "Ghostscript failed: nothing was written");
    // A work folder that cannot be read is an Io error, kept apart from one that is merely empty.
    auto unread = place_page_outputs(dir / "gone", dir, "report", " (pages)", "pdf", "Ghostscript");
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error().kind, EngineErrorKind::Io) << unread.error().message();

    write_text(work / "report-001.pdf", "1");
    // A single page becomes a file that carries the suffix, and its page number is dropped.
    auto one = place_page_outputs(work, dir, "report", " (pages)", "pdf", "Ghostscript");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->filename(), "report (pages).pdf");

    // Several pages go into a folder of their own. The second round finds "report (pages)" taken
    // and gets number 2; the single file made above does not clash, as its name ends in ".pdf".
    for (int round = 1; round <= 2; ++round) {
        for (const char* name : {"report-003.pdf", "report-001.pdf", "report-002.pdf"}) write_text(work / name, name);
        auto many = place_page_outputs(work, dir, "report", " (pages)", "pdf", "Ghostscript");
        ASSERT_TRUE(many);
        EXPECT_EQ(many->filename(), round == 1 ? "report (pages)" : "report (pages) 2");
        EXPECT_TRUE(fs::exists(*many / "report-002.pdf"));
        // The pages are moved, not copied. The empty work folder also means that the second round
        // starts with its own three files.
        EXPECT_TRUE(fs::is_empty(work));
    }

    // An output folder that is gone fails for one page and for several.
    for (const char* name : {"report-001.pdf", "report-002.pdf"}) {
        write_text(work / name, name);
        auto nowhere = place_page_outputs(work, dir / "gone", "report", " (pages)", "pdf", "Ghostscript");
        ASSERT_FALSE(nowhere) << name;
        EXPECT_EQ(nowhere.error().kind, EngineErrorKind::Io) << nowhere.error().message();
    }
}

// At an interrupt the paths still held go, also one that a second holder
// has released; a released output stays.
TEST_F(NamingTest, AnInterruptRemovesOnlyHeldPaths) {
    // Both files are made before the fork, so parent and child mean the same paths and the parent
    // can look at what is left.
    const fs::path done = write_text(dir / "done.txt", ""), work = write_text(dir / "work.txt", "");
    const pid_t child = ::fork();
    if (child == 0) {
        TempPaths temps, other;
        temps.add(done);
        temps.add(work);
        // The work file now has two holders. Releasing it in one must not drop the hold of the
        // other, while the finished file has a single holder and is free once that one lets go.
        other.add(work);
        temps.release(done);
        other.release(work);
        // Both holders are still alive here and _exit runs no destructors, so the removal seen by
        // the parent is the work of this call.
        remove_held_temp_paths_before_exit();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that crashed would leave the files in some state too, so its normal exit is checked
    // before they are.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::exists(done));
    EXPECT_FALSE(fs::exists(work));
}

TEST_F(NamingTest, AbsolutePathsAreNormalAndAnEmptyOneFails) {
    // The relative path is joined to the current folder and then reduced, so "a/../b" becomes "b"
    // there although no folder "a" is needed.
    auto made = absolute_paths({"a/../b", dir / "c/./d"});
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, (std::vector<fs::path>{fs::current_path() / "b", dir / "c/d"}));
    // One empty path fails the whole list, even with a good one before it.
    EXPECT_FALSE(absolute_paths({"x", ""}));
}

TEST_F(NamingTest, ProduceOutputCleansUpAndNeverFollowsAPlantedLink) {
    // The job writes part of its result before it fails, so the empty folder below shows that the
    // work file was removed and no final name was taken.
    auto failed = produce_output(dir, "a", " (x)", "txt", [](const fs::path& work) -> EngineResult<void> {
        write_file(work, "partial");
        return std::unexpected(product_error("broken"));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Zentaruko failed: broken");
    EXPECT_TRUE(fs::is_empty(dir));

    // Plant links at the next few hidden work names of this process.
    const fs::path victim = dir / "victim";
    write_text(victim, "keep");
    // This call uses up a number itself, so the next work name carries the one after it: a probe
    // that ends in "-5" means that links are planted at 6 to 9.
    fs::path probe = temp_work_path(dir);
    const std::string base = probe.filename().string();
    const auto dash = base.rfind('-');
    const unsigned next = std::stoul(base.substr(dash + 1)) + 1;
    for (unsigned k = next; k < next + 4; ++k)
        fs::create_symlink(victim, dir / (base.substr(0, dash + 1) + std::to_string(k) + ".txt"));

    // The job has to pass over the planted links to a number that is free, and still end up under
    // its final name.
    auto ok = produce_output(dir, "a", " (x)", "txt",
                             [](const fs::path& work) -> EngineResult<void> {
                                 if (auto w = write_file(work, "result"); !w) return std::unexpected(EngineError::from_io(w.error()));
                                 return {};
                             });
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->filename(), "a (x).txt");
    // A write through one of the links would have turned this into "result".
    EXPECT_EQ(test::read_text(victim), "keep");

    // With the next 64 work names all taken, a work folder is given up on.
    probe = temp_work_path(dir);
    const std::string taken = probe.filename().string();
    const unsigned first = std::stoul(taken.substr(taken.rfind('-') + 1)) + 1;
    // These names have no extension because work folders have none. Had the files been made with
    // ".txt", the folder names would still be free.
    for (unsigned k = first; k < first + 64; ++k)
        write_text(dir / (taken.substr(0, taken.rfind('-') + 1) + std::to_string(k)), "");
    auto no_dir = create_work_dir(dir);
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().message(), "could not create a work folder");
    // And a work file likewise, twice: the output's name is then given back.
    probe = temp_work_path(dir);
    const std::string file_taken = probe.filename().string();
    const unsigned file_first = std::stoul(file_taken.substr(file_taken.rfind('-') + 1)) + 1;
    // Each attempt tries 64 names, and two attempts follow. If file_first is 100, create_work_file
    // uses up 100 to 163 and produce_output 164 to 227.
    for (unsigned k = file_first; k < file_first + 128; ++k)
        write_text(dir / (file_taken.substr(0, file_taken.rfind('-') + 1) + std::to_string(k) + ".txt"), "");
    auto no_file = create_work_file(dir, "txt");
    ASSERT_FALSE(no_file);
    EXPECT_EQ(no_file.error().message(), "could not create a work file");
    auto no_work = produce_output(dir, "b", "", "txt", [](const fs::path&) -> EngineResult<void> { return {}; });
    ASSERT_FALSE(no_work);
    EXPECT_EQ(no_work.error().message(), "could not create a work file");
    // A job that never got a work file must not leave an empty file under its final name either.
    EXPECT_FALSE(fs::exists(dir / "b.txt"));
}

// Nothing stands under the final name while the work is written; a job that
// finishes while another still writes takes the first free name, the other
// the next; an existing file is never replaced.
TEST_F(NamingTest, AResultIsPublishedUnderAFreeNameOnlyWhenFinished) {
    // The returned function holds its own copy of the text, because the parameter is gone by the
    // time the job runs.
    const auto write = [](std::string text) {
        return [text](const fs::path& work) -> EngineResult<void> {
            if (auto w = write_file(work, text); !w) return std::unexpected(EngineError::from_io(w.error()));
            return {};
        };
    };
    // The placeholder error would reach the assertion below if the outer job never ran its work.
    EngineResult<fs::path> inner = std::unexpected(product_error("not run"));
    // The inner job runs from start to finish inside the work of the outer one. This gives two
    // overlapping jobs in a fixed order, without threads or waiting.
    auto outer = produce_output(dir, "a", " (x)", "txt", [&](const fs::path& work) -> EngineResult<void> {
        EXPECT_FALSE(fs::exists(dir / "a (x).txt"));
        inner = produce_output(dir, "a", " (x)", "txt", write("inner"));
        return write("outer")(work);
    });
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(inner->filename(), "a (x).txt");
    EXPECT_EQ(outer->filename(), "a (x) 2.txt");
    EXPECT_EQ(test::read_text(*inner), "inner");
    EXPECT_EQ(test::read_text(*outer), "outer");

    // The last step can also be used alone: a finished work file is handed over and moved to the
    // first free name, here number 3.
    const fs::path work = *create_work_file(dir, "txt");
    write_text(work, "third");
    auto third = publish_unique_file(work, dir, "a", " (x)", "txt");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->filename(), "a (x) 3.txt");
    EXPECT_EQ(test::read_text(dir / "a (x).txt"), "inner");
    // The exact list also shows that none of the three work files stayed behind.
    EXPECT_EQ(test::folder_names(dir), (std::vector<std::string>{"a (x) 2.txt", "a (x) 3.txt", "a (x).txt"}));
}

// A process killed while saving leaves no file under the final name; its
// work files go when the next job starts in the folder, those of a running
// process stay.
TEST_F(NamingTest, AKilledSaveLeavesNoResultAndItsWorkFilesAreSweptLater) {
    // The job gets a folder of its own, so the listings below hold nothing but what the two jobs
    // and this test put there.
    const fs::path folder = dir / "photos";
    fs::create_directories(folder);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIGKILL cannot be caught, so neither destructors nor handlers of the child get to tidy up.
    // The _exit after the job is reached if the signal failed, and the parent then sees a normal
    // exit and stops.
    if (child == 0) {
        (void)produce_output(folder, "a", " (x)", "txt", [](const fs::path& work) -> EngineResult<void> {
            (void)write_file(work, "half");
            ::mkdir((work.parent_path() / (work.filename().string() + "-dir")).c_str(), 0700);
            ::raise(SIGKILL);
            return {};
        });
        ::_exit(0);
    }
    int status = 0;
    // Waiting also reaps the child, so its process id no longer belongs to a process when the next
    // job starts.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto left = test::folder_names(folder);
    ASSERT_EQ(left.size(), 2u);  // the work file and a folder beside it, nothing else
    for (const auto& name : left) EXPECT_TRUE(is_work_name(name)) << name;
    // The parent of the test is another process that is still running, so a work file bearing its
    // id has to survive the sweep.
    const fs::path running = write_text(folder / fmt::format(".zentaruko-{}-3.txt", ::getppid()), "theirs");

    auto made = produce_output(folder, "a", " (x)", "txt", [](const fs::path& work) -> EngineResult<void> {
        if (auto w = write_file(work, "whole"); !w) return std::unexpected(EngineError::from_io(w.error()));
        return {};
    });
    ASSERT_TRUE(made);
    EXPECT_EQ(made->filename(), "a (x).txt");
    // Both leftovers of the killed child are gone, the folder included. The dot sorts before the
    // letter, so the hidden name comes first.
    EXPECT_EQ(test::folder_names(folder), (std::vector<std::string>{running.filename().string(), "a (x).txt"}));
}

TEST_F(NamingTest, OnlyThisProcessesWorkFilesAreRemoved) {
    const auto own_file = create_work_file(dir, "png");
    const auto own_dir = create_work_dir(dir);
    ASSERT_TRUE(own_file && own_dir);
    // With a file inside, the work folder can go just by a recursive removal.
    test::write_text(*own_dir / "part", "x");
    // The id differs from that of this process by one, so the name has the form of a work name but
    // another owner.
    const fs::path other = test::write_text(dir / fmt::format(".zentaruko-{}-7.png", ::getpid() + 1), "x");
    // Without the leading dot this is an ordinary file, however alike the name looks.
    const fs::path plain = test::write_text(dir / "zentaruko-photo.png", "x");
    EXPECT_TRUE(is_work_name(own_file->filename().native()));
    EXPECT_EQ(own_file->extension(), ".png");
    EXPECT_FALSE(is_work_name(plain.filename().native()));
    // A folder that is missing from the disk must not make the sweep fail.
    const fs::path folders[] = {dir, dir / "missing"};
    remove_own_work_files(folders);
    EXPECT_EQ(test::folder_names(dir), (std::vector<std::string>{other.filename().string(), plain.filename().string()}));
}

TEST_F(NamingTest, PrivateTempFolder) {
    auto made = create_private_temp_dir("probe");
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->parent_path(), system_temp_folder());
    const std::string name = made->filename().string();
    // The prefix is 16 characters long, so a longer name has a tail of its own that tells it from
    // other folders made for "probe".
    EXPECT_TRUE(name.starts_with("zentaruko-probe-") && name.size() > 16) << name;
    EXPECT_TRUE(fs::is_directory(*made));
    // Owner rights and nothing for group or others. The mask drops the set-id and sticky bits,
    // which a new folder can inherit from its parent.
    EXPECT_EQ(fs::status(*made).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::remove(*made);

    // A temporary folder where nothing can be made gives the error, never
    // the name of a folder that does not exist.
    test::EnvGuard env;
    env.set("TMPDIR", "/proc");
    // Checked first because the failure expected next means nothing unless /proc is really the
    // folder in use.
    ASSERT_EQ(system_temp_folder(), fs::path("/proc"));
    EXPECT_FALSE(create_private_temp_dir("probe"));
}

TEST(EngineErrorTest, Messages) {
    struct Case {
        EngineError err;
        const char* text;
    } cases[] = {
        {EngineError::unknown_operation("img.xyz"), "unknown operation `img.xyz`"},
        {EngineError::not_a_conversion("act.zip"), "operation `act.zip` is not a conversion job"},
        {EngineError::tool_not_found("FFmpeg"), "required tool `FFmpeg` was not found"},
        {EngineError::not_a_regular_file("/tmp"), "`/tmp` is not a regular file"},
        {EngineError::tool_failed("FFmpeg", "bad input"), "FFmpeg failed: bad input"},
        {EngineError::cancelled(), "cancelled"},
        {EngineError::invalid_settings("choose an output folder"), "settings are invalid: choose an output folder"},
        {product_error("no pages"), "Zentaruko failed: no pages"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.err.message(), c.text);
}

}  // namespace
}  // namespace zk
