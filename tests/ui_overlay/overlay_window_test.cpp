// The overlay's real window under a private Xvfb: the standby hand-off over
// a pipe, the wheel's snapshot, clicks at the sectors the geometry gives,
// digits and Escape, a drop from our own drag source, and the see-through
// corners under a compositor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <thread>

#include "core/tools/tools.hpp"
#include "platform/text.hpp"
#include "tests/support/process.hpp"
#include "tests/support/x_session.hpp"
#include "ui/overlay/overlay_app.hpp"
#include "ui/texts/texts.hpp"
#include "ui/wheel/rings.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path PROGRAM = fs::path(ZK_BINARY_DIR) / "tests/ui_overlay/overlay_run";
const fs::path SOURCE = fs::path(ZK_BINARY_DIR) / "tests/ui_overlay/xdnd_source";
constexpr float SCALE = 0.85F;  // the default wheel scale
const Vec2 CENTRE = {overlay_inner_size(SCALE).x / 2, 218 * SCALE + 54};

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
};

class OverlayWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::XSession::xvfb_installed()) GTEST_SKIP() << test::XSession::missing_reason();
        ASSERT_TRUE(session_.ok());
        ASSERT_TRUE(fs::exists(PROGRAM));
    }
    void TearDown() override {
        if (pid_ > 0) test::wait_or_kill(pid_, std::chrono::steady_clock::now());
    }

    void start(std::vector<std::string> args, const fs::path& in = {}, std::map<std::string, std::string> extra = {}) {
        args.insert(args.begin(), PROGRAM.string());
        extra["ZENTARUKO_TIMING"] = "1";
        test::StartOptions o;
        o.in = in;
        o.out = session_.home() / "overlay.out";
        o.env = session_.environment(extra);
        pid_ = test::start_program(args, o);
        ASSERT_GT(pid_, 0);
    }
    int wait_exit(std::chrono::seconds limit = 20s) {
        const int code = test::wait_or_kill(pid_, std::chrono::steady_clock::now() + limit);
        pid_ = -1;
        return code;
    }

    std::optional<Geometry> geometry() const {
        const auto r = session_.tool({"xwininfo", "-name", "Zentaruko"});
        std::smatch m;
        Geometry g;
        auto field = [&](const char* name, int& out) {
            const std::regex re(std::string(name) + ":\\s+(-?\\d+)");
            if (!std::regex_search(r.out, m, re)) return false;
            out = std::stoi(m[1]);
            return true;
        };
        if (!field("Absolute upper-left X", g.x) || !field("Absolute upper-left Y", g.y) ||
            !field("Width", g.width) || !field("Height", g.height))
            return std::nullopt;
        g.viewable = r.out.find("Map State: IsViewable") != std::string::npos;
        return g;
    }
    // How often the log says a wheel was shown.
    std::size_t wheels_shown() const {
        const std::string all = log();
        std::size_t n = 0;
        for (std::size_t at = all.find(": wheel shown\n"); at != std::string::npos; at = all.find(": wheel shown\n", at + 1))
            ++n;
        return n;
    }
    // Waits for the `n`th wheel of the test on the screen: keys sent before
    // its frame is out may reach no window on a busy machine.
    void wait_wheel_shown(std::size_t n) const {
        EXPECT_TRUE(test::eventually([&] { return wheels_shown() >= n; }, 30s)) << log();
    }
    // The window once it is on the screen (not at its standby place).
    Geometry shown_window() const {
        std::optional<Geometry> g;
        test::eventually([&] { return (g = geometry()) && g->x > -1000 && g->viewable; }, 30s);
        EXPECT_TRUE(g && g->x > -1000 && g->viewable) << "no shown window";
        return g.value_or(Geometry{});
    }
    std::string log() const {
        std::ifstream f(session_.state_folder() / "zentaruko.log");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool log_has(const std::string& text, std::chrono::milliseconds limit = 10s) const {
        return test::eventually([&] { return log().find(text) != std::string::npos; }, limit);
    }
    // The Convert ring's actions as the overlay builds them for these files.
    std::vector<std::string> convert_ids(const std::vector<fs::path>& files) const {
        const ToolInventory inventory = probe_tools(session_.state_folder() / "tools.cache");
        const WheelRings rings = build_rings(files, inventory);
        return ring_ids(files, rings.current_ring);
    }
    std::vector<std::string> ring_ids(const std::vector<fs::path>& files, std::size_t ring) const {
        const ToolInventory inventory = probe_tools(session_.state_folder() / "tools.cache");
        const WheelRings rings = build_rings(files, inventory);
        std::vector<std::string> ids;
        for (const Action* a : rings.rings[ring]) ids.emplace_back(a->id);
        return ids;
    }
    // Clicks the sector of action `id` on ring `ring` of a wheel shown for the files.
    void click_action(const std::vector<fs::path>& files, std::size_t ring, const std::string& id) {
        const auto ids = ring_ids(files, ring);
        const auto at = std::find(ids.begin(), ids.end(), id);
        ASSERT_NE(at, ids.end()) << id;
        const Geometry g = shown_window();
        // The rings are built once the converters are known.
        ASSERT_TRUE(log_has("converters detected"));
        std::this_thread::sleep_for(200ms);
        const auto [x, y] = sector_point(g, ids.size(), std::size_t(at - ids.begin()));
        session_.move_pointer(x, y);
        std::this_thread::sleep_for(300ms);
        session_.click();
    }
    std::vector<fs::path> two_pictures() const {
        std::vector<fs::path> files = {session_.home() / "a.png", session_.home() / "b b.png"};
        for (const auto& f : files)
            EXPECT_EQ(test::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=32x24", "-frames:v",
                                 "1", f.string()})
                          .code,
                      0);
        return files;
    }
    // A drag from our source (with its options `source_options`) that
    // enters an overlay started at a point (with `options`) and drops the
    // files on sector `sector` of `count`, where the angle rule puts it;
    // the overlay has ended when this returns.
    void drag_onto_sector(std::vector<std::string> options, std::vector<std::string> source_options,
                          const std::vector<fs::path>& files, std::size_t count, std::size_t sector) {
        session_.move_pointer(20, 20);
        session_.tool({"xdotool", "mousedown", "1"});
        options.insert(options.end(), {"--at", "960", "540"});
        const std::size_t before = wheels_shown();
        start(options);
        const Geometry g = shown_window();
        // The sectors take drops once the wheel with every converter's item
        // is out; on a busy machine that comes well after the first frame.
        wait_wheel_shown(before + 1);
        ASSERT_TRUE(log_has("converters detected"));
        const auto id = session_.tool({"xdotool", "search", "--name", "^Zentaruko$"});
        const std::string window = std::string(trim_ascii_space(id.out));
        ASSERT_FALSE(window.empty());
        const double a = -std::numbers::pi / 2 + (double(sector) + 0.5) * 2 * std::numbers::pi / double(count);
        const int x = g.x + int(std::lround(CENTRE.x + 150 * SCALE * std::cos(a)));
        const int y = g.y + int(std::lround(CENTRE.y + 150 * SCALE * std::sin(a)));
        std::vector<std::string> drag = {"env", "DISPLAY=" + session_.display(), SOURCE.string()};
        drag.insert(drag.end(), source_options.begin(), source_options.end());
        drag.insert(drag.end(), {window, std::to_string(x), std::to_string(y)});
        for (const auto& f : files) drag.push_back(f.string());
        const auto dragged = test::run(drag);
        EXPECT_EQ(dragged.code, 0) << dragged.out;
        session_.tool({"xdotool", "mouseup", "1"});
        EXPECT_EQ(wait_exit(), 0);
    }
    // Screen point of sector i's region.
    std::pair<int, int> sector_point(const Geometry& g, std::size_t count, std::size_t i) const {
        const Vec2 p = sector_region_centre(CENTRE, SCALE, count, i);
        return {g.x + int(std::lround(p.x)), g.y + int(std::lround(p.y))};
    }

    test::XSession session_;
    pid_t pid_ = -1;
};

