// Gathering the file manager's selection: real processes started at once,
// meeting in selection.txt under the "selection" lock, in a temporary HOME;
// and the reading of the taken-over file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "desktop/selection/selection.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zk;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        out.push_back(text.substr(start, nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

TEST(SelectionList, ReadsStampedLinesOnce) {
    const std::int64_t t = 1'700'000'000'000;
    const std::string text = fmt::format("{0}\t/a/x.png\r\n{0}\t/a/y.png\n\n{0}\t/a//x.png\n{1}\t/old.png\n"
                                         "/unstamped.png\n{0}\t\n12x\t/bad.png\n{0}x\t/stamp-junk.png\n{0}\t/a/z b\tc.png",
                                         t, t - 6000);
    auto list = selection_list(text, t - 5000, t);
    std::vector<std::string> got;
    for (const auto& p : list) got.push_back(p.string());
    EXPECT_EQ(got, (std::vector<std::string>{"/a/x.png", "/a/y.png", "/a/z b\tc.png"}));
}

TEST(SelectionList, LinesRoundTrip) {
    const std::vector<fs::path> files = {"/a/1.txt", "/b/ü 2.txt"};
    EXPECT_EQ(selection_list(selection_lines(files, 42), 42, 42), files);
    EXPECT_TRUE(selection_list(selection_lines(files, 41), 42, 50).empty());
    // A line stamped after the take-over was planted there.
    EXPECT_TRUE(selection_list(selection_lines(files, 43), 0, 42).empty());
}

// Every byte of a name comes back: line ends, tabs, the escape sign and
// bytes that are no UTF-8, and no name splits into another existing one.
TEST(SelectionList, NamesKeepEveryByte) {
    const std::vector<fs::path> files = {"/a/x\n/etc/passwd", "/a/cr\r.png", "/a/\xff\xfe latin.png",
                                         "/a/100%41.txt", "/a/tab\there", "/a/back\\slash", "/a/\x01\x7f.bin"};
    const std::string lines = selection_lines(files, 7);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), static_cast<long>(files.size()));
    EXPECT_EQ(selection_list(lines, 0, 7), files);
}

// Thirty thousand files, many of them twice, are listed once each in order.
TEST(SelectionList, ThirtyThousandFiles) {
    std::vector<fs::path> files;
    for (int i = 0; i < 30000; ++i) files.emplace_back(fmt::format("/photos/2024/IMG_{:05}.jpg", i));
    std::string text = selection_lines(files, 9);
    std::vector<fs::path> again(files.begin(), files.begin() + 10000);
    text += selection_lines(again, 9);
    EXPECT_EQ(selection_list(text, 0, 9), files);
}

// Any bytes read as a taken-over file give paths without crashing, none
// empty and none twice.
TEST(SelectionList, MutatedFiles) {
    std::mt19937 rng(105);
    const std::vector<std::string> tokens = {"\t", "\n", "\r\n", "0\t", "-", "99999999999999999999\t", "/x",
                                             "%", "%0", "%00", "%0A", "%ff"};
    const std::string seed = "1700000000000\t/a/x.png\n1700000000001\t/b c/y.png\r\n";
    for (int round = 0; round < 20000; ++round) {
        const std::string text = test::mutate(seed, rng, tokens);
        auto list = selection_list(text, 1'700'000'000'000, 1'700'000'000'001);
        std::set<fs::path> seen;
        for (const auto& p : list) {
            EXPECT_FALSE(p.empty());
            EXPECT_TRUE(seen.insert(p).second);
        }
    }
}

class Gathering : public test::TempDirTest {
protected:
    fs::path state() const { return dir / "state" / "zentaruko"; }
    std::vector<std::string> env() const {
        return test::environment_with({{"HOME", dir.string()}, {"XDG_STATE_HOME", (dir / "state").string()}});
    }
    // Starts one process of the selection; its answer goes to out-N.txt.
    pid_t start(int n, const std::string& file, std::vector<std::string> environment = {}) {
        test::StartOptions opt;
        opt.out = dir / fmt::format("out-{}.txt", n);
        opt.env = environment.empty() ? env() : std::move(environment);
        return test::start_program({ZK_GATHER_PROBE, file}, opt);
    }
    std::vector<std::string> answer(int n) { return lines_of(test::read_text(dir / fmt::format("out-{}.txt", n))); }
    int finish(pid_t pid) { return test::wait_or_kill(pid, std::chrono::steady_clock::now() + 20s); }

