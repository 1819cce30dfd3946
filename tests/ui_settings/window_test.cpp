// The real settings window under a private Xvfb: snapshots of its pages in
// English, Japanese and Tajik, a second start bringing the first to the
// front, and the two switches that act on the desktop's files at once.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x_session.hpp"

// Last: Xlib's macros (None, Bool) clash with names above.
#include <X11/Xlib.h>

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string PROGRAM = ZK_BINARY_DIR "/bin/zentaruko";
// Kept after the run, to be looked at.
const fs::path SHOTS = ZK_BINARY_DIR "/tests/ui_settings/snapshots";

class SettingsWindowReal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (test::XSession::xvfb_installed()) session_ = std::make_unique<test::XSession>();
    }
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override {
        if (!session_) GTEST_SKIP() << test::XSession::missing_reason();
        ASSERT_TRUE(session_->ok()) << "Xvfb is installed but did not start";
        fs::remove_all(session_->state_folder());
        test::seed_tools_cache(session_->state_folder());
        fs::remove_all(session_->config_folder());
        fs::remove_all(session_->home() / ".config" / "autostart");
        fs::remove_all(session_->home() / ".local" / "share" / "applications");
    }
    void write_settings(const std::string& text) { test::write_text(session_->config_folder() / "settings.toml", text); }
    // Until the window draws its frames: it takes the raise hand-off then.
    void wait_until_drawing() {
        const fs::path raise = session_->state_folder() / "settings.raise";
        test::write_text(raise, "");
        ASSERT_TRUE(test::eventually([&] { return !fs::exists(raise); }, 30s));
    }
    // Clicks there until the state shows the click (a click that comes
    // while the window is still busy starting may be lost). A switch turns
    // back at a second click, so a slow machine gets long enough for the
    // first to show.
    bool click_until(int x, int y, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            session_->click_in("Zentaruko", x, y);
            if (test::eventually(done, 20s)) return true;
        }
        return false;
    }
    std::string settings_text() { return test::read_text(session_->config_folder() / "settings.toml"); }
    static std::map<std::string, std::string> english() { return {{"LANGUAGE", "en"}, {"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}; }

    static std::unique_ptr<test::XSession> session_;
    test::TempDir temp_{"settings-window"};
};
std::unique_ptr<test::XSession> SettingsWindowReal::session_;

bool near(test::Snapshot::Rgba a, test::Snapshot::Rgba b, int tolerance = 6) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST_F(SettingsWindowReal, SnapshotsOfEveryPageInThreeLanguages) {
    fs::create_directories(SHOTS);
    const struct {
        const char* code;
        const char* theme;
    } languages[] = {{"en", "dark"}, {"ja", "light"}, {"tg", "dark"}};
    for (const auto& language : languages) {
        // No update check: the tests reach no server.
        write_settings(std::string("version = 2\ncheck_updates = false\nlanguage = \"") + language.code + "\"\n");
        for (int page : {0, 1, 2, 3, 4, 6, 7, 8}) {
            SCOPED_TRACE(std::string(language.code) + " page " + std::to_string(page));
            const fs::path shot = SHOTS / (std::string(language.code) + "-" + std::to_string(page) + ".png");
            fs::remove(shot);
            auto env = english();
            env["ZENTARUKO_SNAPSHOT"] = shot.string();
            env["ZENTARUKO_SNAPSHOT_PAGE"] = std::to_string(page);
            env["ZENTARUKO_SNAPSHOT_THEME"] = language.theme;
            ASSERT_EQ(session_->run({PROGRAM, "settings"}, env, 60s), 0);
            auto picture = test::Snapshot::read(shot);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->width(), 800u);
            EXPECT_EQ(picture->height(), 640u);
            const bool dark = std::string(language.theme) == "dark";
            // The page's background, and the navigation column a shade apart.
            const auto page_fill = picture->at(790, 630);
            EXPECT_TRUE(near(page_fill, dark ? test::Snapshot::Rgba{24, 24, 27, 255}
                                             : test::Snapshot::Rgba{255, 255, 255, 255}));
            EXPECT_FALSE(near(picture->at(100, 630), page_fill, 2));
            // The selected row carries the accent pill; the title is drawn.
            const auto pill = picture->at(19, 86 + 36 * (page > 5 ? page - 1 : page));
            EXPECT_GT(pill.r, 200);
            EXPECT_LT(pill.b, 80);
            EXPECT_GT(picture->count_unlike(228, 24, 500, 52, page_fill), 40u);
        }
    }
    // The window reads its language from the file: the Japanese and Tajik
    // pictures differ from the English one where the titles are.
    auto en = test::Snapshot::read(SHOTS / "en-0.png"), tg = test::Snapshot::read(SHOTS / "tg-0.png");
    ASSERT_TRUE(en && tg);
    EXPECT_GT(en->count_different(*tg, 0, 60, 200, 360), 100u);
}

// At the smallest width every page, in the language with the longest
// texts, draws nothing in the strip between its cards' right edge and the
// scroll bar.
TEST_F(SettingsWindowReal, EveryPageFitsTheSmallestWidth) {
    fs::create_directories(SHOTS);
    write_settings("version = 2\ncheck_updates = false\nlanguage = \"de\"\n");
    test::write_text(session_->state_folder() / "zentaruko.log", "[1700000000.000] problem: an old failure\n");
    const struct {
        int page;
        const char* state;
    } shots[] = {{0, ""}, {1, ""}, {2, ""}, {3, ""}, {4, ""}, {6, ""}, {7, "bottom"}, {8, "by-hand"}, {8, "bottom"}};
    for (const auto& shot_of : shots) {
        SCOPED_TRACE(fmt::format("page {} {}", shot_of.page, shot_of.state));
        const fs::path shot = SHOTS / fmt::format("de-640-{}{}.png", shot_of.page, shot_of.state);
        fs::remove(shot);
        auto env = english();
        env["ZENTARUKO_SNAPSHOT"] = shot.string();
        env["ZENTARUKO_SNAPSHOT_PAGE"] = std::to_string(shot_of.page);
        env["ZENTARUKO_SNAPSHOT_WIDTH"] = "640";
        env["ZENTARUKO_SNAPSHOT_THEME"] = "light";
        if (*shot_of.state) env["ZENTARUKO_SNAPSHOT_STATE"] = shot_of.state;
        ASSERT_EQ(session_->run({PROGRAM, "settings"}, env, 60s), 0);
        auto picture = test::Snapshot::read(shot);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width(), 640u);
        // The cards end 28 points before the scroll bar's 10.
        EXPECT_EQ(picture->count_unlike(605, 0, 628, picture->height(), {255, 255, 255, 255}, 8), 0u);
    }
    // A broken file: its notice, with a long line of the file, stays inside
    // the column too.
    write_settings("version = 2\ncheck_updates = false\n[appearance]\naccent = \"" + std::string(300, 'c') +
                   "\" x # a comment after the mistake\n");
    const fs::path shot = SHOTS / "de-640-load-error.png";
    fs::remove(shot);
    auto env = english();
    env["ZENTARUKO_SNAPSHOT"] = shot.string();
    env["ZENTARUKO_SNAPSHOT_WIDTH"] = "640";
    env["ZENTARUKO_SNAPSHOT_THEME"] = "light";
    ASSERT_EQ(session_->run({PROGRAM, "settings"}, env, 60s), 0);
    auto picture = test::Snapshot::read(shot);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->count_unlike(605, 0, 628, picture->height(), {255, 255, 255, 255}, 8), 0u);
}