TEST_F(OverlayWindowTest, AStandbyShowsTheWheelCentredOnTheHandOffPoint) {
    const fs::path fifo = session_.home() / "hand-off";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // A drag is in progress: the button is down somewhere else.
    session_.move_pointer(20, 20);
    session_.tool({"xdotool", "mousedown", "1"});
    start({"--standby"}, fifo);
    ASSERT_TRUE(log_has("first frame"));
    EXPECT_EQ(session_.windows_named("Zentaruko"), 1);
    EXPECT_LT(geometry().value_or(Geometry{}).x, -1000);

    const std::string line = "900 500\n";
    ASSERT_EQ(::write(writer, line.data(), line.size()), ssize_t(line.size()));
    ::close(writer);
    const Geometry g = shown_window();
    EXPECT_NEAR(g.x + CENTRE.x, 900, 1);
    EXPECT_NEAR(g.y + CENTRE.y, 500, 1);
    EXPECT_TRUE(log_has("standby shown"));
    EXPECT_TRUE(log_has("wheel shown"));
    EXPECT_TRUE(log_has("window: floating=true, software=false, ppp=1, inner=[" + std::to_string(g.x)));
    // Released without a drop: the wheel closes by itself.
    session_.tool({"xdotool", "mouseup", "1"});
    EXPECT_EQ(wait_exit(), 0);
    const std::string out = [&] {
        std::ifstream f(session_.home() / "overlay.out");
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }();
    EXPECT_NE(out.find("ms: hand-off line read"), std::string::npos) << out;
}

