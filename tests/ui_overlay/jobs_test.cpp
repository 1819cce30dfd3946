// The overlay's jobs over a fake engine: the worker count per tool class,
// the mean progress, the first failure among several, notes merged into a
// warning, a cancel midway, and a job that ends without its final message.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "core/engine/routes.hpp"
#include "core/engine/run_one.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/overlay/convert_job.hpp"
#include "ui/overlay/job.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every message of a job run to its end on this thread.
struct Collected {
    // Both lists keep the order in which the messages were taken from the job, which the progress
    // tests compare step by step.
    std::vector<JobMessage> progress;
    std::vector<JobMessage> finals;
};

Collected run_body(const JobBody& body, CancelFlag* cancel_out = nullptr) {
    OverlayJob job = OverlayJob::start(0, body, {});
    (void)cancel_out;
    // The messages are taken after the end, so one pass is enough and nothing can arrive behind
    // it. The bodies capture locals of the tests by reference, which also relies on this wait.
    EXPECT_TRUE(job.wait_for_end(20s));
    Collected c;
    for (JobMessage& m : job.take_messages())
        (m.kind == JobMessageKind::Progress ? c.progress : c.finals).push_back(std::move(m));
    return c;
}

const Action& action(std::string_view id) {
    const Action* a = find_action(id);
    // EXPECT is used because the function returns a value. The pointer is dereferenced right
    // after, so callers must pass ids that find_action knows.
    EXPECT_TRUE(a) << id;
    return *a;
}

ConvertBatch batch_of(const fs::path& dir, std::vector<std::string> names, std::size_t workers, EngineRun engine) {
    ConvertBatch b;
    // The files need not exist: the fake engines look at the name alone. Each output goes into the
    // same folder, where the tests list it.
    for (const auto& n : names) b.entries.push_back({dir / n, InputKind::Image, dir});
    b.action = find_action("img.jpg");
    b.workers = workers;
    b.engine = std::move(engine);
    return b;
}

// Writes the output "<stem>.out" as a finished conversion would.
fs::path make_output(const fs::path& input, const fs::path& folder) {
    const fs::path out = folder / (input.stem().string() + ".out");
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(out) << "made";
    return out;
}

