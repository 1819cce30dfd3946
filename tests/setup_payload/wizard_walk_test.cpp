// The real setup program's wizard under Xvfb, clicked through as a user
// would: an install from the language page to the finished page, then the
// uninstall from the page an installation opens on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "tests/support/env.hpp"
#include "tests/support/x_session.hpp"

// Last: X11's macros would rename words of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

using Rgba = test::Snapshot::Rgba;

// The window's pixels in the rectangle, as the screen shows them.
std::optional<std::vector<Rgba>> window_pixels(const test::XSession& x, const std::string& id, int x0, int y0, int w,
                                               int h) {
    Display* d = XOpenDisplay(x.display().c_str());
    if (!d) return std::nullopt;
    std::optional<std::vector<Rgba>> out;
    if (XImage* image = XGetImage(d, std::stoul(id), x0, y0, w, h, AllPlanes, ZPixmap)) {
        out.emplace();
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w; ++i) {
                const unsigned long p = XGetPixel(image, i, y);
                out->push_back({std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), 255});
            }
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return out;
}

bool alike(Rgba a, Rgba b, int tolerance = 24) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < tolerance;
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

// The page that follows the progress page comes by itself: nothing but
// the worker's outcome wakes the window, the pointer stays where it is.
TEST(SetupWizard, FinishedPageShowsWithoutThePointerMoving) {
    test::XSession x;
    if (!x.ok()) GTEST_SKIP() << test::XSession::missing_reason();
    test::EnvGuard env;
    for (const char* v : {"SUDO_UID", "PKEXEC_UID", "XDG_DESKTOP_DIR", "ZENTARUKO_RENDERER"}) env.set(v, std::nullopt);
    const fs::path record = x.home() / ".local/share/zentaruko/installation";
    // A program of ours that ignores SIGTERM keeps the install in its close
    // step for seconds: longer than the frames that follow a click.
    const fs::path folder = x.home() / ".local/lib/zentaruko";
    fs::create_directories(folder);
    fs::copy_file(test::find_program("sleep").value(), folder / "zentaruko");
    const pid_t stubborn = x.start({"/bin/sh", "-c", "trap '' TERM; exec \"$0\" 120", (folder / "zentaruko").string()});
    Wizard w(x);
    ASSERT_TRUE(w.shown());
    w.click(PRIMARY_X, BAR_Y);  // Language: Continue
    w.click(PRIMARY_X, BAR_Y);  // Welcome: Next
    w.click(ACCEPT_X, ACCEPT_Y);
    w.click(PRIMARY_X, BAR_Y);  // Agreement: Next
    w.click(PRIMARY_X, BAR_Y);  // Privacy: Next
    w.click(PRIMARY_X, BAR_Y);  // Components: Next
    const std::string id = x.window_id("Zentaruko");
    // The Ready page's Install button, above its label: the filled colour.
    auto install = window_pixels(x, id, PRIMARY_X - 4, BAR_Y - 14, 8, 3);
    ASSERT_TRUE(install);
    const Rgba fill = install->front();
    for (const Rgba& p : *install) ASSERT_TRUE(alike(p, fill));
    x.click_in("Zentaruko", PRIMARY_X, BAR_Y);  // Ready: Install, and the pointer stays there
    // Finish takes Cancel's place, filled like Install (hovered or not).
    const auto finish_drawn = [&] {
        auto bar = window_pixels(x, id, CANCEL_X - 30, BAR_Y - 14, 60, 3);
        return bar && std::all_of(bar->begin(), bar->end(), [&](Rgba p) { return alike(p, fill, 80); });
    };
    ASSERT_TRUE(wait_for([&] { return fs::exists(record); }, 60s));
    EXPECT_TRUE(wait_for(finish_drawn, 30s)) << [&] {
        auto bar = window_pixels(x, id, CANCEL_X - 30, BAR_Y - 14, 60, 3);
        std::string seen = fmt::format("fill {} {} {}; seen", fill.r, fill.g, fill.b);
        for (std::size_t i = 0; bar && i < bar->size(); i += 10) seen += fmt::format(" {},{},{}", (*bar)[i].r, (*bar)[i].g, (*bar)[i].b);
        return seen;
    }();
    w.click(ACCEPT_X, START_NOW_Y);  // Finished: not started now
    w.click(CANCEL_X, BAR_Y);        // Finish
    EXPECT_EQ(w.ended(), 0);
    EXPECT_NE(test::wait_or_kill(stubborn, std::chrono::steady_clock::now() + 1s), 0);
}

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
