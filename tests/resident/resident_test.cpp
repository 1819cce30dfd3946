// The real resident process under a private X server and session bus with a
// tray watcher of the test's own: the tray item and its menu, a left click,
// the quit signal, a second start, no watcher, no X11 session, and drags over
// a file-manager window in each trigger mode.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/settings/settings.hpp"
#include "platform/locks.hpp"
#include "platform/shell/shell.hpp"
#include "tests/support/env.hpp"
#include "tests/support/fake_file_manager.hpp"
#include "tests/support/fake_tray_watcher.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zk;

const fs::path PROGRAM = fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko";

void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(test::run(args).code, 0);
}

class Resident : public test::TempDirTest {
protected:
    static void SetUpTestSuite() {
        if (!test::find_program("Xvfb") || !test::find_program("xdotool") || !test::find_program("dbus-daemon")) return;
        display_ = test::start_xvfb(xvfb_);
        if (Display* d = display_.empty() ? nullptr : XOpenDisplay(display_.c_str())) {
            XChangePointerControl(d, True, True, 1, 1, 0);
            XCloseDisplay(d);
        }
    }
    static void TearDownTestSuite() {
        if (xvfb_ > 0) {
            ::kill(xvfb_, SIGTERM);
            ::waitpid(xvfb_, nullptr, 0);
        }
    }
    void SetUp() override {
        if (display_.empty()) GTEST_SKIP() << "Xvfb, xdotool or dbus-daemon is missing";
        env_.set("HOME", dir.string());
        env_.set("XDG_STATE_HOME", (dir / "state").string());
        env_.set("XDG_CONFIG_HOME", (dir / "config").string());
        env_.set("XDG_DATA_HOME", (dir / "data").string());
        env_.set("XDG_RUNTIME_DIR", (dir / "run").string());
        env_.set("DISPLAY", display_);
        env_.set("XDG_SESSION_TYPE", "x11");
        env_.set("LANGUAGE", "en");
        env_.set("SUDO_UID", std::nullopt);
        env_.set("PKEXEC_UID", std::nullopt);
        fs::create_directories(dir / "run");
        ::chmod((dir / "run").c_str(), 0700);
        settings_ = default_settings();
        settings_.check_updates = false;
        settings_.language = LanguageSetting::De;
        settings_.trigger.mode = TriggerMode::DragStart;
        save();
    }
    void TearDown() override {
        // Every process of this test's own (the daemon, its overlays, a
        // settings window) by the HOME in its environment.
        for (int pid : test::processes_mentioning(PROGRAM.string())) {
            const std::string environ_text = test::read_text(fs::path("/proc") / std::to_string(pid) / "environ");
            if (environ_text.find("HOME=" + dir.string() + '\0') != std::string::npos) ::kill(pid, SIGKILL);
        }
        if (daemon_ > 0) test::wait_or_kill(daemon_, std::chrono::steady_clock::now() + 5s);
    }
    void save() { ASSERT_TRUE(save_settings(settings_, dir / "config" / "zentaruko" / "settings.toml")); }

