#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "platform/io.hpp"
#include "platform/process/process.hpp"
#include "platform/shell/shell.hpp"
#include "tests/support/env.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The test program doubles as the helper processes some tests need; the
// role comes in through the environment and runs before GoogleTest.
[[maybe_unused]] const bool kRoleRan = [] {
    const char* role = std::getenv("ZK_SHELL_TEST_ROLE");
    if (!role) return false;
    if (std::string_view(role) == "parent") {
        zk::ProcessSpec launch;
        launch.program = "/bin/sleep";
        launch.args = {"60"};
        auto child = zk::start_process(launch);
        if (!child) _exit(2);
        std::printf("%d\n", child->pid());
        std::fflush(stdout);
        pause();
        _exit(0);
    }
    if (std::string_view(role) == "quit-waiter") {
        std::promise<void> woken;
        auto watcher = zk::watch_quit_event([&] { woken.set_value(); });
        if (!watcher) _exit(2);
        std::printf("ready\n");
        std::fflush(stdout);
        _exit(woken.get_future().wait_for(10s) == std::future_status::ready ? 0 : 3);
    }
    _exit(4);
}();

std::string read_line(zk::UniqueFd& fd) {
    std::string line;
    char c;
    while (read(fd.get(), &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// This test program again, in one of the roles above.
auto start_role(const char* role) {
    zk::ProcessSpec launch;
    launch.program = fs::read_symlink("/proc/self/exe");
    launch.env_add = {{"ZK_SHELL_TEST_ROLE", role}};
    launch.err = zk::StdioMode::Inherit;
    return zk::start_process(launch);
}

using zk::test::eventually;
using zk::test::process_running;
using zk::test::read_text;

class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "bin");
        fs::permissions(dir_, fs::perms::all);
    }
    // A fake program in a folder of our own, put first on PATH; it writes
    // its working folder, user id and arguments into OUT.
    fs::path fake(const std::string& name, const fs::path& out) {
        fs::path p = zk::test::write_executable(
            dir_ / "bin" / name, "#!/bin/sh\n{ pwd; id -u; for a in \"$@\"; do echo \"$a\"; done; } > '" +
                                     out.string() + ".tmp'\nmv '" + out.string() + ".tmp' '" + out.string() + "'\n");
        const char* path = std::getenv("PATH");
        env_.set("PATH", (dir_ / "bin").string() + ":" + (path ? path : ""));
        return p;
    }
    zk::test::TempDir temp_{"shell"};
    zk::test::EnvGuard env_;
    const fs::path dir_ = temp_.path();
};

TEST_F(Shell, ChildDiesWhenItsParentIsKilled) {
    auto parent = start_role("parent");
    ASSERT_TRUE(parent);
    pid_t child = std::stoi(read_line(parent->stdout_pipe()));
    ASSERT_GT(child, 0);
    EXPECT_TRUE(process_running(child));
    kill(parent->pid(), SIGKILL);
    ASSERT_TRUE(parent->wait());
    EXPECT_TRUE(eventually([&] { return !process_running(child); }));
}

