/*
 * Checks where the state and settings folders are found and how the lock files in them tell
 * running instances apart. Each test works in a temporary home with its own environment, so
 * changing a variable moves the folders the locks use. Locks held by another process are tested
 * with a forked child that takes the lock, reports over a pipe and is then killed, which shows
 * that the kernel frees a lock without any clean-up. The busy locks, named after the process, are
 * shared by their holders within it and also mark it as busy for others.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "platform/folders.hpp"
#include "platform/io.hpp"
#include "platform/locks.hpp"
#include "test_env.hpp"

// POSIX leaves this declaration to the program; `posix_spawn` below passes it on.
extern char** environ;

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

// Empty on purpose: they only give the tests two suite names over the same set-up.
class Folders : public TempHome {};
class Locks : public TempHome {};

TEST_F(Folders, XdgRulesAndFallbacks) {
    EXPECT_EQ(state_folder_or_none(), root / "state" / "zentaruko");
    EXPECT_EQ(config_folder(), root / "config" / "zentaruko");
    EXPECT_EQ(settings_path(), root / "config" / "zentaruko" / "settings.toml");

    // Set but empty counts as unset, and so does a relative value.
    env.set("XDG_STATE_HOME", "");
    env.set("XDG_CONFIG_HOME", "relative/dir");
    EXPECT_EQ(state_folder_or_none(), root / "home" / ".local/state" / "zentaruko");
    EXPECT_EQ(config_folder(), root / "home" / ".config" / "zentaruko");

    // Without a home or XDG folders there is no lasting place: the `_or_none` form and the
    // settings path give nothing, while `state_folder` falls back to a temporary folder carrying
    // the user's id.
    env.set("HOME", "");
    env.set("XDG_STATE_HOME", std::nullopt);
    env.set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(state_folder_or_none(), std::nullopt);
    EXPECT_EQ(config_folder(), std::nullopt);
    EXPECT_EQ(settings_path(), std::nullopt);
    const fs::path fallback = root / "tmp" / ("zentaruko-" + std::to_string(::geteuid()));
    EXPECT_EQ(state_folder(), fallback);
    EXPECT_NE(state_folder(), state_folder_or_none());
    EXPECT_FALSE(fs::exists(fallback)) << "finding the folder must not create it";
}

TEST_F(Folders, TemporaryFallbackIsPrivate) {
    env.set("HOME", std::nullopt);
    env.set("XDG_STATE_HOME", std::nullopt);
    const fs::path fallback = root / "tmp" / ("zentaruko-" + std::to_string(::geteuid()));

    auto made = prepare_state_folder();
    ASSERT_TRUE(made) << made.error().text;
    EXPECT_EQ(*made, fallback);
    struct stat st {};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    // A shared temporary folder is open to other users, so the fallback must admit its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(fallback.c_str(), 0777);
    ASSERT_TRUE(prepare_state_folder());
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a widened folder is narrowed again";

    // A folder planted by another user is refused, never used.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
    // Only root may give a folder away, hence the skip above for other users.
    ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
    auto refused = prepare_state_folder();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text.find("another user"), std::string::npos);
    // The refusal reaches the lock as an error, not as busy, which would wrongly suggest a running
    // instance.
    EXPECT_TRUE(take_instance_lock("daemon").state() == InstanceLock::State::Error);
}

// Runs `body` in a forked child that signals readiness over a pipe and then
// waits to be killed.
pid_t run_holder(const std::function<void(int ready_fd)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        body(fds[1]);
        // The child must never return into the test runner, or it would go on to run the remaining
        // tests a second time.
        for (;;) ::pause();
    }
    ::close(fds[1]);
    // Blocks until the child writes or dies. The parent has to close its own write end first, or a
    // child that died silently would never give an end of file.
    char buf[64];
    (void)::read(fds[0], buf, sizeof buf);  // the child's message, or EOF
    ::close(fds[0]);
    return pid;
}

// `pid` must be positive, since `kill` with -1 signals every process it may reach. The wait
// matters too: once the child is reaped its descriptors are closed, so its lock is already free
// when this returns.
void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

TEST_F(Locks, HeldByAnotherProcessUntilItIsKilled) {
    InstanceLock* keep = nullptr;
    const pid_t holder = run_holder([&](int ready) {
        // Never deleted, so no destructor can release the lock before the kill. The assignment
        // happens in the child's memory; the parent's `keep` stays null.
        keep = new InstanceLock(take_instance_lock("settings"));
        const char ok = keep->acquired() ? 'y' : 'n';
        (void)::write(ready, &ok, 1);
    });
    ASSERT_GT(holder, 0);
    EXPECT_TRUE(take_instance_lock("settings").busy());
    EXPECT_TRUE(lock_file_held(state() / "settings.lock"));
    EXPECT_TRUE(any_instance_busy());

    kill_and_reap(holder);  // a crash: no clean-up of any kind
    EXPECT_FALSE(lock_file_held(state() / "settings.lock"));
    EXPECT_TRUE(take_instance_lock("settings").acquired());
}

TEST_F(Locks, ChildStartedAfterTheTakeDoesNotHoldIt) {
    // A second pipe brings back the id of the grandchild, which the parent could not learn
    // otherwise.
    int child_pid_pipe[2];
    ASSERT_EQ(::pipe(child_pid_pipe), 0);
    const pid_t parent = run_holder([&](int ready) {
        ::close(child_pid_pipe[0]);
        InstanceLock* keep = new InstanceLock(take_instance_lock("daemon"));
        (void)keep;
        pid_t sleeper = 0;
        char arg0[] = "sleep", arg1[] = "30";
        char* argv[] = {arg0, arg1, nullptr};
        ::posix_spawn(&sleeper, "/bin/sleep", nullptr, nullptr, argv, environ);
        (void)::write(child_pid_pipe[1], &sleeper, sizeof sleeper);
        (void)::write(ready, "y", 1);
    });
    ::close(child_pid_pipe[1]);
    pid_t sleeper = 0;
    // The short read check also catches a holder that failed before it could start the program.
    ASSERT_EQ(::read(child_pid_pipe[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
    ::close(child_pid_pipe[0]);
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(take_instance_lock("daemon").busy());

    kill_and_reap(parent);
    // Signal 0 sends nothing and only asks whether the process exists. It must still be alive
    // here, or the free lock below would not prove that it had not inherited the lock.
    ASSERT_EQ(::kill(sleeper, 0), 0) << "the started program outlives its parent";
    EXPECT_TRUE(take_instance_lock("daemon").acquired());
    ::kill(sleeper, SIGKILL);
}

TEST_F(Locks, SecondTakeInProcessIsBusyAndReleaseFreesIt) {
    InstanceLock first = take_instance_lock("overlay");
    ASSERT_TRUE(first.acquired()) << first.error().text;
    // Classic `fcntl` record locks would let the same process take the lock again, so this pins a
    // lock that also excludes its own process.
    EXPECT_TRUE(take_instance_lock("overlay").busy());
    first.release();
    EXPECT_TRUE(take_instance_lock("overlay").acquired());
}

TEST_F(Locks, ExistingContentIsKeptAndTestingCreatesNothing) {
    fs::create_directories(state());
    test::write_text(state() / "selection.lock", "keep me");
    // The guard is a temporary, released at the end of this statement; the take must open the file
    // without emptying it.
    ASSERT_TRUE(take_instance_lock("selection").acquired());
    EXPECT_EQ(test::read_text(state() / "selection.lock"), "keep me");

    EXPECT_FALSE(lock_file_held(state() / "missing.lock"));
    EXPECT_FALSE(fs::exists(state() / "missing.lock"));
}

TEST_F(Locks, BusyLockLifecycle) {
    BusyLock lock = take_busy_lock();
    ASSERT_TRUE(lock.held());
    // The process id in the name gives each process a busy file of its own.
    const fs::path file = state() / ("wheel-busy-" + std::to_string(::getpid()) + ".lock");
    EXPECT_EQ(lock.name(), "wheel-busy-" + std::to_string(::getpid()));
    EXPECT_TRUE(lock_file_held(file));
    EXPECT_TRUE(any_instance_busy());
    release_instance_lock(lock);
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(any_instance_busy());

    // A state folder that cannot be made gives a guard that is not held.
    test::write_text(root / "blocked" / "file", "x");
    // The state home now points at a regular file, under which no folder can be created.
    env.set("XDG_STATE_HOME", (root / "blocked" / "file").string());
    BusyLock none = take_busy_lock();
    EXPECT_FALSE(none.held());
    release_instance_lock(none);
}

TEST_F(Locks, OverlappingHoldersShareTheLockUntilTheLastLetsGo) {
    const fs::path file = state() / ("wheel-busy-" + std::to_string(::getpid()) + ".lock");
    // Held in an optional so that `reset` can end the first hold while the second lives on.
    auto first = std::make_optional(take_busy_lock());
    {
        BusyLock second = take_busy_lock();
        ASSERT_TRUE(first->held() && second.held());
        first.reset();  // the first call ends while the second still works
        EXPECT_TRUE(lock_file_held(file));
        // Moving hands the hold over without adding one, so the single `release` of `moved` below
        // is the last and removes the file.
        BusyLock moved = std::move(second);
        EXPECT_FALSE(second.held());
        second.release();  // a moved-from guard lets go of nothing
        EXPECT_TRUE(lock_file_held(file));
        moved.release();
        moved.release();  // once only
        EXPECT_FALSE(fs::exists(file));
        // Taken after the file is gone, this must create and lock it anew; the end of the block
        // then releases it.
        BusyLock third = take_busy_lock();
        EXPECT_TRUE(third.held());
        EXPECT_TRUE(lock_file_held(file));
    }
    EXPECT_FALSE(fs::exists(file)) << "the destructor lets go";
}

TEST_F(Locks, WhichNamesCountAsBusy) {
    // These two may run for a long time without counting as busy, unlike the `settings` lock
    // tested above.
    InstanceLock daemon = take_instance_lock("daemon");
    InstanceLock selection = take_instance_lock("selection");
    ASSERT_TRUE(daemon.acquired() && selection.acquired());
    EXPECT_FALSE(any_instance_busy());
    {
        InstanceLock bare = take_instance_lock("wheel-busy-");  // "wheel-busy-.lock" counts by name
        ASSERT_TRUE(bare.acquired());
        EXPECT_TRUE(any_instance_busy());
    }
    EXPECT_FALSE(any_instance_busy());
}

}  // namespace
}  // namespace zk
