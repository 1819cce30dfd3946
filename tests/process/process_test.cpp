/*
 * Starts shell scripts and system programs through zk::start_process and zk::run_capture, then
 * checks what the child received, what came back and how the run ended. Tests that need only the
 * finished result go through capture, which reports a failed start as a test failure. Those that
 * need the live process, to signal it, poll it or compare its pid, keep the object from
 * start_process. Time limits are bounds far shorter than the scripts' own sleeps, so a run that
 * merely waited for its script would fail.
 */
#include "platform/process/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zk::CaptureEnd;
using zk::CaptureOptions;
using zk::ProcessSpec;
using zk::StdioMode;

namespace {

ProcessSpec sh(std::string script) {
    ProcessSpec s;
    s.program = "/bin/sh";
    s.args = {"-c", std::move(script)};
    return s;
}

// A failed start is recorded with EXPECT, since ASSERT cannot return from a function with a
// result. The caller then gets a default CapturedRun and its own checks go on.
zk::CapturedRun capture(ProcessSpec launch, CaptureOptions opt = {}) {
    auto r = zk::run_capture(std::move(launch), opt);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text);
    return r ? *r : zk::CapturedRun{};
}

using ProcessFiles = zk::test::TempDirTest;
using zk::test::process_running;

}  // namespace

TEST(Process, PipesCarryInputOutputAndErrorSeparately) {
    // cat ends only at end of input, so the echo and the exit code also show that the input pipe
    // was closed after the last byte.
    auto launch = sh("cat; echo oops >&2; exit 3");
    launch.in = StdioMode::Pipe;
    CaptureOptions opt;
    // cat writes back while it is still being fed, so input and output have to be served together;
    // writing all of it first would block with both pipes full.
    opt.input = std::string(200000, 'x');  // more than a pipe buffer
    auto run = capture(launch, opt);
    EXPECT_EQ(run.end, CaptureEnd::Exited);
    EXPECT_EQ(run.status.code, 3);
    EXPECT_FALSE(run.status.success());
    EXPECT_EQ(run.out, opt.input);
    EXPECT_EQ(run.err, "oops\n");
}

TEST(Process, ErrorTailAndOutputLimit) {
    CaptureOptions opt;
    // The two limits cut at opposite ends: the last 4 bytes of 123456 are 3456, the first 3 of
    // abcdef are abc.
    opt.err_tail = 4;
    opt.out_limit = 3;
    auto run = capture(sh("printf abcdef; printf 123456 >&2"), opt);
    EXPECT_EQ(run.out, "abc");
    EXPECT_EQ(run.err, "3456");
}

TEST(Process, ArgumentsAreNeverReadByAShell) {
    ProcessSpec s;
    s.program = "/bin/echo";
    // A shell would change every one of these: expand the variable, split at the space, end the
    // command at the semicolon and run id.
    s.args = {"$HOME", "a b", ";", "`id`"};
    auto run = capture(s);
    EXPECT_EQ(run.out, "$HOME a b ; `id`\n");
}

TEST_F(ProcessFiles, WorkingFolderAndEnvironmentAdditions) {
    ::setenv("ZK_TEST_KEEP", "kept", 1);
    ::setenv("ZK_TEST_OVER", "old", 1);
    // The three variables cover an inherited value, one where the addition must win over the
    // inherited value, and one that exists only in env_add.
    auto launch = sh("pwd; echo $ZK_TEST_KEEP $ZK_TEST_OVER $ZK_TEST_NEW");
    launch.working_dir = dir;
    launch.env_add = {{"ZK_TEST_OVER", "new"}, {"ZK_TEST_NEW", "added"}};
    auto run = capture(launch);
    // canonical resolves symbolic links, so the comparison also holds when the temporary folder is
    // reached through one.
    EXPECT_EQ(run.out, fs::canonical(dir).string() + "\nkept new added\n");
}

TEST_F(ProcessFiles, StartFailuresCarryTheSystemError) {
    ProcessSpec missing;
    missing.program = dir / "absent";
    auto r = zk::start_process(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, std::errc::no_such_file_or_directory);

    ProcessSpec folder;
    // The folder exists, so the failure has to come from executing it, which the system answers
    // with EACCES rather than ENOENT.
    folder.program = dir;
    r = zk::start_process(folder);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, std::errc::permission_denied);

    ProcessSpec relative;
    relative.program = "bin/sh";
    EXPECT_FALSE(zk::start_process(relative));

    // The shell itself exists, so "no such file" can only mean the working folder.
    auto bad_cwd = sh("true");
    bad_cwd.working_dir = dir / "nope";
    r = zk::start_process(bad_cwd);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, std::errc::no_such_file_or_directory);
}