TEST_F(OverlayWindowTest, ABadLineOrAClosedInputEndsTheStandbyWithZero) {
    for (const std::string text : {std::string("100 200 3\n"), std::string(), std::string(100, '7') + "\n"}) {
        const fs::path file = session_.home() / "line";
        std::ofstream(file, std::ios::binary) << text;
        start({"--standby"}, file);
        EXPECT_EQ(wait_exit(), 0) << text;
    }
    EXPECT_EQ(session_.windows_named("Zentaruko"), 0);
}

TEST_F(OverlayWindowTest, TheWheelWithFilesLooksRight) {
    const auto files = two_pictures();
    const fs::path shot = session_.home() / "wheel.png";
    start({files[0].string(), files[1].string()}, {}, {{"ZENTARUKO_SNAPSHOT", shot.string()}, {"ZENTARUKO_SNAPSHOT_HOVER", "0"}});
    EXPECT_EQ(wait_exit(), 0);
    const auto picture = test::Snapshot::read(shot);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), std::uint32_t(std::ceil(overlay_inner_size(SCALE).x)));
    // The hovered first sector is the accent; the one opposite is not.
    const std::size_t n = convert_ids(files).size();
    const Vec2 hovered = sector_region_centre(CENTRE, SCALE, n, 0);
    const Vec2 other = sector_region_centre(CENTRE, SCALE, n, n / 2);
    const auto a = picture->at(std::uint32_t(hovered.x), std::uint32_t(hovered.y));
    const auto b = picture->at(std::uint32_t(other.x), std::uint32_t(other.y));
    EXPECT_GT(a.r, 200);
    EXPECT_GT(a.r - a.b, 100);
    EXPECT_LT(std::abs(b.r - b.b), 30);
    // Nothing is drawn in the corners (the shape cuts them off).
    const auto corner = picture->at(2, picture->height() - 3);
    EXPECT_EQ(corner.r + corner.g + corner.b, 0);
}

TEST_F(OverlayWindowTest, AClickOnASectorReachesTheChoiceSeamWithItsItem) {
    const auto files = two_pictures();
    const auto ids = convert_ids(files);
    ASSERT_GE(ids.size(), 3U);
    start({"--at", "960", "540", files[0].string(), files[1].string()});
    const Geometry g = shown_window();
    ASSERT_TRUE(log_has("first frame"));
    const auto [x, y] = sector_point(g, ids.size(), 2);
    session_.move_pointer(x, y);
    std::this_thread::sleep_for(300ms);
    session_.click();
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_NE(log().find("choice: " + ids[2]), std::string::npos) << log();
    EXPECT_EQ(log().find("choice: " + ids[1]), std::string::npos);
}