// The rows agree with the smallest of a class cap, the processors and the entries. The cap is 6
// for the built-in image route, 2 for video, 4 for PDF pages and 1 for slides. Nine images on 16
// processors give 6, on 4 processors 4; three images give 3.
TEST(ConversionWorkersTest, TheCapFollowsTheToolClassAndTheEntries) {
    const ToolInventory none{};
    // These checks guard the table: with an empty inventory the image action has a built-in route
    // and the other three do not. If a route changed, the expected caps would belong to another
    // class.
    ASSERT_FALSE(builtin_route(action("img.jpg"), "a.png", none).none());
    ASSERT_TRUE(builtin_route(action("vid.mp4"), "a.mov", none).none());
    ASSERT_TRUE(builtin_route(action("pdf.png"), "a.pdf", none).none());
    ASSERT_TRUE(builtin_route(action("slides.odp"), "a.pptx", none).none());
    struct Case {
        const char* id;
        const char* file;
        std::size_t processors, entries, want;
    } cases[] = {
        {"img.jpg", "a.png", 16, 3, 3},  {"img.jpg", "a.png", 16, 9, 6},  {"img.jpg", "a.png", 4, 9, 4},
        {"vid.mp4", "a.mov", 16, 3, 2},  {"vid.mp4", "a.mov", 16, 1, 1},  {"pdf.png", "a.pdf", 16, 3, 3},
        {"pdf.png", "a.pdf", 16, 5, 4},  {"pdf.png", "a.pdf", 2, 5, 2},   {"slides.odp", "a.pptx", 16, 3, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(conversion_workers(action(c.id), c.file, none, c.processors, c.entries), c.want)
            << c.id << " P=" << c.processors << " n=" << c.entries;
}

TEST(ConvertJobTest, OneFilePassesTheEnginesProgressOn) {
    test::TempDir dir;
    auto engine = [](const Action&, std::span<const fs::path> in, const fs::path& out, const ToolInventory&,
                     const CancelFlag&, const ProgressFn& progress) -> EngineResult<fs::path> {
        progress(Progress::busy());
        progress(Progress::at(0.25F));
        return make_output(in.front(), out);
    };
    const ConvertBatch b = batch_of(dir.path(), {"a.png"}, 1, engine);
    const Collected c = run_body([&](JobSender& s, const CancelFlag& cancel) { convert_files_scoped(b, s, cancel); });
    // The engine reports twice. The third message, with fraction 1, comes from the batch itself
    // once the file is done.
    ASSERT_EQ(c.progress.size(), 3U);
    EXPECT_EQ(c.progress[0].state, WheelItemState::Busy);
    EXPECT_EQ(c.progress[1].state, WheelItemState::Progress);
    EXPECT_FLOAT_EQ(c.progress[1].fraction, 0.25F);
    EXPECT_FLOAT_EQ(c.progress[2].fraction, 1);
    ASSERT_EQ(c.finals.size(), 1U);
    EXPECT_EQ(c.finals[0].kind, JobMessageKind::Success);
    // An empty message means there is no warning; notes would be put here.
    EXPECT_EQ(c.finals[0].message, "");
}

TEST(ConvertJobTest, SeveralFilesReportTheMeanAndARestartDropsItsShare) {
    test::TempDir dir;
    auto engine = [](const Action&, std::span<const fs::path> in, const fs::path& out, const ToolInventory&,
                     const CancelFlag&, const ProgressFn& progress) -> EngineResult<fs::path> {
        progress(Progress::at(0.5F));
        // Busy after a half-done pass takes back what this file had added, so the mean may go
        // down.
        progress(Progress::busy());  // a second pass starts
        progress(Progress::at(0.5F));
        return make_output(in.front(), out);
    };
    // One worker converts the files in order, which makes the sequence of means predictable.
    const ConvertBatch b = batch_of(dir.path(), {"a.png", "b.png", "c.png"}, 1, engine);
    const Collected c = run_body([&](JobSender& s, const CancelFlag& cancel) { convert_files_scoped(b, s, cancel); });
    std::vector<float> seen;
    for (const JobMessage& m : c.progress) {
        // With several files Busy is not passed on as a state, unlike with a single file: it
        // arrives as Progress with a lower mean.
        EXPECT_EQ(m.state, WheelItemState::Progress);
        seen.push_back(m.fraction);
    }
    const float third = 1.0F / 3;
    // Each file weighs a third. For the first, half gives 1/6, the restart 0, half again 1/6 and
    // its end 1/3. The second adds the same steps on top of 1/3, the third on top of 2/3, so 4
    // messages for each of 3 files make 12.
    const std::vector<float> want = {third / 2, 0, third / 2, third, third + third / 2, third, third + third / 2,
                                     2 * third, 2 * third + third / 2, 2 * third, 2 * third + third / 2, 1};
    ASSERT_EQ(seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(seen[i], want[i], 1e-5) << i;
    ASSERT_EQ(c.finals.size(), 1U);
    EXPECT_EQ(c.finals[0].kind, JobMessageKind::Success);
    EXPECT_EQ(test::folder_names(dir.path()), (std::vector<std::string>{"a.out", "b.out", "c.out"}));
}

// The second file fails while the third still runs: one failure, the
// second's; the third finishes only once the failure is out, silently, and
// no new file starts; the first file's output stays.
TEST(ConvertJobTest, OnlyTheFirstFailureIsReportedAndNoNewFileStartsAfterIt) {
    test::TempDir dir;
    std::mutex m;
    std::condition_variable cv;
    bool third_running = false, failure_seen = false;
    std::set<std::string> started;
    auto engine = [&](const Action&, std::span<const fs::path> in, const fs::path& out, const ToolInventory&,
                      const CancelFlag&, const ProgressFn&) -> EngineResult<fs::path> {
        const std::string name = in.front().filename().string();
        // The lock guards the two flags and the set of started names. While an engine call waits
        // on the condition it gives the lock up, so the other worker can go on.
        std::unique_lock lock(m);
        started.insert(name);
        if (name == "b.png") {
            // With two workers, one is held here while the other finishes a.png and then takes
            // c.png. So a.png's output exists and c.png is running before the first failure is
            // reported.
            cv.wait(lock, [&] { return third_running; });
            return std::unexpected(EngineError::tool_failed("FFmpeg", "Invalid data found"));
        }
        if (name == "c.png") {
            third_running = true;
            cv.notify_all();
            // c.png may fail only after the test has seen b.png's failure, which settles which of
            // the two is the first.
            cv.wait(lock, [&] { return failure_seen; });
            return std::unexpected(EngineError::tool_failed("FFmpeg", "a later failure"));
        }
        return make_output(in.front(), out);
    };
    const ConvertBatch b = batch_of(dir.path(), {"a.png", "b.png", "c.png", "d.png"}, 2, engine);
    // The job is started directly and not through run_body, because the failure has to be seen
    // while c.png still runs; waiting for the end first would lock up.
    OverlayJob job = OverlayJob::start(
        0, [&](JobSender& s, const CancelFlag& cancel) { convert_files_scoped(b, s, cancel); }, {});
    std::vector<JobMessage> finals;
    const auto collect = [&] {
        for (JobMessage& msg : job.take_messages())
            if (msg.kind != JobMessageKind::Progress) finals.push_back(std::move(msg));
    };
    while (finals.empty() && !job.wait_for_end(10ms)) collect();
    {
        // The flag is set under the lock, so the waiting engine cannot test it, find it false and
        // then miss the wake-up.
        std::lock_guard lock(m);
        failure_seen = true;
    }
    cv.notify_all();
    ASSERT_TRUE(job.wait_for_end(20s));
    // A second failure from c.png would arrive in this last pass, so it is needed before the
    // finals are counted.
    collect();
    ASSERT_EQ(finals.size(), 1U);
    EXPECT_EQ(finals[0].kind, JobMessageKind::Failure);
    // The tool's own line without its name.
    EXPECT_EQ(finals[0].message, "Invalid data found");
    // The job has ended, so the set can be read without the lock. d.png is missing because no file
    // is started after a failure.
    EXPECT_EQ(started, (std::set<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_TRUE(fs::exists(dir / "a.out"));
}

TEST(ConvertJobTest, NotesMakeASuccessWithAWarningOnceEach) {
    test::TempDir dir;
    auto engine = [](const Action&, std::span<const fs::path> in, const fs::path& out, const ToolInventory&,
                     const CancelFlag&, const ProgressFn&) -> EngineResult<fs::path> {
        const fs::path made = make_output(in.front(), out);
        const std::vector<std::string> notes = {"no font for Thai text"};
        // The note is stored under the output's path, and both files record the same text. The
        // final message names it once.
        record_job_note_texts(made, notes);
        return made;
    };
    const ConvertBatch b = batch_of(dir.path(), {"a.png", "b.png"}, 1, engine);
    const Collected c = run_body([&](JobSender& s, const CancelFlag& cancel) { convert_files_scoped(b, s, cancel); });
    ASSERT_EQ(c.finals.size(), 1U);
    EXPECT_EQ(c.finals[0].kind, JobMessageKind::Success);
    EXPECT_EQ(c.finals[0].message, "The file was made, but no font for Thai text");
    // The batch has taken the notes out of the store, so they cannot turn up again in a later job
    // that writes the same path.
    EXPECT_TRUE(take_job_notes(dir / "a.out").empty());
}

TEST(ConvertJobTest, ACancelMidwayLeavesOnlyTheFinishedFiles) {
    test::TempDir dir;
    std::atomic<int> calls{0};
    CancelFlag* flag = nullptr;
    auto engine = [&](const Action&, std::span<const fs::path> in, const fs::path& out, const ToolInventory&,
                      const CancelFlag& cancel, const ProgressFn&) -> EngineResult<fs::path> {
        // The counter is read before it is raised: the first call sees 0 and finishes a.png, the
        // second sees 1 and goes on to the cancel.
        if (calls++ == 0) return make_output(in.front(), out);
        // The user presses Escape while the second file converts.
        const_cast<CancelFlag&>(cancel) = true;
        flag = const_cast<CancelFlag*>(&cancel);
        const fs::path work = out / ".zentaruko-work";
        std::ofstream(work) << "half";
        while (!cancel.load()) std::this_thread::sleep_for(1ms);
        // The fake engine removes its half-written file before it reports the cancel. That leaves
        // the folder listing below to show a.out alone.
        fs::remove(work);
        return std::unexpected(EngineError::cancelled());
    };
    const ConvertBatch b = batch_of(dir.path(), {"a.png", "b.png", "c.png"}, 1, engine);
    const Collected c = run_body([&](JobSender& s, const CancelFlag& cancel) { convert_files_scoped(b, s, cancel); });
    ASSERT_TRUE(flag);
    ASSERT_EQ(c.finals.size(), 1U);
    EXPECT_EQ(c.finals[0].kind, JobMessageKind::Failure);
    EXPECT_EQ(c.finals[0].message, "cancelled");
    // Two calls mean c.png was never started after the cancel.
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(test::folder_names(dir.path()), std::vector<std::string>{"a.out"});
}

TEST(OverlayJobTest, AJobThatEndsWithoutItsMessageOrThrowsSaysSo) {
    // One body returns after mere progress, the other throws. Both must end in the same failure,
    // or the wheel would wait for a final message that never comes.
    const JobBody bodies[] = {
        [](JobSender& s, const CancelFlag&) { s.progress(WheelItemState::Busy, 0); },
        [](JobSender&, const CancelFlag&) { throw std::runtime_error("boom"); },
    };
    for (const JobBody& body : bodies) {
        const Collected c = run_body(body);
        ASSERT_EQ(c.finals.size(), 1U);
        EXPECT_EQ(c.finals[0].kind, JobMessageKind::Failure);
        EXPECT_EQ(c.finals[0].message, JOB_ENDED_UNEXPECTEDLY);
    }
    // Nothing after the final message.
    const Collected once = run_body([](JobSender& s, const CancelFlag&) {
        s.success();
        s.failure("late");
        s.progress(WheelItemState::Progress, 0.5F);
    });
    ASSERT_EQ(once.finals.size(), 1U);
    EXPECT_EQ(once.finals[0].kind, JobMessageKind::Success);
    // The success closes the channel: the later failure is dropped, and so is the progress, which
    // would otherwise put a finished item back to running.
    EXPECT_TRUE(once.progress.empty());
}

}  // namespace
}  // namespace zk
