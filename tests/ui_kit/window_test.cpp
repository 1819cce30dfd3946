// Real windows under a private Xvfb: the gallery window opens on OpenGL or,
// when OpenGL 3 is unavailable, on the second renderer with the marker
// remembering it; its snapshots in English, Japanese and Chinese show the
// glyphs; without any font file it still opens.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/temp_dir.hpp"
#include "tests/support/x_session.hpp"

// Last: Xlib's macros (None, Bool) clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string GALLERY = ZK_BINARY_DIR "/tests/ui_kit/kit_gallery";
const std::string TITLE = "Kit gallery";

class RealWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (test::XSession::xvfb_installed()) session_ = std::make_unique<test::XSession>();
    }
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override {
        if (!session_) GTEST_SKIP() << test::XSession::missing_reason();
        ASSERT_TRUE(session_->ok()) << "Xvfb is installed but did not start";
        fs::remove_all(session_->state_folder());
    }

    struct Run {
        int code;
        std::string out;
    };
    Run gallery(const std::string& lang, std::map<std::string, std::string> env) {
        const fs::path out = temp_ / ("out-" + std::to_string(++runs_));
        const int code = session_->run({GALLERY, lang}, std::move(env), 60s, out);
        return {code, test::read_text(out)};
    }
    std::string log() const { return test::read_text(session_->state_folder() / "zentaruko.log"); }
    fs::path marker() const { return session_->state_folder() / "renderer-software"; }

    static std::unique_ptr<test::XSession> session_;
    test::TempDir temp_{"window"};
    int runs_ = 0;
};
std::unique_ptr<test::XSession> RealWindow::session_;

const std::map<std::string, std::string> FEW_FRAMES = {{"ZK_GALLERY_FRAMES", "3"}};
std::map<std::string, std::string> with(std::map<std::string, std::string> a, std::map<std::string, std::string> b) {
    a.merge(b);
    return a;
}
const std::map<std::string, std::string> NO_GL3 = {{"MESA_GL_VERSION_OVERRIDE", "2.1"}};

TEST_F(RealWindow, OpenGlThenTheRememberedFallback) {
    struct Step {
        const char* what;
        std::map<std::string, std::string> env;
        std::optional<std::chrono::hours> age_marker;  // set the marker's age first
        const char* renderer;
        bool marker_after;
        const char* log_holds;
    } steps[] = {
        {"a working driver", FEW_FRAMES, std::nullopt, "opengl", false, "starting on OpenGL"},
        {"OpenGL 3 unavailable", with(FEW_FRAMES, NO_GL3), std::nullopt, "software", true,
         "OpenGL failed to start: cannot make an OpenGL 3 context"},
        {"the next start skips OpenGL", FEW_FRAMES, std::nullopt, "software", true,
         "OpenGL skipped (no usable driver on an earlier start)"},
        {"a marker 4 days old is ignored; the good run deletes it", FEW_FRAMES, std::chrono::hours(96), "opengl",
         false, "starting on OpenGL"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.age_marker)
            fs::last_write_time(marker(), fs::file_time_type::clock::now() - *s.age_marker);
        const std::size_t log_before = log().size();
        const Run run = gallery("en", s.env);
        EXPECT_EQ(run.code, 0) << run.out;
        EXPECT_EQ(run.out, std::string("renderer: ") + s.renderer + "\n");
        EXPECT_EQ(fs::exists(marker()), s.marker_after);
        EXPECT_NE(log().substr(log_before).find(s.log_holds), std::string::npos) << log().substr(log_before);
    }
}

TEST_F(RealWindow, AFailedOpenGlStartLeavesOneWindowAndNoGrab) {
    const pid_t pid = session_->start({GALLERY, "en"}, NO_GL3);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::eventually([&] { return session_->windows_named(TITLE) >= 1; }, 30s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(session_->windows_named(TITLE), 1);
    // nobody holds the pointer: this process can grab it
    Display* display = XOpenDisplay(session_->display().c_str());
    ASSERT_TRUE(display);
    const int grab = XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask, GrabModeAsync,
                                  GrabModeAsync, None, None, CurrentTime);
    EXPECT_EQ(grab, GrabSuccess);
    XUngrabPointer(display, CurrentTime);
    XCloseDisplay(display);
    // closing the session's window ends the program normally
    ::kill(pid, SIGTERM);
    EXPECT_EQ(test::wait_or_kill(pid, std::chrono::steady_clock::now() + 30s), 0);
    EXPECT_EQ(session_->windows_named(TITLE), 0);
}

struct Probe {
    std::size_t ink;          // pixels of the probe line unlike the background
    std::size_t differ_ink;   // ... that differ from the run without CJK fonts
};