TEST_F(OverlayWindowTest, DigitsArrowsAndEnterChooseAndEscapeCloses) {
    const auto files = two_pictures();
    const auto ids = convert_ids(files);
    ASSERT_GE(ids.size(), 2U);
    start({"--at", "960", "540", files[0].string(), files[1].string()});
    Geometry g = shown_window();
    // Over the wheel, where the keys go without a window manager.
    session_.move_pointer(g.x + int(CENTRE.x), g.y + int(CENTRE.y));
    wait_wheel_shown(1);
    std::this_thread::sleep_for(300ms);
    session_.key("2");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_NE(log().find("choice: " + ids[1]), std::string::npos) << log();

    // Two steps right from no focus, then Enter: the second item again.
    const auto chosen = [&](const std::string& id) {
        const std::string all = log(), line = "choice: " + id + "\n";
        std::size_t n = 0;
        for (std::size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++n;
        return n;
    };
    start({"--at", "960", "540", files[0].string(), files[1].string()});
    g = shown_window();
    wait_wheel_shown(2);
    std::this_thread::sleep_for(300ms);
    session_.key("Right");
    session_.key("Right");
    session_.key("Return");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(chosen(ids[1]), 2U) << log();

    start({"--at", "960", "540", files[0].string(), files[1].string()});
    g = shown_window();
    wait_wheel_shown(3);
    std::this_thread::sleep_for(300ms);
    session_.key("Escape");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_EQ(log().find("choice: " + ids[0]), std::string::npos);
}

// Escape pressed and released at once while another window has the
// keyboard: the press is seen however short, not only a key held down when
// the keys are polled.
TEST_F(OverlayWindowTest, AQuickEscapeWithoutTheFocusCloses) {
    const auto files = two_pictures();
    Display* display = XOpenDisplay(session_.display().c_str());
    ASSERT_TRUE(display);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        start({"--at", "960", "540", files[0].string(), files[1].string()});
        shown_window();
        ASSERT_TRUE(log_has("first frame"));
        session_.move_pointer(10, 10);
        XSetInputFocus(display, None, RevertToNone, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(300ms);
        session_.tool({"xdotool", "key", "--delay", "0", "Escape"});
        EXPECT_EQ(wait_exit(), 0);
    }
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XCloseDisplay(display);
    EXPECT_EQ(log().find("choice: "), std::string::npos) << log();
}

TEST_F(OverlayWindowTest, FilesDraggedFromOurSourceAreDroppedOnASector) {
    const auto files = two_pictures();
    const auto ids = convert_ids(files);
    ASSERT_GE(ids.size(), 4U);
    drag_onto_sector({}, {}, files, ids.size(), 3);
    EXPECT_NE(log().find("choice: " + ids[3]), std::string::npos) << log();
}

TEST_F(OverlayWindowTest, ADropListOverFourMebibytesIsTakenWhole) {
    // Past the first read of the list: a cut there would end in part of a
    // path and lose the rest.
    constexpr std::size_t LIST_BYTES = 5u << 20;
    const auto files = two_pictures();
    const auto ids = convert_ids(files);
    ASSERT_GE(ids.size(), 4U);
    drag_onto_sector({"--record"}, {"--pad-to", std::to_string(LIST_BYTES)}, files, ids.size(), 1);
    const std::size_t line = ("file://" + files[0].string() + "\r\n").size();
    // The copies of the first file, then both files.
    const std::size_t listed = (LIST_BYTES + line - 1) / line + 2;
    EXPECT_NE(log().find("files: " + std::to_string(listed) + ", last: " + files[1].string() + "\n"),
              std::string::npos)
        << log().substr(0, 2000);
    EXPECT_NE(log().find("choice: " + ids[1]), std::string::npos);
}

TEST_F(OverlayWindowTest, AtTwiceTheDensityTheWheelIsTwiceAsLargeAndStillCentred) {
    {
        Display* d = XOpenDisplay(session_.display().c_str());
        ASSERT_TRUE(d);
        const std::string resources = "Xft.dpi:\t192\n";
        XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
        XCloseDisplay(d);
    }
    const auto files = two_pictures();
    start({"--at", "960", "540", files[0].string(), files[1].string()});
    // Opened where the kit puts it, then placed: the window line says when.
    ASSERT_TRUE(log_has("ppp=2"));
    const Geometry g = shown_window();
    EXPECT_EQ(g.width, int(std::ceil(overlay_inner_size(SCALE).x * 2)));
    EXPECT_NEAR(g.x + 2 * CENTRE.x, 960, 1);
    EXPECT_NEAR(g.y + 2 * CENTRE.y, 540, 1);
    // A sector's centre in pixels is still that sector.
    const auto ids = convert_ids(files);
    const Vec2 p = sector_region_centre(CENTRE, SCALE, ids.size(), 1);
    session_.move_pointer(g.x + int(std::lround(2 * p.x)), g.y + int(std::lround(2 * p.y)));
    std::this_thread::sleep_for(300ms);
    session_.click();
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_NE(log().find("choice: " + ids[1]), std::string::npos) << log();
}

TEST_F(OverlayWindowTest, TwoPicturesDroppedOnJpgBecomeTwoJpgsAndTheWheelCloses) {
    const auto files = two_pictures();
    start({"--at", "960", "540", files[0].string(), files[1].string()});
    click_action(files, 0, "img.jpg");
    EXPECT_EQ(wait_exit(), 0);
    for (const char* name : {"a.jpg", "b b.jpg"}) {
        const auto probe = test::run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width", "-of",
                                      "csv=p=0", (session_.home() / name).string()});
        EXPECT_EQ(probe.out, "mjpeg,32\n") << name;
    }
    EXPECT_NE(log().find("choice: img.jpg"), std::string::npos);
    // The busy lock went with the job.
    for (const auto& e : fs::directory_iterator(session_.state_folder()))
        EXPECT_FALSE(e.path().filename().string().starts_with("wheel-busy-")) << e.path();
}