TEST_F(ProcessFiles, PathLookupSkipsEmptyAndRelativeEntries) {
    fs::path tool = zk::test::write_executable(dir / "bin" / "zk-tool", "#!/bin/sh\n");
    fs::path plain = zk::test::write_text(dir / "bin" / "zk-plain", "data");

    std::string bin = (dir / "bin").string();
    // Relative entries name the same folder through the current directory.
    fs::current_path(dir);
    EXPECT_FALSE(zk::find_in_path("zk-tool", ":bin:./bin"));
    // The unusable entries come first and must be passed over without ending the search.
    EXPECT_EQ(zk::find_in_path("zk-tool", "::bin:" + bin), tool);
    EXPECT_EQ(zk::find_in_path("zk-tool", bin + "/"), tool);
    // zk-plain does exist in this folder, so an empty result shows that a matching name is not
    // enough.
    EXPECT_FALSE(zk::find_in_path("zk-plain", bin));
    EXPECT_FALSE(zk::find_in_path("bin/zk-tool", "/"));
    fs::current_path("/");
}

TEST(Process, OnlyStandardDescriptorsReachTheChild) {
    // An inheritable descriptor of the parent must still not reach the child.
    int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    ProcessSpec s;
    s.program = "/bin/ls";
    // /proc/self is resolved by ls, so this lists the child's descriptors and not those of the
    // test.
    s.args = {"/proc/self/fd"};
    auto run = capture(s);
    ::close(leaky);
    // 3 is the folder that ls itself opens to list.
    EXPECT_EQ(run.out, "0\n1\n2\n3\n");
}

TEST(Process, NullStreamsAndOwnGroup) {
    // The script prints its process group, then its own pid. With nothing to read, read fails at
    // once and eof is printed; an inherited terminal would make it wait.
    ProcessSpec s = sh("ps -o pgid= -p $$ | tr -d ' '; echo \"$$\"; read x || echo eof");
    auto run = capture(s);
    auto nl = run.out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    auto nl2 = run.out.find('\n', nl + 1);
    // Equal group and pid mean that the shell leads a group, and the next check that it is not the
    // test's group.
    EXPECT_EQ(run.out.substr(0, nl), run.out.substr(nl + 1, nl2 - nl - 1));
    EXPECT_NE(run.out.substr(0, nl), std::to_string(::getpgrp()));
    EXPECT_NE(run.out.find("eof"), std::string::npos);
}