// The documentation states: the help panel, the end of the help page with
// its problem report, the AI apps page's two states and a failed check.
TEST_F(SettingsWindowReal, SnapshotsOfTheStatesInEnglishAndJapanese) {
    fs::create_directories(SHOTS);
    const struct {
        const char* state;
        int page;
    } states[] = {{"help", 0}, {"bottom", 7}, {"by-hand", 8}, {"first-run", 8}, {"bottom", 8}, {"update-failed", 0}};
    for (const char* code : {"en", "ja"}) {
        write_settings(std::string("version = 2\ncheck_updates = false\nlanguage = \"") + code + "\"\n");
        test::write_text(session_->state_folder() / "zentaruko.log", "[1700000000.000] problem: an old failure\n");
        for (const auto& s : states) {
            SCOPED_TRACE(std::string(code) + " " + s.state);
            const fs::path shot = SHOTS / fmt::format("{}-{}-{}.png", code, s.state, s.page);
            fs::remove(shot);
            auto env = english();
            env["ZENTARUKO_SNAPSHOT"] = shot.string();
            env["ZENTARUKO_SNAPSHOT_PAGE"] = std::to_string(s.page);
            env["ZENTARUKO_SNAPSHOT_STATE"] = s.state;
            env["ZENTARUKO_SNAPSHOT_THEME"] = std::string(code) == "en" ? "dark" : "light";
            ASSERT_EQ(session_->run({PROGRAM, "settings"}, env, 60s), 0);
            auto picture = test::Snapshot::read(shot);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->width(), 800u);
            EXPECT_EQ(picture->height(), 640u);
        }
        // The panel's backdrop covers the page around it.
        auto panel = test::Snapshot::read(SHOTS / fmt::format("{}-help-0.png", code));
        auto page = test::Snapshot::read(SHOTS / fmt::format("{}-update-failed-0.png", code));
        ASSERT_TRUE(panel && page);
        EXPECT_FALSE(near(panel->at(790, 630), page->at(790, 630), 4));
    }
    EXPECT_FALSE(fs::exists(session_->state_folder() / "ai-apps.asked")) << "snapshots answer nothing";
}