TEST_F(Shell, QuitFifoWakesTheWaitingProcess) {
    env_.set("XDG_RUNTIME_DIR", dir_.string());
    // Nobody listens yet: harmless.
    EXPECT_TRUE(zk::set_quit_event());

    auto waiter = start_role("quit-waiter");
    ASSERT_TRUE(waiter);
    ASSERT_EQ(read_line(waiter->stdout_pipe()), "ready");
    struct stat st{};
    ASSERT_EQ(stat((dir_ / "zentaruko").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(zk::set_quit_event());
    EXPECT_TRUE(zk::set_quit_event());
    auto status = waiter->wait_for(5s);
    ASSERT_TRUE(status && *status);
    EXPECT_EQ((*status)->code, 0);
    EXPECT_TRUE(zk::set_quit_event());  // the FIFO stays, no one reads it
}

TEST_F(Shell, QuitWatcherInProcessAndDroppedWatcher) {
    env_.set("XDG_RUNTIME_DIR", dir_.string());
    std::atomic<int> calls{0};
    {
        auto watcher = zk::watch_quit_event([&] { ++calls; });
        ASSERT_TRUE(watcher);
        ASSERT_TRUE(zk::set_quit_event());
        EXPECT_TRUE(eventually([&] { return calls == 1; }));
    }
    { auto idle = zk::watch_quit_event([&] { ++calls; }); }  // stops without a signal
    EXPECT_EQ(calls, 1);
}

TEST_F(Shell, ProcessesOfAnInstallationFolder) {
    fs::create_directories(dir_ / "inst");
    fs::create_directories(dir_ / "inst-old");
    fs::copy_file("/bin/sleep", dir_ / "inst" / "zentaruko");
    fs::copy_file("/bin/sleep", dir_ / "inst" / "ZENTARUKO-CLI");
    fs::copy_file("/bin/sleep", dir_ / "inst-old" / "zentaruko");
    std::vector<zk::ChildProcess> kids;
    for (auto p : {dir_ / "inst" / "zentaruko", dir_ / "inst" / "ZENTARUKO-CLI", dir_ / "inst-old" / "zentaruko"}) {
        zk::ProcessSpec launch;
        launch.program = p;
        launch.args = {"30"};
        auto kid = zk::start_process(launch);
        ASSERT_TRUE(kid);
        kids.push_back(std::move(*kid));
    }
    auto found = zk::find_program_processes(dir_ / "inst" / "");
    ASSERT_EQ(found.size(), 2u);
    std::vector<std::uint32_t> pids{found[0].pid, found[1].pid};
    std::sort(pids.begin(), pids.end());
    std::vector<std::uint32_t> want{static_cast<std::uint32_t>(kids[0].pid()), static_cast<std::uint32_t>(kids[1].pid())};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(pids, want);
    auto copy = found;
    zk::drop_cli_processes(copy, false);
    EXPECT_EQ(copy.size(), 2u);
    zk::drop_cli_processes(found, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, static_cast<std::uint32_t>(kids[0].pid()));

    // Never the caller itself, though it lives in its own folder.
    auto self_folder = fs::read_symlink("/proc/self/exe").parent_path();
    for (const auto& e : zk::find_program_processes(self_folder)) EXPECT_NE(e.pid, static_cast<std::uint32_t>(getpid()));
    // An empty folder is no installation, not every program there is.
    EXPECT_TRUE(zk::find_program_processes("").empty());
}

TEST_F(Shell, DetachedStart) {
    auto out = dir_ / "out.txt";
    auto prog = fake("tool", out);
    fs::create_directories(dir_ / "-work dir");
    ASSERT_TRUE(zk::spawn_detached({prog, {"-x", "a b"}, dir_ / "-work dir", false}));
    ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
    EXPECT_EQ(read_text(out), (dir_ / "-work dir").string() + "\n" + std::to_string(geteuid()) + "\n-x\na b\n");

    auto missing = zk::spawn_detached({dir_ / "nothing", {}, std::nullopt, false});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(zk::spawn_detached({"relative/tool", {}, std::nullopt, false}));
}

TEST_F(Shell, DetachedStartOfAnOpenFile) {
    auto out = dir_ / "fd.txt";
    auto prog = fake("tool", out);
    zk::UniqueFd fd(::open(prog.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    // The file open is the file started, whatever the path names by now.
    zk::test::write_executable(dir_ / "other", "#!/bin/sh\necho other > '" + out.string() + "'\n");
    fs::rename(dir_ / "other", prog);
    ASSERT_TRUE(zk::spawn_detached_from(fd.get(), {"ignored", {"-y"}, dir_, false}));
    ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
    EXPECT_EQ(read_text(out), dir_.string() + "\n" + std::to_string(geteuid()) + "\n-y\n");

    zk::UniqueFd plain(::open((dir_ / "fd.txt").c_str(), O_RDONLY | O_CLOEXEC));
    auto refused = zk::spawn_detached_from(plain.get(), {"ignored", {}, std::nullopt, false});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, std::errc::permission_denied);
}

TEST_F(Shell, DetachedStartAsTheDesktopUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to change users";
    auto out = dir_ / "user.txt";
    auto prog = fake("tool", out);
    env_.set("SUDO_UID", "65534");
    ASSERT_EQ(zk::desktop_user_for_root(), 65534u);
    ASSERT_TRUE(zk::spawn_detached({prog, {}, dir_, true}));
    ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
    EXPECT_EQ(read_text(out), dir_.string() + "\n65534\n");
}

TEST_F(Shell, TerminalOpensInTheFolder) {
    auto out = dir_ / "term.txt";
    fake("x-terminal-emulator", out);
    fs::create_directories(dir_ / "a;b\\");
    ASSERT_TRUE(zk::open_terminal_at(dir_ / "a;b\\"));
    ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
    // The folder is the working folder only; nothing on the command line.
    EXPECT_EQ(read_text(out), (dir_ / "a;b\\").string() + "\n" + std::to_string(geteuid()) + "\n");
    EXPECT_FALSE(zk::open_terminal_at(dir_ / "missing"));
}

TEST_F(Shell, RevealFallsBackToOpeningTheFolder) {
    auto out = dir_ / "open.txt";
    fake("xdg-open", out);
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
    zk::test::write_text(dir_ / "my file #1.txt", "x");
    ASSERT_TRUE(zk::reveal_in_file_manager(dir_ / "my file #1.txt"));
    ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
    EXPECT_EQ(read_text(out), dir_.string() + "\n" + std::to_string(geteuid()) + "\n" + zk::file_uri(dir_) + "\n");
}

TEST(FileUri, PercentEncoding) {
    EXPECT_EQ(zk::file_uri("/tmp/a b/#%ü.txt"), "file:///tmp/a%20b/%23%25%C3%BC.txt");
}

// A file manager of the test's own answering ShowItems.
TEST_F(Shell, RevealAsksTheFileManager) {
    zk::test::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon did not start";
    auto out = dir_ / "open.txt";
    fake("xdg-open", out);

    std::promise<std::string> shown;
    std::atomic<bool> stop{false};
    std::promise<void> ready;
    std::thread server([&] {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("ShowItems", "ass", "",
                          [](sd_bus_message* m, void* user, sd_bus_error*) -> int {
                              char** uris = nullptr;
                              sd_bus_message_read_strv(m, &uris);
                              std::string first = uris && uris[0] ? uris[0] : "";
                              for (char** u = uris; u && *u; ++u) free(*u);
                              free(uris);
                              static_cast<std::promise<std::string>*>(user)->set_value(first);
                              return sd_bus_reply_method_return(m, "");
                          },
                          0),
            SD_BUS_VTABLE_END};
        sd_bus* b = nullptr;
        sd_bus_slot* slot = nullptr;
        sd_bus_open_user(&b);
        sd_bus_add_object_vtable(b, &slot, "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", vtable,
                                 &shown);
        sd_bus_request_name(b, "org.freedesktop.FileManager1", 0);
        ready.set_value();
        while (!stop) {
            while (sd_bus_process(b, nullptr) > 0) {
            }
            sd_bus_wait(b, 20'000);
        }
        sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(b);
    });
    ready.get_future().wait();
    zk::test::write_text(dir_ / "x.txt", "x");
    auto result = zk::reveal_in_file_manager(dir_ / "x.txt");
    stop = true;
    server.join();
    ASSERT_TRUE(result);
    auto uri = shown.get_future();
    ASSERT_EQ(uri.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(uri.get(), zk::file_uri(dir_ / "x.txt"));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