TEST_F(OverlayWindowTest, ACopiedPathStaysOnTheClipboardAfterTheOverlayHasEnded) {
    if (!test::find_program("xclip")) GTEST_SKIP() << "xclip is not installed";
    const auto files = two_pictures();
    start({"--at", "960", "540", "--ring", "2", files[0].string(), files[1].string()});
    click_action(files, 2, "act.copy_path");
    EXPECT_EQ(wait_exit(), 0) << log();
    const auto pasted = session_.tool({"xclip", "-o", "-selection", "clipboard"});
    EXPECT_EQ(pasted.out, files[0].string() + "\n" + files[1].string());
}

TEST_F(OverlayWindowTest, MoveToAsksZenityForTheFolderAndRemembersIt) {
    const auto files = two_pictures();
    const fs::path target = session_.home() / "picked folder";
    fs::create_directories(target);
    const fs::path bin = session_.home() / "bin";
    fs::create_directories(bin);
    // The test's stand-in for the dialog: it answers with the folder.
    test::write_script(bin / "zenity", "printf '%s\\n' \"$*\" > '" + (session_.home() / "zenity-args").string() +
                                           "'\nprintf '%s\\n' '" + target.string() + "'\n");
    start({"--at", "960", "540", "--ring", "2", files[0].string(), files[1].string()}, {},
          {{"PATH", bin.string() + ":" + std::getenv("PATH")}});
    click_action(files, 2, "act.move_to");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_TRUE(fs::exists(target / "a.png"));
    EXPECT_TRUE(fs::exists(target / "b b.png"));
    EXPECT_FALSE(fs::exists(files[0]));
    EXPECT_EQ(test::read_text(session_.state_folder() / "last-folder"), target.string());
    EXPECT_EQ(test::read_text(session_.home() / "zenity-args"), "--file-selection --directory --title=Move to\n");
}

// Without zenity the sector says what to install instead of closing silently.
TEST_F(OverlayWindowTest, CopyToWithoutZenitySaysSo) {
    const auto files = two_pictures();
    const fs::path bin = session_.home() / "no-zenity";
    fs::create_directories(bin);
    start({"--at", "960", "540", "--ring", "2", files[0].string(), files[1].string()}, {}, {{"PATH", bin.string()}});
    click_action(files, 2, "act.copy_to");
    EXPECT_TRUE(test::eventually(
        [&] { return log().find("problem: wheel: file dialogs need zenity") != std::string::npos; }, 20s))
        << log();
    session_.key("Escape");
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_TRUE(fs::exists(files[0]));
}

