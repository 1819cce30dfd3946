// The job service: failure kinds of edit errors, worker counts by program,
// exit codes, and runs over many files on the pool (in input order, with
// fail-fast, cancel and the outcome of each file).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "ops/jobs/jobs.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
// GoogleTest finds a printer by argument-dependent lookup, so this has to sit in zk beside
// JobFailure and be declared before the first assertion that prints one. The body exists only in
// the other test file, so both must be linked into one program.
void PrintTo(const JobFailure& f, std::ostream* os);  // beside the route tests
}  // namespace zk

namespace {

namespace fs = std::filesystem;
using namespace zk;

TEST(Jobs, FailureKindsOfEditErrors) {
    struct Case {
        EditError error;
        JobFailure want;
    };
    const Case cases[] = {
        {EditError::message("the video has no sound"), {"the video has no sound", FailureKind::Unsupported}},
        {EditError::missing_tool("FFmpeg"), {"this needs FFmpeg, which was not found", FailureKind::MissingConverter}},
        {field_error("from", "must be below `to`"), {"`from`: must be below `to`", FailureKind::Unsupported}},
        {EditError::failed("FFmpeg failed: no space"), {"FFmpeg failed: no space", FailureKind::Failed}},
        {EditError::cancelled(), {"cancelled", FailureKind::NotStarted}},
    };
    for (const auto& c : cases) {
        // The function takes a whole result, not a bare error, so each error is wrapped as a
        // failed one. After the loop a path goes in instead and must come back unchanged.
        auto r = failure_of_edit_error(std::unexpected(c.error));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.want) << c.want.message;
    }
    EXPECT_EQ(failure_of_edit_error(fs::path("out/a (trimmed).mp4")), fs::path("out/a (trimmed).mp4"));

    EXPECT_EQ(error_text(fs::path("a.zip")), fs::path("a.zip"));
    // The errno becomes its system text alone, with no path or number added.
    EXPECT_EQ(error_text(std::unexpected(IoError::from_errno(ENOENT))).error(), "No such file or directory");
}

TEST(Jobs, WorkerCountsByProgram) {
    struct Row {
        std::optional<ToolKind> tool;
        std::optional<std::uint64_t> jobs_option;
        std::size_t processors, jobs, want;
    };
    // Without a -j value FFmpeg gets 2 workers even on one processor, while Ghostscript gets up to
    // 4 and built-in work or no program up to 6, both held to the processor count. A given value
    // replaces that default and may exceed the processors (5 on 4 gives 5), but 100 is cut to 8.
    // LibreOffice stays at 1 even when 6 are asked for. The job count caps the result (3 jobs, 3
    // workers), and no jobs still gives 1.
    const Row rows[] = {
        {ToolKind::FFmpeg, {}, 8, 100, 2},       {ToolKind::FFmpeg, {}, 1, 100, 2},
        {ToolKind::Ghostscript, {}, 8, 100, 4},  {ToolKind::Ghostscript, {}, 3, 100, 3},
        {ToolKind::LibreOffice, {}, 8, 100, 1},  {ToolKind::LibreOffice, 6, 8, 100, 1},
        {std::nullopt, {}, 8, 100, 6},           {std::nullopt, {}, 4, 100, 4},
        {ToolKind::Builtin, {}, 16, 100, 6},     {std::nullopt, 100, 4, 100, 8},
        {ToolKind::FFmpeg, 5, 4, 100, 5},        {ToolKind::FFmpeg, 1, 8, 100, 1},
        {std::nullopt, {}, 8, 3, 3},             {ToolKind::FFmpeg, 100, 8, 1, 1},
        {std::nullopt, {}, 8, 0, 1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(worker_count(r.tool, r.jobs_option, r.processors, r.jobs), r.want)
            << static_cast<int>(r.tool.value_or(ToolKind::Builtin)) << " -j " << r.jobs_option.value_or(0) << " P "
            << r.processors << " jobs " << r.jobs;
}

TEST(Jobs, ExitCodes) {
    const JobResult made = fs::path("a.png");
    const JobResult missing = std::unexpected(JobFailure{"needs FFmpeg", FailureKind::MissingConverter});
    const JobResult failed = std::unexpected(JobFailure{"broken", FailureKind::Failed});
    const JobResult not_started = std::unexpected(JobFailure{"not started", FailureKind::NotStarted});
    struct Row {
        std::vector<JobResult> results;
        bool cancelled;
        int want;
    };
    // Code 4 needs missing converters to be the only failures: another failure beside them gives
    // 1, and so does a job that was not started. The cancelled flag outranks the results, so two
    // made files still give 130, the shell's 128 plus the number of SIGINT. An empty batch counts
    // as success.
    const Row rows[] = {
        {{made, made}, false, 0},       {{made, missing, missing}, false, 4}, {{missing, failed}, false, 1},
        {{made, not_started}, false, 1}, {{made, made}, true, 130},           {{}, false, 0},
    };
    for (const auto& r : rows) EXPECT_EQ(batch_exit_code(r.results, r.cancelled), r.want);
}

class JobPool : public test::TempDirTest {
protected:
    // Files that are not archives: an extract job refuses each at once,
    // without opening it.
    std::vector<fs::path> inputs(std::size_t count) {
        std::vector<fs::path> out;
        // Names count up from 0.txt, so a file's name tells its index in the results.
        for (std::size_t i = 0; i < count; ++i) out.push_back(test::write_text(dir / fmt::format("{}.txt", i), "x"));
        return out;
    }
    // The inventory is left empty, so these jobs have no external program to use. The folder
    // callback ignores its input and answers the temporary folder for every file.
    JobContext context(const JobPlan& plan, const CancelFlag& cancel, bool fail_fast = false) {
        return JobContext{plan, "", tools_, cancel, {}, [this](const fs::path&) { return dir; }, fail_fast};
    }
    ToolInventory tools_;
};

TEST_F(JobPool, ResultsInInputOrderWithTheirEvents) {
    const JobPlan plan = ExtractPlan{};
    const CancelFlag cancel{false};
    const auto files = inputs(9);
    std::vector<std::size_t> started, done;
    std::size_t ticks = 0;
    // The callback appends without a lock, so it relies on run_plan_on_inputs not making two calls
    // at once, even with four workers.
    const JobEvents events{[&](const WorkerMessage& m) {
                               if (const auto* s = std::get_if<JobStarted>(&m)) started.push_back(s->index);
                               if (const auto* d = std::get_if<JobDone>(&m)) done.push_back(d->index);
                           },
                           [&] { ++ticks; }};
    const auto results = run_plan_on_inputs(context(plan, cancel), files, 4, events);
    ASSERT_EQ(results.size(), files.size());
    for (const auto& r : results) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), (JobFailure{"not an archive Zentaruko unpacks", FailureKind::Unsupported}));
    }
    // Four workers may start and finish jobs in any order, so the indices are sorted first. The
    // comparison then shows that each of the nine jobs reported one start and one end.
    std::ranges::sort(started);
    std::ranges::sort(done);
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(done, started);
    EXPECT_GE(ticks, done.size());

    // Left to the archive reader, the same files fail with its words.
    const JobPlan open_all = ExtractPlan{false};
    const auto read = run_plan_on_inputs(context(open_all, cancel), files, 1);
    ASSERT_FALSE(read.front());
    EXPECT_EQ(read.front().error().kind, FailureKind::Failed);
    EXPECT_NE(read.front().error().message, "not an archive Zentaruko unpacks");
}