TEST_F(SettingsWindowReal, ASecondStartRaisesTheFirst) {
    write_settings("version = 2\ncheck_updates = false\n");
    // A program under the temporary folder counts as a passing copy and
    // writes no autostart entry: that folder is elsewhere here, wherever
    // the checkout lives.
    auto env = english();
    env["TMPDIR"] = (session_->home() / "tmp").string();
    fs::create_directories(env["TMPDIR"]);
    const pid_t pid = session_->start({PROGRAM, "settings"}, env);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::eventually([&] { return session_->windows_named("Zentaruko") == 1; }, 30s));
    wait_until_drawing();  // shown: mapping it no longer lifts it

    // Another window over it.
    Display* display = XOpenDisplay(session_->display().c_str());
    ASSERT_TRUE(display);
    const ::Window root = DefaultRootWindow(display);
    const ::Window cover = XCreateSimpleWindow(display, root, 0, 0, 900, 700, 0, 0, 0);
    XMapRaised(display, cover);
    XSync(display, False);
    const ::Window settings = ::Window(std::stoul(session_->window_id("Zentaruko")));
    // Whether the settings window lies above the cover in the stacking order.
    auto on_top = [&] {
        ::Window r = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(display, root, &r, &parent, &children, &n);
        int settings_at = -1, cover_at = -1;
        for (unsigned i = 0; i < n; ++i) {
            if (children[i] == cover) cover_at = int(i);
            if (children[i] == settings) settings_at = int(i);
        }
        if (children) XFree(children);
        return settings_at > cover_at;
    };
    // The cover stays above once the window's own raise of the first
    // hand-off has landed.
    ASSERT_TRUE(test::eventually([&] {
        XRaiseWindow(display, cover);
        XSync(display, False);
        return !on_top();
    }, 10s));

    const fs::path out = temp_ / "second";
    EXPECT_EQ(session_->run({PROGRAM, "settings"}, english(), 30s, out), 0);
    EXPECT_EQ(test::read_text(out), "");
    EXPECT_EQ(session_->windows_named("Zentaruko"), 1);  // no second window
    EXPECT_TRUE(test::eventually([&] { return on_top(); }, 10s));
    // Taken by the first, which may raise itself before it removes the file.
    EXPECT_TRUE(test::eventually([&] { return !fs::exists(session_->state_folder() / "settings.raise"); }, 10s));

    XDestroyWindow(display, cover);
    XCloseDisplay(display);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(test::wait_or_kill(pid, std::chrono::steady_clock::now() + 30s), 0);
}

// The switches act on the desktop's files at once; what they write passes
// desktop-file-validate.
TEST_F(SettingsWindowReal, StartAtLoginAndTheFileManagerMenu) {
    const fs::path autostart = session_->home() / ".config" / "autostart" / "zentaruko.desktop";
    const fs::path menu = session_->home() / ".local" / "share" / "applications" / "zentaruko-open-with.desktop";
    const fs::path script = session_->home() / ".local" / "share" / "nautilus" / "scripts" / "Convert with Zentaruko";
    auto validate = [&](const fs::path& entry) {
        const test::RunResult r = test::run({"desktop-file-validate", entry.string()});
        EXPECT_EQ(r.code, 0) << entry << "\n" << r.out;
        EXPECT_EQ(r.out, "") << entry;
    };
    write_settings("version = 2\ncheck_updates = false\n");
    // A program under the temporary folder counts as a passing copy and
    // writes no autostart entry: that folder is elsewhere here, wherever
    // the checkout lives.
    auto env = english();
    env["TMPDIR"] = (session_->home() / "tmp").string();
    fs::create_directories(env["TMPDIR"]);
    const pid_t pid = session_->start({PROGRAM, "settings"}, env);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::eventually([&] { return session_->windows_named("Zentaruko") == 1; }, 30s));
    wait_until_drawing();
    // On by default: the settings mode has written the entry.
    ASSERT_TRUE(fs::exists(autostart));
    validate(autostart);

    // The pointer comes in from outside, as a hand would.
    session_->move_pointer(1, 1);
    EXPECT_TRUE(click_until(723, 162, [&] { return !fs::exists(autostart); }));  // Launch at login: off
    EXPECT_TRUE(test::eventually([&] { return settings_text().find("launch_at_login = false\n") != std::string::npos; },
                                 10s));
    EXPECT_TRUE(click_until(723, 162, [&] { return fs::exists(autostart); }));  // on again
    validate(autostart);
    EXPECT_NE(test::read_text(autostart).find("Exec=\"" + PROGRAM + "\" daemon\n"), std::string::npos);

    EXPECT_FALSE(fs::exists(menu));
    EXPECT_TRUE(click_until(723, 214, [&] { return fs::exists(menu); }));  // the file manager menu: on
    validate(menu);
    EXPECT_NE(test::read_text(menu).find(" overlay --selection "), std::string::npos) << test::read_text(menu);
    EXPECT_TRUE(fs::exists(script));
    EXPECT_TRUE(click_until(723, 214, [&] { return !fs::exists(menu); }));  // off
    EXPECT_FALSE(fs::exists(script));

    ::kill(pid, SIGTERM);
    EXPECT_EQ(test::wait_or_kill(pid, std::chrono::steady_clock::now() + 30s), 0);
    EXPECT_NE(settings_text().find("launch_at_login = true\n"), std::string::npos) << settings_text();
}

}  // namespace
}  // namespace zk
