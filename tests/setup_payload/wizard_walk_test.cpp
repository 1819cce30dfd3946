// The real setup program's wizard under Xvfb, clicked through as a user
// would: an install from the language page to the finished page, then the
// uninstall from the page an installation opens on.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/support/env.hpp"
#include "tests/support/x_session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zk;

const fs::path SETUP = fs::path(ZK_BINARY_DIR) / "bin" / "ZentarukoSetup";

// Where the wizard's controls are in its 700 x 560 window (English texts).
constexpr int PRIMARY_X = 524, CANCEL_X = 628, BAR_Y = 531;
constexpr int ACCEPT_X = 241, ACCEPT_Y = 262;
constexpr int START_NOW_Y = 152;
constexpr int UNINSTALL_X = 268, UNINSTALL_Y = 461;
constexpr int REMOVE_CONFIRM_Y = 116;

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

struct Wizard {
    const test::XSession& x;
    pid_t pid = -1;

    explicit Wizard(const test::XSession& session) : x(session) {
        pid = x.start({SETUP.string(), "/MERGETASKS=!MCP,!SKILLS"}, {{"LANGUAGE", "en"}});
    }
    bool shown() const {
        if (!wait_for([&] { return !x.window_id("Zentaruko").empty(); }, 30s)) return false;
        // Its first frames are drawn before it takes input.
        std::this_thread::sleep_for(1s);
        return true;
    }
    // A click, and time for the window to draw the page it leads to.
    void click(int at_x, int at_y) const {
        x.click_in("Zentaruko", at_x, at_y);
        std::this_thread::sleep_for(400ms);
    }
    int ended() {
        const int code = test::wait_or_kill(pid, std::chrono::steady_clock::now() + 30s);
        pid = -1;
        return code;
    }
};

TEST(SetupWizard, InstallAndUninstallClickedThrough) {
    test::XSession x;
    if (!x.ok()) GTEST_SKIP() << test::XSession::missing_reason();
    test::EnvGuard env;
    for (const char* v : {"SUDO_UID", "PKEXEC_UID", "XDG_DESKTOP_DIR", "ZENTARUKO_RENDERER"}) env.set(v, std::nullopt);
    const fs::path home = x.home();
    const fs::path link = home / ".local/bin/zentaruko";
    const fs::path menu = home / ".local/share/applications/zentaruko.desktop";
    const fs::path record = home / ".local/share/zentaruko/installation";

    {
        Wizard w(x);
        ASSERT_TRUE(w.shown());
        w.click(PRIMARY_X, BAR_Y);  // Language: Continue
        w.click(PRIMARY_X, BAR_Y);  // Welcome: Next
        w.click(PRIMARY_X, BAR_Y);  // Agreement: Next does nothing yet
        EXPECT_FALSE(fs::exists(record));
        w.click(ACCEPT_X, ACCEPT_Y);
        w.click(PRIMARY_X, BAR_Y);  // Agreement: Next
        w.click(PRIMARY_X, BAR_Y);  // Privacy: Next
        w.click(PRIMARY_X, BAR_Y);  // Components: Next
        w.click(PRIMARY_X, BAR_Y);  // Ready: Install
        ASSERT_TRUE(wait_for([&] { return fs::exists(record) && fs::exists(link); }, 60s));
        std::this_thread::sleep_for(1s);
        w.click(ACCEPT_X, START_NOW_Y);  // Finished: not started now
        w.click(CANCEL_X, BAR_Y);        // Finish
        EXPECT_EQ(w.ended(), 0);
    }
    auto version = test::run({link.string(), "--version"}, {test::ErrTo::Out});
    EXPECT_EQ(version.out, "zentaruko 1.0.1\n");
    auto valid = test::run({"desktop-file-validate", menu.string()}, {test::ErrTo::Out});
    EXPECT_EQ(valid.code, 0) << valid.out;

    {
        Wizard w(x);
        ASSERT_TRUE(w.shown());
        w.click(UNINSTALL_X, UNINSTALL_Y);  // Maintenance: Uninstall…
        w.click(PRIMARY_X, BAR_Y);          // Remove does nothing yet
        EXPECT_TRUE(fs::exists(link));
        w.click(ACCEPT_X, REMOVE_CONFIRM_Y);
        w.click(PRIMARY_X, BAR_Y);  // Remove
        ASSERT_TRUE(wait_for([&] { return !fs::exists(link) && !fs::exists(record); }, 60s));
        std::this_thread::sleep_for(1s);
        w.click(CANCEL_X, BAR_Y);  // Finish
        EXPECT_EQ(w.ended(), 0);
    }
    EXPECT_FALSE(fs::exists(menu));
    EXPECT_FALSE(fs::exists(home / ".local/lib/zentaruko/zentaruko"));
}

}  // namespace