TEST_F(JobPool, FailFastAndCancelLeaveJobsNotStarted) {
    const JobPlan plan = ExtractPlan{};
    const auto files = inputs(5);
    const CancelFlag running{false};
    // One worker stops after the first failure: the rest never start.
    auto results = run_plan_on_inputs(context(plan, running, true), files, 1);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0].error().kind, FailureKind::Unsupported);
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i].error(), (JobFailure{"not started", FailureKind::NotStarted}));
    EXPECT_EQ(batch_exit_code(results, false), 1);

    // The flag is set before the run, so not even the first job starts. The kind is the same as
    // after fail-fast, but the message is "cancelled" instead of "not started".
    const CancelFlag cancelled{true};
    results = run_plan_on_inputs(context(plan, cancelled), files, 3);
    for (const auto& r : results) EXPECT_EQ(r.error(), (JobFailure{"cancelled", FailureKind::NotStarted}));
    EXPECT_EQ(batch_exit_code(results, cancelled.load()), 130);
}

TEST_F(JobPool, OneJobOverAllFilesAndTheOutcomes) {
    const JobPlan plan = ZipPlan{};
    const CancelFlag cancel{false};
    const auto files = inputs(3);
    EXPECT_TRUE(runs_once_over_all(plan));
    EXPECT_FALSE(runs_once_over_all(JobPlan{ExtractPlan{}}));
    // Three inputs give a single result although six workers are offered, and the archive is named
    // after the first input: 0.txt gives 0.zip.
    auto results = run_plan_on_inputs(context(plan, cancel), files, 6);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results.front()) << results.front().error().message;
    EXPECT_EQ(*results.front(), dir / "0.zip");

    // A compress result larger than its input is kept and reported.
    test::write_text(dir / "big.bin", std::string(100, 'x'));
    const Edit compress = Compress{};
    // Inputs and results are paired by position, so both lists hold two entries. The first input
    // is the single byte "x" and its result has 100 bytes, hence the over_target report; a default
    // Compress is expected to set no_target in it.
    auto outcomes = job_outcomes(std::span(files).subspan(0, 2), {JobResult(dir / "big.bin"), results.front()},
                                 &compress);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].input, files[0]);
    ASSERT_TRUE(outcomes[0].over_target);
    EXPECT_EQ(outcomes[0].over_target->bytes, 100u);
    EXPECT_TRUE(outcomes[0].over_target->no_target);
    EXPECT_TRUE(outcomes[0].notes.empty());
    EXPECT_FALSE(size_checked_edit(JobPlan{ZipPlan{}}));
    EXPECT_TRUE(size_checked_edit(JobPlan{CompressPlan{}}));
}

}  // namespace
