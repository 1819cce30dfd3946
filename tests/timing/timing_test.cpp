/*
 * Checks the wording of timing lines and where they go: to the log file in both cases tried, and
 * to standard error when the variable is present. Each logging call runs in a forked child, so a
 * start instant fixed there does not reach the next one; the parent reads the child's output
 * through a pipe and the log from disk.
 */
#include "platform/timing/timing.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

// Runs `body` in a child process with a fresh start instant and gives what
// it wrote on standard error.
template <class F>
std::string child_stderr(F body) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        // The child leaves through _exit, so it runs neither the remaining tests nor the exit
        // handlers inherited from the parent.
        body();
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[256];
    // Reading comes before waitpid, as a child blocked on a full pipe would not exit. The end is
    // seen because the parent has closed its own write end.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return out;
}

TEST(Timing, Text) {
    using namespace std::chrono;
    EXPECT_EQ(timing_text(milliseconds(0), "first frame"), "+0 ms: first frame");
    // Cut down, not rounded: 1999 microseconds give 1 ms.
    EXPECT_EQ(timing_text(microseconds(1999), "x"), "+1 ms: x");
    EXPECT_EQ(timing_text(seconds(2) + nanoseconds(345'999'999), "standby shown"), "+2345 ms: standby shown");
}

TEST(Timing, LogAlwaysStandardErrorOnlyWhenAsked) {
    test::TempDir dir("timing");
    test::EnvGuard env;
    env.set("XDG_STATE_HOME", dir.path().string());
    const auto log = dir.path() / "zentaruko" / "zentaruko.log";

    env.set(TIMING_VARIABLE, std::nullopt);
    EXPECT_EQ(child_stderr([] { log_timing("renderer ready, building the app"); }), "");
    // Read before the second child adds its line.
    const std::string first = test::read_text(log);
    // The first line of a process measures from its own call.
    EXPECT_TRUE(std::regex_search(first, std::regex(R"(^\[\d+\.\d{3}\] \+0 ms: renderer ready, building the app\n$)")))
        << first;

    env.set(TIMING_VARIABLE, "");  // present, even empty
    const std::string err = child_stderr([] {
        // Fixed before the sleep, so the time must come to 30 ms or more; a slow machine only
        // raises it.
        fix_start_instant();
        ::usleep(30'000);
        log_timing("first frame");
    });
    std::smatch m;
    ASSERT_TRUE(std::regex_match(err, m, std::regex(R"(\+(\d+) ms: first frame\n)"))) << err;
    EXPECT_GE(std::stoi(m[1]), 30);
    EXPECT_NE(test::read_text(log).find("ms: first frame\n"), std::string::npos);
}

}  // namespace
}  // namespace zk
