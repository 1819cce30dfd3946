// The resident loop in this process, fed with sensor events, starting a
// fake overlay of the test's own that records its arguments and the line
// it reads: the trigger modes, the standby hand-off, the gap after a
// launch, idle and working overlays, changed settings and a dead standby.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "desktop/resident/resident.hpp"
#include "tests/support/env.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zk;
using Kind = SensorEvent::Kind;

// One start of the fake overlay: its arguments and, for a standby, the
// line it was handed.
struct Start {
    pid_t pid = 0;
    // The arguments joined by single spaces, as "$*" gives them, without the final newline.
    std::string args;
    // Empty for a start that was not a standby and for a standby that has not been handed anything
    // yet.
    std::string line;
};

// Runs daemon_loop on a thread of the test process. Tests steer it through the events channel and
// the settings file, and see its effects only from outside: in the files the fake overlay writes
// to the record folder, in the log and in which processes are alive. Call set_mode before
// start_loop, so that the loop begins with the wanted mode.
class Loop : public test::TempDirTest {
protected:
    void SetUp() override {
        // Set before the loop thread exists, so the loop and the overlays it starts find state and
        // settings in this test's folder.
        env_.set("HOME", dir.string());
        env_.set("XDG_STATE_HOME", (dir / "state").string());
        env_.set("XDG_CONFIG_HOME", (dir / "config").string());
        fs::create_directories(dir / "record");
        // The script files its arguments under its own pid; a standby then blocks until it is
        // handed one line. exec keeps that pid for the sleep, so the recorded pid is the one to
        // check and kill, and a leftover process ends by itself after 60 s.
        overlay_ = test::write_script(dir / "fake-overlay", fmt::format(R"(#!/bin/sh
echo "$*" > "{0}/args-$$"
if [ "$2" = "--standby" ]; then IFS= read -r line; echo "$line" > "{0}/line-$$"; fi
exec sleep 60
)",
                                                                        (dir / "record").string()));
    }
    void TearDown() override {
        // The loop is stopped and joined before the records are listed, so it can start no further
        // overlay meanwhile. A thread left unjoined would also end the whole test program when the
        // fixture is destroyed.
        if (loop_.joinable()) {
            events_.sender_done();
            loop_.join();
        }
        for (const auto& s : starts()) ::kill(s.pid, SIGKILL);
    }

    // Writes the whole file from the defaults, so a call with the mode already in force is still a
    // new save. A failed ASSERT leaves only this helper, not the test.
    void set_mode(TriggerMode mode) {
        Settings s = default_settings();
        s.trigger.mode = mode;
        ASSERT_TRUE(save_settings(s, dir / "config" / "zentaruko" / "settings.toml"));
    }
    void start_loop() {
        loop_ = std::thread([this] { daemon_loop(events_, overlay_); });
    }
    void send(Kind kind, int x, int y) { events_.send({kind, {x, y}}); }

    // Reads the folder afresh on each call. Nothing sorts the result by start time, so callers
    // pick entries by pid or arguments. The shell creates a file before it writes to it, so a very
    // new entry may still have empty arguments.
    std::vector<Start> starts() {
        std::vector<Start> out;
        for (const auto& name : test::folder_names(dir / "record")) {
            if (!name.starts_with("args-")) continue;
            Start s;
            s.pid = std::stoi(name.substr(5));
            s.args = test::read_text(dir / "record" / name);
            if (!s.args.empty() && s.args.back() == '\n') s.args.pop_back();
            if (fs::exists(dir / "record" / fmt::format("line-{}", s.pid))) {
                s.line = test::read_text(dir / "record" / fmt::format("line-{}", s.pid));
                if (!s.line.empty() && s.line.back() == '\n') s.line.pop_back();
            }
            out.push_back(s);
        }
        return out;
    }
    // Waits until `count` starts are recorded (and their lines, when handed).
    std::vector<Start> wait_for_starts(std::size_t count, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        auto s = starts();
        while (s.size() < count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
            s = starts();
        }
        // After a timeout this is the shorter list, so the caller has to check its size.
        return s;
    }
    std::optional<Start> with_args(const std::string& args) {
        for (const auto& s : starts())
            if (s.args == args) return s;
        return std::nullopt;
    }
    // Compares the full text, so a record that is only partly written does not match and is read
    // again in the next round.
    std::optional<Start> wait_for_args(const std::string& args, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (auto s = with_args(args)) return s;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
    bool wait_for_line(pid_t pid, const std::string& want) {
        // 250 rounds of 20 ms give the line at least 5 s to arrive.
        for (int i = 0; i < 250; ++i) {
            for (const auto& s : starts())
                if (s.pid == pid && s.line == want) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::string log() { return test::read_text(dir / "state" / "zentaruko" / "zentaruko.log"); }

    test::EnvGuard env_;
    fs::path overlay_;
    Channel<SensorEvent> events_{1};
    std::thread loop_;
};

TEST(LoopTimer, AStandbyIsDueOnlyWhenNoneIsThere) {
    using T = LoopClock::time_point;
    const T t0{std::chrono::seconds(100)};
    const T now = t0 + 200ms;
    // The first three fields are the input, due the expected answer; no value means that no start
    // is planned.
    struct Row {
        bool standby;
        std::optional<T> launch, failed;
        std::optional<T> due;
    };
    // A launch holds the next standby back by 1500 ms, a failed start by 500 ms, and the later end
    // counts. Launched at 0 and failed at 1400 gives 1900, not 1500; failed at 0 and launched at
    // 1000 gives 2500, not 500.
    for (const Row& row : {
             Row{true, t0, std::nullopt, std::nullopt},  // one is ready: the loop sleeps
             Row{true, std::nullopt, t0, std::nullopt},
             Row{false, std::nullopt, std::nullopt, now},    // none yet: at once
             Row{false, t0, std::nullopt, t0 + 1500ms},      // after a hand-off
             Row{false, std::nullopt, t0, t0 + 500ms},       // a start failed
             Row{false, t0, t0 + 1400ms, t0 + 1900ms},       // failed just before the gap ended
             Row{false, t0 + 1000ms, t0, t0 + 2500ms},       // launched since the failure
         })
        EXPECT_EQ(standby_start_due(row.standby, row.launch, row.failed, now), row.due)
            << row.standby << " " << row.launch.has_value() << " " << row.failed.has_value();
}

TEST_F(Loop, DragStartHandsThePositionToTheStandby) {
    set_mode(TriggerMode::DragStart);
    start_loop();
    // Wait for the standby first: a drag sent earlier would find none to hand its position to.
    auto standby = wait_for_args("overlay --standby");
    ASSERT_TRUE(standby);
    send(Kind::DragStarted, 812, 440);
    EXPECT_TRUE(wait_for_line(standby->pid, "812 440"));
    // The search text begins with the bracket that closes the log line's prefix, so the varying
    // part before it is not compared.
    EXPECT_NE(log().find("] DragStarted(DragStart { x: 812, y: 440 }) (mode DragStart, opens wheel: true)\n"),
              std::string::npos)
        << log();
    // A fresh standby follows some 1.5 s later.
    auto starts_now = wait_for_starts(2, 6s);
    EXPECT_EQ(starts_now.size(), 2u);
}

TEST_F(Loop, ModesDecideWhichEventsOpen) {
    struct Row {
        TriggerMode mode;
        Kind kind;
        bool opens;
    };
    // The rule itself is checked first, without a loop or processes. What follows shows that a
    // running loop applies it and picks up changes of mode.
    for (const Row& row : {Row{TriggerMode::Modifier, Kind::DragStarted, false},
                           Row{TriggerMode::Modifier, Kind::RingKeyDuringDrag, true},
                           Row{TriggerMode::DragStart, Kind::DragStarted, true},
                           Row{TriggerMode::DragStart, Kind::RingKeyDuringDrag, false},
                           Row{TriggerMode::ScreenEdge, Kind::DragStarted, false},
                           Row{TriggerMode::ScreenEdge, Kind::RingKeyDuringDrag, false},
                           Row{TriggerMode::Manual, Kind::DragStarted, false},
                           Row{TriggerMode::Manual, Kind::RingKeyDuringDrag, false}})
        EXPECT_EQ(event_opens_wheel({row.kind, {0, 0}}, row.mode), row.opens)
            << static_cast<int>(row.mode) << " " << static_cast<int>(row.kind);

    set_mode(TriggerMode::Modifier);
    start_loop();
    auto standby = wait_for_args("overlay --standby");
    ASSERT_TRUE(standby);
    send(Kind::DragStarted, 1, 2);
    // Once the event is logged it has been decided on.
    EXPECT_TRUE(test::eventually([&] {
        return log().find("] DragStarted(DragStart { x: 1, y: 2 }) (mode Modifier, opens wheel: false)\n") !=
               std::string::npos;
    }));
    // The script writes this file only after reading its line, so its absence means the refused
    // drag left the standby waiting. The ring key below then uses that same standby.
    EXPECT_FALSE(fs::exists(dir / "record" / fmt::format("line-{}", standby->pid)));
    send(Kind::RingKeyDuringDrag, 3, 4);
    EXPECT_TRUE(wait_for_line(standby->pid, "3 4"));
    EXPECT_NE(log().find("] RingKeyDuringDrag(DragStart { x: 3, y: 4 }) (mode Modifier, opens wheel: true)\n"),
              std::string::npos);

    // From here the settings change under the running loop, and the mode named in the log shows
    // which one each event was judged by.
    set_mode(TriggerMode::ScreenEdge);
    send(Kind::DragStarted, 5, 6);
    // The event is decided on before the next change of mode is written.
    EXPECT_TRUE(test::eventually([&] {
        return log().find("] DragStarted(DragStart { x: 5, y: 6 }) (mode ScreenEdge, opens wheel: false)\n") !=
               std::string::npos;
    }));
    set_mode(TriggerMode::Manual);
    // This puts the ring key more than 900 ms after the last wheel opened, so the mode must be
    // what refuses it, not the gap.
    std::this_thread::sleep_for(1s);
    send(Kind::RingKeyDuringDrag, 7, 8);
    EXPECT_TRUE(test::eventually([&] {
        return log().find("] RingKeyDuringDrag(DragStart { x: 7, y: 8 }) (mode Manual, opens wheel: false)\n") !=
               std::string::npos;
    }));
    EXPECT_NE(log().find("(mode ScreenEdge, opens wheel: false)"), std::string::npos);
    // A wheel opened without a standby carries its point in its arguments, so these are the
    // records a wrong start would leave.
    EXPECT_FALSE(with_args("overlay --at 5 6"));
    EXPECT_FALSE(with_args("overlay --at 7 8"));
}

TEST_F(Loop, TooSoonIgnoredLaterReplacesTheIdleWheel) {
    set_mode(TriggerMode::DragStart);
    start_loop();
    auto standby = wait_for_args("overlay --standby");
    ASSERT_TRUE(standby);
    send(Kind::DragStarted, 10, 10);
    ASSERT_TRUE(wait_for_line(standby->pid, "10 10"));
    std::this_thread::sleep_for(200ms);
    send(Kind::DragStarted, 20, 20);  // within 900 ms: ignored
    // With the 200 ms before, about 1.2 s have passed since the hand-off: beyond the 900 ms in
    // which drags are ignored, but short of the 1.5 s after which a new standby comes. The next
    // drag depends on hitting that window.
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(with_args("overlay --at 20 20"));
    EXPECT_TRUE(test::process_running(standby->pid));
    // No standby yet (1.5 s have not passed): the idle wheel goes and a new
    // one opens at the point.
    send(Kind::DragStarted, 30, -40);
    EXPECT_TRUE(wait_for_args("overlay --at 30 -40"));
    // The new wheel's record does not tell that the old one has gone, so its end gets up to 2 s
    // more.
    for (int i = 0; i < 100 && test::process_running(standby->pid); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(test::process_running(standby->pid));
}

TEST_F(Loop, WorkingWheelKeepsRunningAndRingKeysNeverReplace) {
    set_mode(TriggerMode::DragStart);
    start_loop();
    auto standby = wait_for_args("overlay --standby");
    ASSERT_TRUE(standby);
    send(Kind::DragStarted, 10, 10);
    ASSERT_TRUE(wait_for_line(standby->pid, "10 10"));
    // The wheel works on a job: it holds its busy lock.
    fs::create_directories(dir / "state" / "zentaruko");
    // The fake overlay takes no lock, so the test does it on its behalf. The file name carries the
    // wheel's pid, which ties the lock to that wheel.
    const int busy = ::open((dir / "state" / "zentaruko" / fmt::format("wheel-busy-{}.lock", standby->pid)).c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock belongs to the open file, not to the process, so the loop sees the lock as held
    // although it runs in the same process. It lasts until the descriptor is closed.
    ASSERT_EQ(::flock(busy, LOCK_EX | LOCK_NB), 0);
    std::this_thread::sleep_for(1s);
    send(Kind::DragStarted, 50, 60);
    auto second = wait_for_args("overlay --at 50 60");
    ASSERT_TRUE(second);
    // The counterpart of the idle wheel, which a later drag replaces: here both wheels stay.
    EXPECT_TRUE(test::process_running(standby->pid));
    ::close(busy);

    // A ring key while the new wheel is open opens nothing.
    set_mode(TriggerMode::Modifier);
    // Past the 900 ms gap again, so it is the open wheel that refuses the ring key. No standby is
    // due before 1.5 s, so a wrongly opened wheel would show up as a start with --at.
    std::this_thread::sleep_for(1s);
    send(Kind::RingKeyDuringDrag, 70, 80);
    // An event that must do nothing leaves no record to wait for, so a wrong start gets time to
    // appear.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(with_args("overlay --at 70 80"));
    EXPECT_TRUE(test::process_running(second->pid));
}

TEST_F(Loop, ChangedSettingsOrADeadStandbyStartAFreshWheel) {
    set_mode(TriggerMode::DragStart);
    start_loop();
    auto standby = wait_for_args("overlay --standby");
    ASSERT_TRUE(standby);
    // Saved again after the standby started: it no longer counts.
    std::this_thread::sleep_for(50ms);
    // The mode is the same as before: the new save alone must make the waiting standby stale.
    set_mode(TriggerMode::DragStart);
    send(Kind::DragStarted, 1, 1);
    EXPECT_TRUE(wait_for_args("overlay --at 1 1"));
    // The stale standby is not just passed over, it has to end as well.
    for (int i = 0; i < 100 && test::process_running(standby->pid); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(test::process_running(standby->pid));

    // The next standby comes after 1.5 s; it dies before the next drag.
    auto next = wait_for_starts(3, 6s);
    ASSERT_EQ(next.size(), 3u);
    std::optional<Start> fresh;
    // The list has no time order, so the new standby is found by its arguments and by not having
    // the first one's pid.
    for (const auto& s : next)
        if (s.args == "overlay --standby" && s.pid != standby->pid) fresh = s;
    ASSERT_TRUE(fresh);
    ::kill(fresh->pid, SIGKILL);
    // Lets the kill take effect before the drag arrives.
    std::this_thread::sleep_for(200ms);
    send(Kind::DragStarted, 2, 2);
    // A position handed to the dead standby would be lost; the start with --at shows that the loop
    // noticed and opened a wheel directly.
    EXPECT_TRUE(wait_for_args("overlay --at 2 2"));
}

}  // namespace