TEST_F(RealWindow, SnapshotsShowTheGlyphsOfEachLanguage) {
    // A font setup without the CJK collections: the same text then has no
    // glyphs to draw.
    const fs::path latin_only = temp_ / "latin-only.conf";
    test::write_text(latin_only,
                     "<?xml version=\"1.0\"?>\n<fontconfig><dir>/usr/share/fonts/truetype</dir>"
                     "<cachedir>" + (temp_ / "fc-cache").string() + "</cachedir></fontconfig>\n");
    struct Case {
        const char* lang;
        const char* renderer;
    } cases[] = {{"en", "opengl"}, {"ja", "opengl"}, {"zh-Hans", "software"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        const fs::path shot = temp_ / (std::string(c.lang) + ".png");
        const fs::path bare = temp_ / (std::string(c.lang) + "-no-cjk.png");
        const Run run = gallery(c.lang, {{"ZENTARUKO_SNAPSHOT", shot.string()}, {"ZENTARUKO_RENDERER", c.renderer}});
        ASSERT_EQ(run.code, 0) << run.out;
        const Run without = gallery(c.lang, {{"ZENTARUKO_SNAPSHOT", bare.string()},
                                             {"ZENTARUKO_RENDERER", c.renderer},
                                             {"FONTCONFIG_FILE", latin_only.string()}});
        ASSERT_EQ(without.code, 0) << without.out;
        auto picture = test::Snapshot::read(shot);
        auto no_cjk = test::Snapshot::read(bare);
        ASSERT_TRUE(picture && no_cjk);
        EXPECT_EQ(picture->width(), 800u);
        EXPECT_EQ(picture->height(), 640u);
        const auto background = picture->at(790, 630);
        EXPECT_EQ(background.a, 255);
        // the probe line: large text centred at (400, 590)
        const std::size_t ink = picture->count_unlike(250, 560, 550, 620, background);
        EXPECT_GT(ink, 400u);
        const std::size_t changed = picture->count_different(*no_cjk, 250, 560, 550, 620);
        if (std::string_view(c.lang) == "en") EXPECT_EQ(changed, 0u);  // Latin needs no CJK font
        else EXPECT_GT(changed, ink / 3) << "the CJK glyphs look like the fallback's";
        // the accent-filled button at the top left
        const auto apply = picture->at(20, 40);
        EXPECT_GT(apply.r, 200);
        EXPECT_GT(apply.g, 150);
    }
}

TEST_F(RealWindow, WithoutAnyFontFileTheWindowOpensWithTheBuiltInFont) {
    const fs::path empty = temp_ / "empty.conf";
    test::write_text(empty, "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    const fs::path shot = temp_ / "builtin.png";
    const Run run = gallery("en", {{"FONTCONFIG_FILE", empty.string()}, {"ZENTARUKO_SNAPSHOT", shot.string()}});
    EXPECT_EQ(run.code, 0) << run.out;
    auto picture = test::Snapshot::read(shot);
    ASSERT_TRUE(picture);
    EXPECT_GT(picture->count_unlike(250, 560, 550, 620, picture->at(790, 630)), 100u);
    const std::string text = log();
    const std::string line = "fonts: no interface font file could be read";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line));  // said once
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// The overlay's window: undecorated, above the others, out of the task bar,
// never taking the focus, centred on its point; on either renderer (SDL's 2D
// renderer makes the X window anew).
TEST_F(RealWindow, TheOverlayWindowKeepsOutOfTheWay) {
    // A window manager makes this atom; SDL only uses one that exists.
    Display* display = XOpenDisplay(session_->display().c_str());
    ASSERT_TRUE(display);
    XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XCloseDisplay(display);
    for (const char* renderer : {"opengl", "software"}) {
        SCOPED_TRACE(renderer);
        const pid_t pid = session_->start({GALLERY, "overlay", "1000", "600"}, {{"ZENTARUKO_RENDERER", renderer}});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(test::eventually([&] { return session_->windows_named("Zentaruko") == 1; }, 30s));
        // The window is listed before it is shown; what it shows with counts.
        EXPECT_TRUE(test::eventually([&] {
            return session_->tool({"xwininfo", "-name", "Zentaruko"}).out.find("IsViewable") != std::string::npos;
        }, 30s));
        const std::string props = session_->tool({"xprop", "-name", "Zentaruko"}).out;
        EXPECT_NE(props.find("WM_CLASS(STRING) = \"zentaruko-overlay\""), std::string::npos) << props;
        EXPECT_NE(props.find("Client accepts input or input focus: False"), std::string::npos) << props;
        EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
        EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
        EXPECT_NE(props.find("_MOTIF_WM_HINTS"), std::string::npos) << props;  // no decorations
        EXPECT_EQ(props.find("WM_TAKE_FOCUS"), std::string::npos) << props;
        const std::string info = session_->tool({"xwininfo", "-name", "Zentaruko"}).out;
        // wheel scale 0.85: 464 x 424.6 points, placed at (1000 - 232, 600 - 239.3)
        EXPECT_NE(info.find("Absolute upper-left X:  768"), std::string::npos) << info;
        EXPECT_NE(info.find("Absolute upper-left Y:  361"), std::string::npos) << info;
        EXPECT_NE(info.find("Width: 464"), std::string::npos) << info;
        EXPECT_NE(info.find("Height: 425"), std::string::npos) << info;
        ::kill(pid, SIGTERM);
        EXPECT_EQ(test::wait_or_kill(pid, std::chrono::steady_clock::now() + 30s), 0);
    }
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// The pointer reaches the widgets through SDL and the runner: a click on a
// chip of the gallery selects it, and the window is drawn again with the
// choice without further input (the click, press and release at once, is
// handled in a frame that drew part of the row before it).
// A result handed over by another thread while the window waits shows by
// itself: the frame that takes it is followed by the frames it changes,
// without the pointer moving.
TEST_F(RealWindow, AResultFromAnotherThreadWakesTheWindow) {
    const fs::path out = temp_ / "wake";
    const pid_t pid = session_->start({GALLERY, "en"}, {{"ZK_GALLERY_WAKE", "1"}}, out);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::eventually(
        [&] { return test::read_text(out).find("drawn after the result\n") != std::string::npos; }, 60s))
        << test::read_text(out);
    if (test::read_text(out).find("drawn after the result\n") == std::string::npos) ::kill(pid, SIGTERM);
    EXPECT_EQ(test::wait_or_kill(pid, std::chrono::steady_clock::now() + 30s), 0);
}

TEST_F(RealWindow, AClickSelectsAChip) {
    const fs::path out = temp_ / "clicks";
    const pid_t pid = session_->start({GALLERY, "en"}, {}, out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::eventually([&] { return session_->windows_named(TITLE) == 1; }, 30s));
    std::this_thread::sleep_for(200ms);
    // "Light", the first chip of the row at y 143 (see the snapshot); the
    // hover's fade is over before the click.
    session_->tool({"xdotool", "mousemove", "--window", session_->window_id(TITLE), "40", "143"});
    std::this_thread::sleep_for(600ms);
    session_->click();
    EXPECT_TRUE(test::eventually([&] { return test::read_text(out).find("choice 0\n") != std::string::npos; }, 10s))
        << test::read_text(out);
    EXPECT_TRUE(test::eventually(
        [&] { return test::read_text(out).find("drawn with choice 0\n") != std::string::npos; }, 10s))
        << test::read_text(out);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(test::wait_or_kill(pid, std::chrono::steady_clock::now() + 30s), 0);
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// On a screen of 192 dpi every point is two pixels: the window, its fonts
// and its snapshot are twice the size, drawn in the same places.
TEST_F(RealWindow, ADenseScreenDoublesEveryPoint) {
    Display* display = XOpenDisplay(session_->display().c_str());
    ASSERT_TRUE(display);
    const std::string resources = "Xft.dpi:\t192\n";
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XSync(display, False);
    struct Case {
        const char* renderer;
    } cases[] = {{"opengl"}, {"software"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        const fs::path shot = temp_ / (std::string("dense-") + c.renderer + ".png");
        const Run run = gallery("en", {{"ZENTARUKO_SNAPSHOT", shot.string()}, {"ZENTARUKO_RENDERER", c.renderer}});
        ASSERT_EQ(run.code, 0) << run.out;
        auto picture = test::Snapshot::read(shot);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), 1600u);
        EXPECT_EQ(picture->height(), 1280u);
        const auto apply = picture->at(40, 80);  // the accent-filled button, at twice (20, 40)
        EXPECT_GT(apply.r, 200);
        EXPECT_GT(apply.g, 150);
        EXPECT_GT(picture->count_unlike(500, 1120, 1100, 1240, picture->at(1590, 1270)), 1600u);
    }
    XDeleteProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// The overlay never takes the keyboard focus, yet the pointer works on it.
TEST_F(RealWindow, AWindowWithoutFocusStillTakesClicks) {
    Display* display = XOpenDisplay(session_->display().c_str());
    ASSERT_TRUE(display);
    // The focus as a fresh server has it, whatever the windows before did.
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    const fs::path out = temp_ / "clicks";
    const pid_t pid = session_->start({GALLERY, "overlay", "1000", "600"}, {}, out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::eventually([&] { return session_->windows_named("Zentaruko") == 1; }, 30s));
    Window focus = 0;
    int revert = 0;
    // Shown, but the focus stays where it was: the window hands back what SDL
    // gave it as it shows, which a loaded machine may see a moment later.
    EXPECT_TRUE(test::eventually([&] {
        XGetInputFocus(display, &focus, &revert);
        return focus == Window(PointerRoot);
    }, 10s)) << focus;
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(200ms);
    session_->click_in("Zentaruko", 40, 143);
    EXPECT_TRUE(test::eventually([&] { return test::read_text(out).find("choice 0\n") != std::string::npos; }, 10s))
        << test::read_text(out);
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, Window(None));  // the click did not give it the focus
    XCloseDisplay(display);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(test::wait_or_kill(pid, std::chrono::steady_clock::now() + 30s), 0);
}

}  // namespace
}  // namespace zk