TEST_F(OverlayWindowTest, EscapeDuringAZipLeavesNoReservedNameBehind) {
    // Far more zeros than can be packed before Escape comes.
    const fs::path folder = session_.home() / "A";
    fs::create_directories(folder);
    {
        std::ofstream big(folder / "big.txt");
    }
    fs::resize_file(folder / "big.txt", std::uintmax_t(64) << 30);
    const std::vector<fs::path> files = {folder};
    start({"--at", "960", "540", "--ring", "2", folder.string()});
    click_action(files, 2, "act.zip");
    // The archive is written under a hidden work name until it is finished.
    ASSERT_TRUE(test::eventually(
        [&] {
            for (const auto& e : fs::directory_iterator(session_.home()))
                if (e.path().filename().string().starts_with(".zentaruko-")) return true;
            return false;
        },
        10s));
    session_.key("Escape");
    EXPECT_EQ(wait_exit(40s), 0);
    for (const auto& e : fs::directory_iterator(session_.home())) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.starts_with("A.zip") || name.starts_with(".zentaruko-")) << name;
    }
}

// The root window's pixel as the screen shows it.
std::optional<test::Snapshot::Rgba> screen_pixel(const std::string& display, int x, int y) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return std::nullopt;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    std::optional<test::Snapshot::Rgba> out;
    if (image) {
        const unsigned long p = XGetPixel(image, 0, 0);
        out = test::Snapshot::Rgba{std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), 255};
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return out;
}

TEST_F(OverlayWindowTest, UnderACompositorTheDesktopShowsThroughTheCorners) {
    const auto xcompmgr = test::find_program("xcompmgr");
    if (!xcompmgr) GTEST_SKIP() << "xcompmgr is not installed";
    // A desktop of one colour the compositor paints: the root's pixmap.
    {
        Display* d = XOpenDisplay(session_.display().c_str());
        ASSERT_TRUE(d);
        const int screen = DefaultScreen(d);
        const Pixmap p = XCreatePixmap(d, DefaultRootWindow(d), 8, 8, unsigned(DefaultDepth(d, screen)));
        GC gc = XCreateGC(d, p, 0, nullptr);
        XSetForeground(d, gc, 0x3060C0);
        XFillRectangle(d, p, gc, 0, 0, 8, 8);
        XFreeGC(d, gc);
        XSetWindowBackgroundPixmap(d, DefaultRootWindow(d), p);
        XClearWindow(d, DefaultRootWindow(d));
        XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&p), 1);
        XSetCloseDownMode(d, RetainPermanent);
        XCloseDisplay(d);
    }
    const pid_t compositor = session_.start({xcompmgr->string()});
    ASSERT_GT(compositor, 0);
    std::this_thread::sleep_for(500ms);
    const auto files = two_pictures();
    start({"--at", "960", "540", files[0].string(), files[1].string()});
    const Geometry g = shown_window();
    ASSERT_TRUE(log_has("first frame"));
    // Inside the window's shape (radius 198·s + 3) but past the drawn disc
    // (192·s): without per-pixel alpha this ring would be black.
    const double r = 192 * SCALE + 4, a = std::numbers::pi / 4;
    const int x = g.x + int(std::lround(CENTRE.x + r * std::cos(a)));
    const int y = g.y + int(std::lround(CENTRE.y + r * std::sin(a)));
    // The wheel itself is drawn over the desktop.
    const auto [sx, sy] = sector_point(g, convert_ids(files).size(), 1);
    // The wheel's opening and the compositor's repaint take their time on a
    // busy machine: the screen is read until it shows the drawn wheel.
    std::optional<test::Snapshot::Rgba> seen, sector;
    const auto desktop_through = [&] { return seen && seen->b > 90 && seen->b > seen->r + 40; };
    const auto wheel_drawn = [&] { return sector && std::abs(sector->b - sector->r) < 40; };
    test::eventually([&] {
        seen = screen_pixel(session_.display(), x, y);
        sector = screen_pixel(session_.display(), sx, sy);
        return desktop_through() && wheel_drawn();
    }, 30s);
    ASSERT_TRUE(seen && sector);
    EXPECT_TRUE(desktop_through()) << int(seen->r) << "," << int(seen->g) << "," << int(seen->b);
    EXPECT_TRUE(wheel_drawn()) << int(sector->r) << "," << int(sector->g) << "," << int(sector->b);
    EXPECT_TRUE(log_has("window: floating=true"));
    session_.key("Escape");
    EXPECT_EQ(wait_exit(), 0);
    test::wait_or_kill(compositor, std::chrono::steady_clock::now());
}

}  // namespace
}  // namespace zk