TEST(Process, GroupKillEndsGrandchildren) {
    // wait keeps the shell alive beside its background sleep, so the group has two members when it
    // is killed.
    auto started = zk::start_process(sh("sleep 100 & echo $!; wait"));
    ASSERT_TRUE(started) << started.error().text;
    // Read only up to the newline: the sleep holds the pipe open too, so reading to the end would
    // last as long as it does.
    std::string line;
    char c;
    while (::read(started->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line += c;
    pid_t grandchild = std::stoi(line);
    ASSERT_TRUE(process_running(grandchild));
    started->kill_group();
    auto st = started->wait();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->signal, SIGKILL);
    // The grandchild is not a child of this process and cannot be waited for here, so its end is
    // polled.
    EXPECT_TRUE(zk::test::eventually([&] { return !process_running(grandchild); }, 2s, 10ms));
}

TEST(Process, ChildDiesWithItsParent) {
    // Adopt orphans so the grandchild can be reaped here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t middle = ::fork();
    ASSERT_GE(middle, 0);
    // The middle process is the parent that will die. It passes on the pid of its sleep, or -1 if
    // the start failed, and then pauses until it is killed.
    if (middle == 0) {
        ::close(fds[0]);
        ProcessSpec s;
        s.program = "/bin/sleep";
        s.args = {"100"};
        auto child = zk::start_process(s);
        pid_t pid = child ? child->pid() : -1;
        (void)!::write(fds[1], &pid, sizeof pid);
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t sleeper = -1;
    // With the write end closed here, a middle process that dies early gives a short read instead
    // of a hang.
    ASSERT_EQ(::read(fds[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
    ::close(fds[0]);
    ASSERT_GT(sleeper, 0);
    ::kill(middle, SIGKILL);
    int raw = 0;
    ASSERT_EQ(::waitpid(middle, &raw, 0), middle);
    int sraw = 0;
    // This works only because the sleep was handed to this process as subreaper. Had it outlived
    // its parent, it would end normally after 100 s and the signal checks would fail.
    ASSERT_EQ(::waitpid(sleeper, &sraw, 0), sleeper);
    EXPECT_TRUE(WIFSIGNALED(sraw));
    EXPECT_EQ(WTERMSIG(sraw), SIGKILL);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(Process, TimeoutAndCancelKillTheRun) {
    CaptureOptions opt;
    opt.timeout = 100ms;
    auto begin = std::chrono::steady_clock::now();
    auto run = capture(sh("sleep 30"), opt);
    EXPECT_EQ(run.end, CaptureEnd::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);

    std::atomic<bool> cancel{false};
    CaptureOptions copt;
    copt.cancel = &cancel;
    // capture blocks, so the flag has to be set from another thread. The flag is declared before
    // the run and the thread joined after it, so both outlast its use.
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        cancel = true;
    });
    run = capture(sh("sleep 30"), copt);
    setter.join();
    EXPECT_EQ(run.end, CaptureEnd::Cancelled);
}

TEST(Process, OutputLimitCanEndTheRun) {
    // An endless writer: dropping the rest would never end.
    CaptureOptions opt;
    opt.out_limit = 100000;
    opt.stop_at_out_limit = true;
    // A fallback only: should the limit fail to stop the run, it ends as TimedOut and the test
    // fails rather than hangs.
    opt.timeout = 60s;
    auto run = capture(sh("yes"), opt);
    EXPECT_EQ(run.end, CaptureEnd::OutputLimit);
    EXPECT_EQ(run.out.size(), 100000u);

    // Exactly the limit is not past it.
    opt.out_limit = 6;
    // Three times y and a newline make 6 bytes. stop_at_out_limit is still set, yet nothing comes
    // after the sixth byte, so the run ends by itself.
    run = capture(sh("printf 'y\\ny\\ny\\n'"), opt);
    EXPECT_EQ(run.end, CaptureEnd::Exited);
    EXPECT_EQ(run.out, "y\ny\ny\n");
}

TEST(Process, LinesArriveAsTheyComeAndTheTailIsKept) {
    std::vector<std::string> lines;
    CaptureOptions opt;
    // The limit applies to the kept output, not to the lines: the callback gets all four, without
    // CR or LF and including the empty one, while out keeps the last 5 bytes, a newline and
    // "last".
    opt.out_limit = 5;
    opt.out_keep_tail = true;
    opt.on_out_line = [&](std::string_view line) { lines.emplace_back(line); };
    auto run = capture(sh("printf 'one\\r\\n\\ntwo\\nlast'"), opt);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "two", "last"}));
    EXPECT_EQ(run.out, "\nlast");
}

TEST(Process, KillOnExitEndsWhatTheChildLeftHoldingThePipes) {
    CaptureOptions opt;
    opt.kill_group_on_exit = true;
    opt.timeout = 20s;
    const auto begin = std::chrono::steady_clock::now();
    // The background sleep inherits the output pipe, so the pipe would stay open for 30 s after
    // the shell has exited with 4.
    auto run = capture(sh("sleep 30 & echo started; exit 4"), opt);
    EXPECT_EQ(run.end, CaptureEnd::Exited);
    EXPECT_EQ(run.status.code, 4);
    EXPECT_EQ(run.out, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);

    // Without it the pipes stay open until the limit ends the run.
    CaptureOptions plain;
    plain.timeout = 300ms;
    EXPECT_EQ(capture(sh("sleep 30 & exit 0"), plain).end, CaptureEnd::TimedOut);
}

TEST(Process, WaitForAndTryWait) {
    auto started = zk::start_process(sh("sleep 0.2"));
    ASSERT_TRUE(started);
    // The result has two layers: the outer one tells whether the query worked, the inner one is
    // empty while the child still runs.
    auto first = started->try_wait();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->has_value());
    auto later = started->wait_for(5s);
    ASSERT_TRUE(later);
    ASSERT_TRUE(later->has_value());
    EXPECT_TRUE((*later)->success());
    EXPECT_FALSE(started->running());
}

TEST(Process, ChildHookSeesEveryStartAndIsInstalledOnce) {
    // Static, because the hook stays installed after this test and must not refer to a dead local.
    static std::atomic<pid_t> seen{0};
    ASSERT_TRUE(zk::set_child_hook([](pid_t pid) { seen = pid; }));
    EXPECT_FALSE(zk::set_child_hook([](pid_t) {}));
    auto started = zk::start_process(sh("true"));
    ASSERT_TRUE(started);
    // The value is there as soon as start_process returns, and it also shows that the refused
    // second hook did not replace the first.
    EXPECT_EQ(seen.load(), started->pid());
}