    pid_t start_daemon(std::vector<std::string> args = {}) {
        std::vector<std::string> argv = {PROGRAM.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        test::StartOptions opt;
        opt.out = dir / "daemon.out";
        opt.append = true;
        return test::start_program(argv, opt);
    }
    int wait_exit(pid_t pid, std::chrono::seconds limit = 10s) {
        return test::wait_or_kill(pid, std::chrono::steady_clock::now() + limit);
    }
    std::string log() { return test::read_text(dir / "state" / "zentaruko" / "zentaruko.log"); }
    bool wait_for_log(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    static inline pid_t xvfb_ = -1;
    static inline std::string display_;
    test::EnvGuard env_;
    Settings settings_;
    pid_t daemon_ = -1;
};

TEST_F(Resident, TrayItemMenuClickAndQuit) {
    test::PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    test::FakeTrayWatcher watcher;
    ASSERT_TRUE(watcher.ok());
    daemon_ = start_daemon();
    auto item = watcher.wait_for_item(15s);
    ASSERT_TRUE(item) << test::read_text(dir / "daemon.out");
    ASSERT_TRUE(wait_for_log("] daemon ready: tray icon and drag sensor installed\n"));

    test::TrayHost host(*item);
    EXPECT_EQ(host.item_string("Title"), "Zentaruko");
    EXPECT_EQ(host.item_string("Menu", "o"), "/MenuBar");
    EXPECT_EQ(host.menu(), (std::vector<std::pair<std::int32_t, std::string>>{{1, "Einstellungen…"},
                                                                              {2, "Zentaruko beenden"}}));
    // A language changed in the settings shows when the menu opens next.
    settings_.language = LanguageSetting::Fr;
    save();
    EXPECT_EQ(host.about_to_show(), true);
    EXPECT_EQ(host.menu(), (std::vector<std::pair<std::int32_t, std::string>>{{1, "Paramètres…"},
                                                                              {2, "Quitter Zentaruko"}}));
    EXPECT_EQ(host.about_to_show(), false);

    // A left click opens the settings window, which takes its lock.
    ASSERT_TRUE(host.activate());
    const fs::path settings_lock = dir / "state" / "zentaruko" / "settings.lock";
    bool opened = false;
    for (int i = 0; i < 300 && !opened; ++i) {
        opened = fs::exists(settings_lock) && lock_file_held(settings_lock);
        if (!opened) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(opened);

    // A second resident process ends at once, quietly.
    pid_t second = start_daemon();
    EXPECT_EQ(wait_exit(second), 0);
    EXPECT_EQ(watcher.items().size(), 1u);

    ASSERT_TRUE(set_quit_event());
    EXPECT_EQ(wait_exit(daemon_), 0);
    daemon_ = -1;
    EXPECT_TRUE(watcher.wait_until_empty(5s));
}

TEST_F(Resident, QuitItemEndsTheProcess) {
    test::PrivateBus bus;
    test::FakeTrayWatcher watcher;
    settings_.language = LanguageSetting::En;
    save();
    daemon_ = start_daemon({"daemon"});
    auto item = watcher.wait_for_item(15s);
    ASSERT_TRUE(item);
    test::TrayHost host(*item);
    EXPECT_EQ(host.menu(), (std::vector<std::pair<std::int32_t, std::string>>{{1, "Settings…"}, {2, "Quit Zentaruko"}}));
    ASSERT_TRUE(host.click(2));
    EXPECT_EQ(wait_exit(daemon_), 0);
    daemon_ = -1;
    EXPECT_TRUE(watcher.wait_until_empty(5s));
}

TEST_F(Resident, NoWatcherNoTrayLoggedOnceALaterWatcherGetsTheItem) {
    test::PrivateBus bus;
    daemon_ = start_daemon();
    // Said as it is: no icon at the start.
    ASSERT_TRUE(wait_for_log("] daemon ready: drag sensor installed, no tray icon\n"));
    EXPECT_EQ(count(log(), "no tray icon: the session bus has no StatusNotifierWatcher"), 1u);
    // A watcher that comes later gets the item.
    test::FakeTrayWatcher watcher;
    EXPECT_TRUE(watcher.wait_for_item(10s));
    EXPECT_EQ(count(log(), "no tray icon: "), 1u);
    // Plain root, with nobody to hand over to, goes on: on X11 that limits
    // nothing, so nothing is said of it.
    EXPECT_EQ(log().find("WARNING"), std::string::npos);
    EXPECT_EQ(log().find("administrator"), std::string::npos);
    ASSERT_TRUE(set_quit_event());
    EXPECT_EQ(wait_exit(daemon_), 0);
    daemon_ = -1;
}

TEST_F(Resident, WithoutAnX11DisplayItGoesOnWithoutTheSensor) {
    test::PrivateBus bus;
    env_.set("XDG_SESSION_TYPE", "wayland");
    daemon_ = start_daemon();
    ASSERT_TRUE(wait_for_log("] daemon ready: no tray icon, no drag sensor\n"));
    EXPECT_NE(log().find("] problem: cannot install the drag sensor: this is a Wayland session"), std::string::npos);
    EXPECT_NE(test::read_text(dir / "daemon.out").find("zentaruko: cannot install the drag sensor: "), std::string::npos);
    ASSERT_TRUE(set_quit_event());
    EXPECT_EQ(wait_exit(daemon_), 0);
    daemon_ = -1;
}

// Started as root through sudo: the daemon starts its twin as the desktop
// user with "daemon --as-user", keeping the display, and leaves.
TEST_F(Resident, ThroughSudoItRestartsAsTheUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    // The twin writes its state into the test's folders.
    for (const auto& sub : {fs::path(), fs::path("state"), fs::path("state/zentaruko"), fs::path("config"),
                            fs::path("config/zentaruko"), fs::path("run")}) {
        fs::create_directories(dir / sub);
        ::chmod((dir / sub).c_str(), 0777);
    }
    env_.set("SUDO_UID", std::to_string(nobody->pw_uid));
    const pid_t first = start_daemon();
    EXPECT_EQ(wait_exit(first), 0);
    pid_t twin = -1;
    for (int i = 0; i < 200 && twin < 0; ++i) {
        for (int pid : test::processes_mentioning("--as-user", PROGRAM.filename().string())) {
            const std::string environ_text = test::read_text(fs::path("/proc") / std::to_string(pid) / "environ");
            // Once setpriv has made way for the program itself.
            const std::string cmdline = test::read_text(fs::path("/proc") / std::to_string(pid) / "cmdline");
            if (environ_text.find("XDG_STATE_HOME=" + (dir / "state").string() + '\0') != std::string::npos &&
                cmdline.starts_with(PROGRAM.string() + '\0'))
                twin = pid;
        }
        if (twin < 0) std::this_thread::sleep_for(50ms);
    }
    ASSERT_GT(twin, 0);
    const std::string proc = "/proc/" + std::to_string(twin);
    EXPECT_EQ(test::read_text(proc + "/cmdline"), PROGRAM.string() + '\0' + "daemon" + '\0' + "--as-user" + '\0');
    EXPECT_NE(test::read_text(proc + "/status").find(fmt::format("Uid:\t{}\t", nobody->pw_uid)), std::string::npos);
    EXPECT_NE(test::read_text(proc + "/environ").find("DISPLAY=" + display_ + '\0'), std::string::npos);
    ::kill(twin, SIGKILL);
}

// Drags over a file-manager window: what the loop logs in each mode, a
// second drag within 900 ms, and no key ever named in the log.
TEST_F(Resident, DragsInEachMode) {
    test::PrivateBus bus;
    test::FakeTrayWatcher watcher;
    test::FakeFileManager fm({{"org.gnome.Nautilus", 100, 100, 900, 600}});
    ASSERT_TRUE(fm.ok());
    auto drag = [](int x, int y, std::vector<std::string> during = {}) {
        std::vector<std::string> a = {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1", "mousedown",
                                      "1", "sleep", "0.1", "mousemove_relative", "30", "0", "sleep", "0.3"};
        a.insert(a.end(), during.begin(), during.end());
        a.insert(a.end(), {"mouseup", "1", "sleep", "0.2"});
        xdotool(a);
    };
    settings_.trigger.mode = TriggerMode::DragStart;
    save();
    daemon_ = start_daemon();
    ASSERT_TRUE(wait_for_log("] daemon ready: tray icon and drag sensor installed\n"));
    drag(200, 200);
    // Within 900 ms of the first, away from the wheel it opened: logged,
    // not acted on.
    drag(750, 600);
    ASSERT_TRUE(wait_for_log("] DragStarted(DragStart { x: 230, y: 200 }) (mode DragStart, opens wheel: true)\n"));
    ASSERT_TRUE(wait_for_log("] DragStarted(DragStart { x: 780, y: 600 }) (mode DragStart, opens wheel: true)\n"));

    // Into modifier mode: the sensor is set up again within a few seconds.
    settings_.trigger.mode = TriggerMode::Modifier;
    save();
    std::this_thread::sleep_for(4s);
    drag(300, 250, {"keydown", "ctrl", "sleep", "0.1", "keyup", "ctrl"});
    ASSERT_TRUE(wait_for_log("] DragStarted(DragStart { x: 330, y: 250 }) (mode Modifier, opens wheel: false)\n"));
    ASSERT_TRUE(wait_for_log("] RingKeyDuringDrag(DragStart { x: 330, y: 250 }) (mode Modifier, opens wheel: true)\n"));

    for (auto mode : {TriggerMode::ScreenEdge, TriggerMode::Manual}) {
        settings_.trigger.mode = mode;
        save();
        std::this_thread::sleep_for(3s);
        drag(400, 300);
    }
    EXPECT_TRUE(wait_for_log("] DragStarted(DragStart { x: 430, y: 300 }) (mode ScreenEdge, opens wheel: false)\n"));
    EXPECT_TRUE(wait_for_log("] DragStarted(DragStart { x: 430, y: 300 }) (mode Manual, opens wheel: false)\n"));
    // No key is ever named in the log.
    const std::string text = log();
    EXPECT_EQ(text.find("keycode"), std::string::npos);
    EXPECT_EQ(count(text, "RingKeyDuringDrag"), 1u);
    ASSERT_TRUE(set_quit_event());
    EXPECT_EQ(wait_exit(daemon_), 0);
    daemon_ = -1;
}

}  // namespace
