// The user's idle time on an X server of the test's own, with input made by
// xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/idle/idle.hpp"
#include "tests/support/env.hpp"
#include "tests/support/process.hpp"
#include "tests/support/xvfb.hpp"

using namespace std::chrono_literals;

namespace {

TEST(UserIdle, NoDisplayNoIdleTime) {
    zk::test::EnvGuard env;
    // Removing the variable, rather than pointing it at a bad display, covers a session without X.
    // The result must be empty, not a time of zero.
    env.set("DISPLAY", std::nullopt);
    EXPECT_FALSE(zk::user_idle_time());
}

TEST(UserIdle, GrowsUntilInputComes) {
    if (!zk::test::find_program("Xvfb") || !zk::test::find_program("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is missing";
    pid_t xvfb = -1;
    const std::string display = zk::test::start_xvfb(xvfb);
    ASSERT_FALSE(display.empty());
    zk::test::EnvGuard env;
    env.set("DISPLAY", display);
    // The server gets no input during this sleep. Waiting 600 ms and asking for at least 500
    // leaves 100 ms of slack.
    std::this_thread::sleep_for(600ms);
    auto before = zk::user_idle_time();
    ASSERT_TRUE(before);
    EXPECT_GE(*before, 500ms);
    ASSERT_EQ(zk::test::run({"xdotool", "mousemove", "40", "50"}).code, 0);
    auto after = zk::user_idle_time();
    ASSERT_TRUE(after);
    EXPECT_LT(*after, *before);
    // The server is asked to stop and then waited for, so that it does not remain as a zombie
    // process.
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
}

}  // namespace