    // Holds the "selection" lock as a gatherer of another burst would.
    int hold_lock() {
        fs::create_directories(state());
        int fd = ::open((state() / "selection.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    }
    // Appends LINES as another process of the selection does, under the file's lock.
    void append(const std::string& lines) {
        const int fd = ::open((state() / "selection.txt").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        ::close(fd);
    }
    // True once PID waits for a file lock, as /proc/locks shows its waiters.
    static bool waits_for_a_lock(pid_t pid) {
        const std::string who = fmt::format(" {} ", pid);
        for (int i = 0; i < 1000; ++i) {
            for (const std::string& line : lines_of(test::read_text("/proc/locks")))
                if (line.find("-> FLOCK") != std::string::npos && line.find(who) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bool wait_for_line(const std::string& file) {
        for (int i = 0; i < 400; ++i) {
            if (test::read_text(state() / "selection.txt").find(file) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

TEST_F(Gathering, FiveAtOnceMakeOneWheelASixthLaterItsOwn) {
    std::vector<pid_t> pids;
    for (int i = 0; i < 5; ++i) pids.push_back(start(i, fmt::format("/photos/{}.jpg", i)));
    for (pid_t p : pids) EXPECT_EQ(finish(p), 0);
    int wheels = 0;
    for (int i = 0; i < 5; ++i) {
        auto a = answer(i);
        if (a == std::vector<std::string>{"none"}) continue;
        ++wheels;
        EXPECT_EQ(std::set<std::string>(a.begin(), a.end()),
                  (std::set<std::string>{"/photos/0.jpg", "/photos/1.jpg", "/photos/2.jpg", "/photos/3.jpg",
                                         "/photos/4.jpg"}));
        EXPECT_EQ(a.size(), 5u);
    }
    EXPECT_EQ(wheels, 1);
    // Neither the file nor its taken-over copy stays behind.
    for (const auto& name : test::folder_names(state())) EXPECT_FALSE(name.ends_with(".txt")) << name;

    std::this_thread::sleep_for(3s);
    pid_t sixth = start(5, "/photos/5.jpg");
    EXPECT_EQ(finish(sixth), 0);
    EXPECT_EQ(answer(5), (std::vector<std::string>{"/photos/5.jpg"}));
}

TEST_F(Gathering, SameFileTwiceInOneBurstShowsOnce) {
    pid_t a = start(0, "/same.png");
    pid_t b = start(1, "/same.png");
    EXPECT_EQ(finish(a), 0);
    EXPECT_EQ(finish(b), 0);
    auto first = answer(0), second = answer(1);
    auto shown = first == std::vector<std::string>{"none"} ? second : first;
    EXPECT_EQ(shown, (std::vector<std::string>{"/same.png"}));
}

TEST_F(Gathering, WithoutAStateFolderEachShowsItsOwn) {
    auto environment = test::environment_with({{"HOME", ""}, {"XDG_STATE_HOME", ""}});
    pid_t a = start(0, "/a.png", environment);
    pid_t b = start(1, "/b.png", environment);
    EXPECT_EQ(finish(a), 0);
    EXPECT_EQ(finish(b), 0);
    EXPECT_EQ(answer(0), (std::vector<std::string>{"/a.png"}));
    EXPECT_EQ(answer(1), (std::vector<std::string>{"/b.png"}));
}

// A late process of an earlier selection arrives after its gatherer took
// the file: it shows its file itself, and the next selection gets only its own.
TEST_F(Gathering, LateLineNeverJoinsTheNextSelection) {
    const int lock = hold_lock();
    pid_t late = start(0, "/earlier/late.png");
    ASSERT_TRUE(wait_for_line("/earlier/late.png"));
    std::this_thread::sleep_for(200ms);
    ::close(lock);  // that gatherer is done and never read the line
    EXPECT_EQ(finish(late), 0);
    EXPECT_EQ(answer(0), (std::vector<std::string>{"/earlier/late.png"}));

    pid_t next = start(1, "/next/b.png");
    EXPECT_EQ(finish(next), 0);
    EXPECT_EQ(answer(1), (std::vector<std::string>{"/next/b.png"}));
}

// A process whose line the gatherer takes over ends quietly.
TEST_F(Gathering, TakenLineEndsTheWaitingProcess) {
    const int lock = hold_lock();
    pid_t p = start(0, "/mine.png");
    ASSERT_TRUE(wait_for_line("/mine.png"));
    fs::rename(state() / "selection.txt", state() / "taken.txt");
    EXPECT_EQ(finish(p), 0);
    ::close(lock);
    EXPECT_EQ(answer(0), (std::vector<std::string>{"none"}));
}

// Lines a crashed process left behind are stale for the next selection.
TEST_F(Gathering, StaleLinesAreLeftOut) {
    fs::create_directories(state());
    test::write_text(state() / "selection.txt", fmt::format("{}\t/crashed/old.png\n", now_ms() - 60'000));
    pid_t p = start(0, "/new.png");
    EXPECT_EQ(finish(p), 0);
    EXPECT_EQ(answer(0), (std::vector<std::string>{"/new.png"}));
}

// A pipe, a link or an oversized file planted as selection.txt neither
// hangs the process nor feeds it: each shows its own file.
TEST_F(Gathering, PlantedSelectionFilesAreRefused) {
    fs::create_directories(state());
    const fs::path file = state() / "selection.txt";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    pid_t p = start(0, "/fifo.png");
    EXPECT_EQ(finish(p), 0);
    EXPECT_EQ(answer(0), (std::vector<std::string>{"/fifo.png"}));
    fs::remove(file);

    // A pipe with a reader behind it would take the line: it gets nothing.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    p = start(3, "/read-pipe.png");
    EXPECT_EQ(finish(p), 0);
    EXPECT_EQ(answer(3), (std::vector<std::string>{"/read-pipe.png"}));
    char buf[64];
    EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "the pipe's reader got a line";
    ::close(reader);
    fs::remove(file);

    fs::create_symlink("/dev/zero", file);
    p = start(1, "/link.png");
    EXPECT_EQ(finish(p), 0);
    EXPECT_EQ(answer(1), (std::vector<std::string>{"/link.png"}));
    fs::remove(file);

    // Past the limit: refused whole, so only the own file shows.
    {
        const std::string line = fmt::format("{}\t/planted/{}.png\n", now_ms(), std::string(200, 'x'));
        std::string big;
        while (big.size() <= SELECTION_MAX_BYTES) big += line;
        test::write_text(file, big);
    }
    p = start(2, "/big.png");
    EXPECT_EQ(finish(p), 0);
    EXPECT_EQ(answer(2), (std::vector<std::string>{"/big.png"}));
}

// A line planted with a stamp in the future does not join the selection.
TEST_F(Gathering, FutureStampsAreLeftOut) {
    fs::create_directories(state());
    test::write_text(state() / "selection.txt", fmt::format("{}\t/planted/future.png\n", now_ms() + 3'600'000));
    pid_t p = start(0, "/real.png");
    EXPECT_EQ(finish(p), 0);
    EXPECT_EQ(answer(0), (std::vector<std::string>{"/real.png"}));
}

// A file of exactly the size limit is a selection still.
TEST_F(Gathering, AFileOfExactlyTheLimitIsRead) {
    fs::create_directories(state());
    // The process adds a line as long as this one.
    const std::size_t own = selection_lines({"/exact.png"}, now_ms()).size();
    std::string planted = selection_lines({"/planted/fresh.png"}, now_ms());
    // Filled up with long stale lines, the last one cut to the exact size.
    const std::string stale = "1\t/" + std::string(4093, 'x') + "\n";
    while (planted.size() + own + stale.size() <= SELECTION_MAX_BYTES) planted += stale;
    const std::size_t rest = SELECTION_MAX_BYTES - own - planted.size();
    planted += rest < 3 ? std::string(rest, '\n') : "1\t" + std::string(rest - 3, 'y') + "\n";
    test::write_text(state() / "selection.txt", planted);
    pid_t p = start(0, "/exact.png");
    EXPECT_EQ(finish(p), 0);
    EXPECT_EQ(answer(0), (std::vector<std::string>{"/planted/fresh.png", "/exact.png"}));
}

// A process waiting for the file's lock while a gatherer takes the file over
// writes into the next file and shows its line itself; the taken file never
// gets it.
TEST_F(Gathering, ALineWaitingWhileItsFileIsTakenGoesIntoTheNext) {
    fs::create_directories(state());
    const fs::path file = state() / "selection.txt";
    test::write_text(file, "");
    const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    pid_t p = start(0, "/late.png");
    ASSERT_TRUE(waits_for_a_lock(p));
    fs::rename(file, state() / "taken.txt");
    ::close(held);
    EXPECT_EQ(finish(p), 0);
    EXPECT_EQ(answer(0), (std::vector<std::string>{"/late.png"}));
    EXPECT_EQ(test::read_text(state() / "taken.txt").find("/late.png"), std::string::npos);
}

// Lines that keep coming hold the take-over back while the file grows, but
// no longer than the cap: what comes after it is left for the next wheel.
TEST_F(Gathering, StragglersJoinUntilTheCap) {
    pid_t p = start(0, "/first.png");
    ASSERT_TRUE(wait_for_line("/first.png"));
    const auto begun = std::chrono::steady_clock::now();
    std::vector<std::string> early, late;
    for (int i = 0;; ++i) {
        const auto at = std::chrono::steady_clock::now() - begun;
        if (at > 3500ms) break;
        const std::string name = fmt::format("/straggler/{}.png", i);
        append(selection_lines({name}, now_ms()));
        if (at < 700ms) early.push_back(name);
        if (at > 3000ms) late.push_back(name);
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(finish(p), 0);
    const auto shown = answer(0);
    const std::set<std::string> got(shown.begin(), shown.end());
    EXPECT_TRUE(got.contains("/first.png"));
    for (const auto& name : early) EXPECT_TRUE(got.contains(name)) << name;
    for (const auto& name : late) EXPECT_FALSE(got.contains(name)) << name;
}

}  // namespace
