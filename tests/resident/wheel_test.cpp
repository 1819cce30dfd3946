// The whole road on a private desktop session: a drag over a file-manager
// window reaches the resident process, which hands the point to its standby
// overlay, and the wheel shows there; five processes of one file-manager
// selection show one wheel, a sixth started later its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/settings.hpp"
#include "platform/shell/shell.hpp"
#include "tests/support/env.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x_session.hpp"
// Last: the X11 headers it brings define None and friends as macros.
#include "tests/support/fake_file_manager.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zk;

const fs::path PROGRAM = fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko";

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

template <class F>
bool eventually(F&& f, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class Wheel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::XSession::xvfb_installed() || !test::find_program("xdotool")) GTEST_SKIP() << "no Xvfb or xdotool";
        ASSERT_TRUE(session_.ok());
        Settings s = default_settings();
        s.check_updates = false;
        s.trigger.mode = TriggerMode::DragStart;
        ASSERT_TRUE(save_settings(s, session_.config_folder() / "settings.toml"));
        env_.set("DISPLAY", session_.display());
    }
    void TearDown() override {
        for (int pid : test::processes_mentioning(PROGRAM.string())) {
            const std::string environ_text = test::read_text(fs::path("/proc") / std::to_string(pid) / "environ");
            if (environ_text.find("HOME=" + session_.home().string() + '\0') != std::string::npos) ::kill(pid, SIGKILL);
        }
    }
    std::map<std::string, std::string> extra() const {
        std::map<std::string, std::string> e = {{"XDG_SESSION_TYPE", "x11"}, {"SUDO_UID", ""}, {"PKEXEC_UID", ""}};
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) e["DBUS_SESSION_BUS_ADDRESS"] = bus;
        return e;
    }
    std::string log() const { return test::read_text(session_.state_folder() / "zentaruko.log"); }
    bool log_has(const std::string& text, std::chrono::milliseconds limit = 15s) const {
        return eventually([&] { return log().find(text) != std::string::npos; }, limit);
    }
    // The shown (not parked off screen) windows named Zentaruko.
    std::vector<Geometry> shown_wheels() const {
        std::vector<Geometry> out;
        const auto list = session_.tool({"xwininfo", "-root", "-children"}).out;
        const std::regex line("(0x[0-9a-f]+) \"Zentaruko\"");
        for (auto it = std::sregex_iterator(list.begin(), list.end(), line); it != std::sregex_iterator(); ++it) {
            const auto info = session_.tool({"xwininfo", "-id", (*it)[1].str()}).out;
            std::smatch m;
            Geometry g;
            auto field = [&](const char* name, int& v) {
                if (!std::regex_search(info, m, std::regex(std::string(name) + ":\\s+(-?\\d+)"))) return false;
                v = std::stoi(m[1]);
                return true;
            };
            if (info.find("IsViewable") == std::string::npos) continue;
            if (field("Absolute upper-left X", g.x) && field("Absolute upper-left Y", g.y) && field("Width", g.width) &&
                field("Height", g.height) && g.x > -1000)
                out.push_back(g);
        }
        return out;
    }

    test::XSession session_;
    test::EnvGuard env_;
};

TEST_F(Wheel, DragHandsThePointToTheStandbyAndTheWheelShowsThere) {
    test::PrivateBus bus;
    test::FakeFileManager fm({{"org.gnome.Nautilus", 100, 100, 900, 700}});
    ASSERT_TRUE(fm.ok());
    const pid_t daemon = session_.start({PROGRAM.string()}, extra(), session_.home() / "daemon.out");
    ASSERT_TRUE(log_has("daemon ready: drag sensor installed, no tray icon"));
    // The standby has drawn its first frame, off screen.
    ASSERT_TRUE(log_has("first frame"));
    EXPECT_TRUE(shown_wheels().empty());

    session_.tool({"xdotool", "mousemove", "500", "400", "sleep", "0.1", "mousedown", "1", "sleep", "0.1",
                   "mousemove_relative", "30", "0", "sleep", "0.1", "mousemove_relative", "5", "0"});
    std::vector<Geometry> wheels;
    const bool shown = eventually([&] { return !(wheels = shown_wheels()).empty(); }, 10s);
    session_.tool({"xdotool", "mouseup", "1"});
    ASSERT_TRUE(shown) << log();
    ASSERT_EQ(wheels.size(), 1u);
    // Centred on the point of the drag (within the window's own rounding).
    EXPECT_NEAR(wheels[0].x + wheels[0].width / 2, 530, 4);
    EXPECT_TRUE(log_has("] DragStarted(DragStart { x: 530, y: 400 }) (mode DragStart, opens wheel: true)\n"));
    EXPECT_TRUE(log_has("hand-off line read"));

    ASSERT_EQ(session_.run({PROGRAM.string(), "daemon"}, extra(), 10s), 0);  // a second one leaves at once
    env_.set("XDG_RUNTIME_DIR", (session_.home() / "runtime").string());
    ASSERT_TRUE(set_quit_event());
    EXPECT_EQ(test::wait_or_kill(daemon, std::chrono::steady_clock::now() + 10s), 0);
}

TEST_F(Wheel, FiveSelectionProcessesShowOneWheelASixthItsOwn) {
    std::vector<pid_t> pids;
    for (int i = 0; i < 5; ++i) {
        const fs::path file = session_.home() / ("photo " + std::to_string(i) + ".png");
        test::write_text(file, "x");
        pids.push_back(session_.start({PROGRAM.string(), "overlay", "--selection", file.string()}, extra()));
    }
    // Four leave at once with 0; one shows the wheel for all five.
    int ended = 0;
    EXPECT_TRUE(eventually(
        [&] {
            ended = 0;
            for (pid_t& p : pids) {
                int status = 0;
                if (p > 0 && ::waitpid(p, &status, WNOHANG) == p) {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                    p = -p;
                }
                if (p < 0) ++ended;
            }
            return ended == 4;
        },
        15s));
    EXPECT_TRUE(eventually([&] { return shown_wheels().size() == 1; }, 15s)) << log();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(shown_wheels().size(), 1u);

    const fs::path sixth = session_.home() / "sixth.png";
    test::write_text(sixth, "x");
    session_.start({PROGRAM.string(), "overlay", "--selection", sixth.string()}, extra());
    EXPECT_TRUE(eventually([&] { return shown_wheels().size() == 2; }, 15s)) << log();
}

}  // namespace
