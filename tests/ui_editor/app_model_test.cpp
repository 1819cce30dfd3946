#include "ui/editor/framework/app_model.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/ui_editor/test_editor.hpp"

namespace zk {
namespace {

using test::FakeClock;
using test::TempDir;
using test::read_text;
using test::FakeEditor;
using test::FakeEditorState;
using test::FunctionJob;
namespace fs = std::filesystem;

// Jobs started by the model run on a thread the test can wait for.
struct Harness {
    FakeClock clock;
    std::shared_ptr<FakeEditorState> state = std::make_shared<FakeEditorState>();
    std::vector<std::thread> threads;
    std::unique_ptr<EditorAppModel> model;

    explicit Harness(EditorAppStart start = {}) {
        start.tool_id = "crop";
        model = std::make_unique<EditorAppModel>(
            std::make_unique<FakeEditor>(state), std::move(start), clock,
            [this](std::unique_ptr<EditorJob> job, Sender<EditorJobMessage> sender, std::shared_ptr<CancelFlag> cancel,
                   std::function<void()> repaint) {
                threads.emplace_back([job = std::move(job), sender = std::move(sender), cancel, repaint]() mutable {
                    editor_job_worker(std::move(job), std::move(sender), cancel, repaint);
                });
            });
    }
    ~Harness() {
        model.reset();
        join();
    }
    void join() {
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
    // Applies, lets the worker end and takes its messages.
    void apply_and_finish() {
        model->apply({});
        join();
        model->receive_job_messages();
    }
    void job_answers(EngineResult<fs::path> answer) {
        state->build = [answer](const EditorContext&) -> BuiltJob {
            return std::make_unique<FunctionJob>([answer](const CancelFlag&, const ProgressFn& p) {
                p(Progress::at(0.5f));
                return answer;
            });
        };
    }
};

TEST(EditorAppModel, JobOutcomesFillTheSlot) {
    {
        Harness h;
        h.job_answers(fs::path("/out/a (cropped).png"));
        h.apply_and_finish();
        ASSERT_TRUE(std::holds_alternative<JobDone>(h.model->job()));
        EXPECT_EQ(std::get<JobDone>(h.model->job()).path, "/out/a (cropped).png");
    }
    {
        Harness h;
        h.job_answers(std::unexpected(EngineError::tool_failed("Zentaruko", "give at least one area")));
        h.apply_and_finish();
        ASSERT_TRUE(std::holds_alternative<JobFailed>(h.model->job()));
        EXPECT_EQ(std::get<JobFailed>(h.model->job()).message, "give at least one area");
    }
    {
        Harness h;  // a refused build fails without a worker
        h.state->build = [](const EditorContext&) -> BuiltJob { return std::unexpected("pick an area"); };
        h.model->apply({});
        EXPECT_TRUE(h.threads.empty());
        ASSERT_TRUE(std::holds_alternative<JobFailed>(h.model->job()));
        EXPECT_EQ(std::get<JobFailed>(h.model->job()).message, "pick an area");
    }
}

TEST(EditorAppModel, ProgressKeepsTheJobRunningUntilItsFinish) {
    Harness h;
    std::atomic<bool> go{false};
    h.state->build = [&](const EditorContext&) -> BuiltJob {
        return std::make_unique<FunctionJob>([&](const CancelFlag&, const ProgressFn& p) -> EngineResult<fs::path> {
            p(Progress::at(0.426f));
            while (!go) std::this_thread::yield();
            return fs::path("/x.png");
        });
    };
    h.model->apply({});
    ASSERT_TRUE(h.model->running());
    for (int i = 0; i < 10000 && std::get<JobRunning>(h.model->job()).progress.is_busy(); ++i) {
        EXPECT_TRUE(h.model->receive_job_messages());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(std::get<JobRunning>(h.model->job()).progress, Progress::at(0.426f));
    go = true;
    h.join();
    EXPECT_FALSE(h.model->receive_job_messages());
    EXPECT_TRUE(std::holds_alternative<JobDone>(h.model->job()));
}

TEST(EditorAppModel, CancelShowsCancelledAndResetClearsTheSlot) {
    Harness h;
    h.state->build = [](const EditorContext&) -> BuiltJob {
        return std::make_unique<FunctionJob>([](const CancelFlag& c, const ProgressFn&) -> EngineResult<fs::path> {
            while (!c) std::this_thread::yield();
            return std::unexpected(EngineError::cancelled());
        });
    };
    h.model->apply({});
    h.model->reset();  // refused while running
    EXPECT_EQ(h.state->resets, 0);
    h.model->cancel_job();
    h.join();
    h.model->receive_job_messages();
    ASSERT_TRUE(std::holds_alternative<JobFailed>(h.model->job()));
    EXPECT_EQ(std::get<JobFailed>(h.model->job()).message, "cancelled");
    // The window says it in the user's language.
    EXPECT_EQ(failure_shown(Language::English, std::get<JobFailed>(h.model->job())), "Cancelled");
    EXPECT_EQ(failure_shown(Language::Spanish, std::get<JobFailed>(h.model->job())), "Cancelado");
    h.model->reset();
    EXPECT_EQ(h.state->resets, 1);
    EXPECT_TRUE(std::holds_alternative<JobIdle>(h.model->job()));
}

// Closing the window while the job saves: the job is cancelled and its
// clean-up waited for, so its work file is gone when the window has closed.
TEST(EditorAppModel, DropWhileSavingCancelsAndWaitsForTheCleanUp) {
    TempDir dir;
    const fs::path work = dir / ".zentaruko-work.png";
    FakeClock clock;
    auto state = std::make_shared<FakeEditorState>();
    std::atomic<bool> writing{false};
    state->build = [&](const EditorContext&) -> BuiltJob {
        return std::make_unique<FunctionJob>([&](const CancelFlag& c, const ProgressFn&) -> EngineResult<fs::path> {
            std::ofstream(work) << "partial";
            writing = true;
            while (!c) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a slow clean-up
            fs::remove(work);
            return std::unexpected(EngineError::cancelled());
        });
    };
    auto model = std::make_unique<EditorAppModel>(std::make_unique<FakeEditor>(state), EditorAppStart{}, clock);
    model->apply({});
    while (!writing) std::this_thread::yield();
    model.reset();
    EXPECT_FALSE(fs::exists(work));
}

struct Autoapply : ::testing::Test {
    TempDir dir;
    fs::path report = dir / "report.txt";
    EditorAppStart start() {
        EditorAppStart s;
        s.autoapply_target = report;
        s.autoapply_env = true;
        return s;
    }
};

TEST_F(Autoapply, OkReportsThePathAndEndsWithZero) {
    Harness h(start());
    h.job_answers(fs::path("/out/a (cropped).png"));
    h.clock.t += 3.5;
    auto step = h.model->autoapply_step({});
    EXPECT_EQ(step.repaint_ms, 200u);
    EXPECT_EQ(h.state->prepares, 1);
    EXPECT_FALSE(h.model->running());  // not before 4 s
    h.clock.t += 1.0;
    h.model->autoapply_step({});
    EXPECT_EQ(h.state->prepares, 2);
    h.join();
    h.model->receive_job_messages();
    h.clock.t += 0.7;
    step = h.model->autoapply_step({});
    EXPECT_EQ(step.exit_code, 0);
    EXPECT_EQ(read_text(report), "Crop Image\t5.2s\tOK /out/a (cropped).png\n");
    step = h.model->autoapply_step({});  // reported once
    EXPECT_FALSE(step.exit_code);
}

TEST_F(Autoapply, FailedNotReadyAndTimeoutEndWithOne) {
    {
        Harness h(start());
        h.job_answers(std::unexpected(EngineError::tool_not_found("FFmpeg")));
        h.clock.t += 4.1;
        h.model->autoapply_step({});
        h.join();
        h.model->receive_job_messages();
        EXPECT_EQ(h.model->autoapply_step({}).exit_code, 1);
    }
    EXPECT_EQ(read_text(report), "Crop Image\t4.1s\tFAILED required tool `FFmpeg` was not found\n");
    fs::remove(report);
    {
        Harness h(start());
        h.state->ready = false;
        h.clock.t += 30.0;
        EXPECT_FALSE(h.model->autoapply_step({}).exit_code);  // not after exactly 30 s
        h.clock.t += 0.2;
        EXPECT_EQ(h.model->autoapply_step({}).exit_code, 1);
    }
    EXPECT_EQ(read_text(report), "Crop Image\t30.2s\tNOT READY\n");
    fs::remove(report);
    {
        Harness h(start());
        std::atomic<bool> stop{false};
        h.state->build = [&](const EditorContext&) -> BuiltJob {
            return std::make_unique<FunctionJob>([&](const CancelFlag& c, const ProgressFn&) -> EngineResult<fs::path> {
                while (!stop && !c) std::this_thread::yield();
                return std::unexpected(EngineError::cancelled());
            });
        };
        h.clock.t += 5;
        h.model->autoapply_step({});
        ASSERT_TRUE(h.model->running());
        h.clock.t += 235;
        EXPECT_FALSE(h.model->autoapply_step({}).exit_code);
        h.clock.t += 0.1;
        EXPECT_EQ(h.model->autoapply_step({}).exit_code, 1);
        stop = true;
    }
    EXPECT_EQ(read_text(report), "Crop Image\t240.1s\tTIMEOUT\n");
}

TEST_F(Autoapply, ASnapshotRunKeepsTheWindowForItsPicture) {
    EditorAppStart s = start();
    s.snapshot = true;
    Harness h(s);
    h.state->ready = false;
    h.clock.t += 31;
    const auto step = h.model->autoapply_step({});
    EXPECT_TRUE(step.snapshot);
    EXPECT_FALSE(step.exit_code);
    EXPECT_EQ(h.model->reported_code(), 1);
    EXPECT_EQ(h.model->autoapply_step({}).repaint_ms, 100u);
}

// The automatic apply prepares after 3 s and applies after 4 s, not at
// exactly those times; a job the user started by hand is reported as it ends,
// with nothing prepared or applied again.
TEST_F(Autoapply, PreparesAfterThreeAppliesAfterFourAndTakesAJobAlreadyStarted) {
    {
        Harness h(start());
        h.job_answers(fs::path("/out/a (cropped).png"));
        h.clock.t += 3.0;
        h.model->autoapply_step({});
        EXPECT_EQ(h.state->prepares, 0);
        h.clock.t += 1.0;
        h.model->autoapply_step({});
        EXPECT_EQ(h.state->prepares, 1);
        EXPECT_FALSE(h.model->running());
        EXPECT_TRUE(std::holds_alternative<JobIdle>(h.model->job()));
    }
    {
        Harness h(start());
        int builds = 0;
        h.state->build = [&builds](const EditorContext&) -> BuiltJob {
            ++builds;
            return std::make_unique<FunctionJob>(
                [](const CancelFlag&, const ProgressFn&) -> EngineResult<fs::path> { return fs::path("/out/b.png"); });
        };
        h.clock.t += 1.0;
        h.apply_and_finish();
        h.clock.t += 4.0;
        const AutoapplyStep step = h.model->autoapply_step({});
        EXPECT_EQ(step.exit_code, 0);
        EXPECT_EQ(builds, 1);
        EXPECT_EQ(h.state->prepares, 0);
        EXPECT_EQ(read_text(report), "Crop Image\t5.0s\tOK /out/b.png\n");
    }
}

TEST(EditorAppModel, RaisedForTheFirstSecondAndAHalfAndNoLonger) {
    Harness h;
    EXPECT_EQ(h.model->raise_step(), RaiseStep::KeepOnTop);
    h.clock.t += 1.5;
    EXPECT_EQ(h.model->raise_step(), RaiseStep::BackToNormal);
    EXPECT_EQ(h.model->raise_step(), RaiseStep::Done);
}

TEST(WindowFit, TooBigWindowsShrinkAndCentre) {
    EXPECT_EQ(fit_to_monitor(1280, 720, 620, 760), (WindowPlacement{620, 610, 330, 25}));
    EXPECT_EQ(fit_to_monitor(400, 500, 620, 760), (WindowPlacement{420, 480, 0, 0}));
    EXPECT_EQ(fit_to_monitor(1920, 1080, 620, 760), std::nullopt);
    // Room for 1240 x 610 on 1280 x 720: a window of exactly that size stays.
    EXPECT_EQ(fit_to_monitor(1280, 720, 1240, 610), std::nullopt);
    EXPECT_EQ(fit_to_monitor(1280, 720, 1241, 610), (WindowPlacement{1240, 610, 20, 25}));
    EXPECT_EQ(fit_to_monitor(1280, 720, 1240, 611), (WindowPlacement{1240, 610, 20, 25}));
}

TEST(SavedAs, NamesThatAreNotTextShowNothing) {
    EXPECT_EQ(saved_name_of("/out/a (cropped).png"), "a (cropped).png");
    EXPECT_EQ(saved_name_of(fs::path("/out/\xff\xfe.png")), "");
}

// Without a report to write: a plain window asks nothing; one whose report is
// written keeps repainting until it closes; a snapshot run takes its picture
// after 4 s, or after 2.5 s once the editor is ready.
TEST(EditorAppModel, StepsWithoutAReportToWrite) {
    struct Case {
        bool reported, snapshot, ready;
        double elapsed;
        std::uint32_t repaint_ms;
        bool shot;
    };
    const Case cases[] = {
        {false, false, true, 10.0, 0, false},  {true, false, true, 10.0, 100, false},
        {false, true, true, 2.4, 100, false},  {false, true, true, 2.6, 100, true},
        {false, true, false, 3.9, 100, false}, {false, true, false, 4.1, 100, true},
        {false, true, true, 2.5, 100, false},  {false, true, false, 4.0, 100, false},  // not at exactly 2.5 or 4 s
    };
    for (const Case& c : cases) {
        EditorAppStart s;
        s.autoapply_env = c.reported;
        s.snapshot = c.snapshot;
        Harness h(s);
        h.state->ready = c.ready;
        h.clock.t += c.elapsed;
        const AutoapplyStep step = h.model->autoapply_step({});
        EXPECT_EQ(step.repaint_ms, c.repaint_ms) << c.reported << c.snapshot << c.ready << " " << c.elapsed;
        EXPECT_EQ(step.snapshot, c.shot) << c.reported << c.snapshot << c.ready << " " << c.elapsed;
        EXPECT_FALSE(step.exit_code);
        EXPECT_EQ(h.state->prepares, 0);
    }
}

// What the window's environment asks for: an automatic apply with its report
// file (set, even empty, means automatic), a documentation snapshot, and the
// help card open in it.
TEST(EditorAppStart, TheEnvironmentAsksForAutoapplyAndSnapshots) {
    struct Case {
        std::optional<std::string> autoapply, snapshot, help;
        bool autoapply_env, shot, help_open;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, false, false, false},
        {"/tmp/report of runs.txt", std::nullopt, std::nullopt, true, false, false},
        {"", std::nullopt, std::nullopt, true, false, false},
        {std::nullopt, "/tmp/shot.png", std::nullopt, false, true, false},
        {std::nullopt, "/tmp/shot.png", "1", false, true, true},
        {"/tmp/report.txt", "/tmp/shot.png", std::nullopt, true, true, false},
    };
    for (const Case& c : cases) {
        test::EnvGuard env;
        env.set("ZENTARUKO_AUTOAPPLY", c.autoapply);
        env.set("ZENTARUKO_SNAPSHOT", c.snapshot);
        env.set("ZENTARUKO_SNAPSHOT_HELP", c.help);
        const EditorAppStart s = editor_app_start_from_env("crop", Settings{}, Palette{});
        const std::string name = c.autoapply.value_or("-") + " " + c.snapshot.value_or("-") + " " + c.help.value_or("-");
        EXPECT_EQ(s.tool_id, "crop");
        EXPECT_EQ(s.autoapply_env, c.autoapply_env) << name;
        EXPECT_EQ(s.autoapply_target, c.autoapply ? std::optional(fs::path(*c.autoapply)) : std::nullopt) << name;
        EXPECT_EQ(s.snapshot, c.shot) << name;
        EXPECT_EQ(s.help_open, c.help_open) << name;
    }
}

}  // namespace
}  // namespace zk
