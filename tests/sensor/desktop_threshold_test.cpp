// The desktop's drag threshold as its XSETTINGS manager and GTK's settings
// file give it, a mutation driver over the XSETTINGS reader, and the sensor
// taking it up on a real X server.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <random>
#include <string>

#include "platform/sensor/sensor.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/xvfb.hpp"

namespace {

using namespace std::string_literals;

// The XSETTINGS wire form, in either byte order.
struct Settings {
    // Set this before the first setting is added: card() encodes each number at once, so a later
    // change would reach only the header.
    bool big = false;
    std::string body;
    int count = 0;

    void card(std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            // Picks which byte goes out next. For 12 in four bytes, LSB first shifts by 0, 8, 16,
            // 24 and gives 0C 00 00 00; MSB first gives 00 00 00 0C.
            const int shift = 8 * (big ? bytes - 1 - i : i);
            body += static_cast<char>((v >> shift) & 0xFF);
        }
    }
    void name(std::uint8_t type, const std::string& n) {
        body += static_cast<char>(type);
        body += '\0';
        card(static_cast<std::uint32_t>(n.size()), 2);
        body += n;
        // Pads to a multiple of four, while the length written above stays unpadded:
        // "Net/ThemeName" has 13 bytes and gets 3 more. The outer % 4 keeps a name of 20 bytes
        // from getting 4.
        body.append((4 - n.size() % 4) % 4, '\0');
        // The serial of the setting's last change, left at zero.
        card(0, 4);
        ++count;
    }
    Settings& integer(const std::string& n, std::int32_t v) {
        name(0, n);
        card(static_cast<std::uint32_t>(v), 4);
        return *this;
    }
    Settings& text(const std::string& n, const std::string& v) {
        name(1, n);
        card(static_cast<std::uint32_t>(v.size()), 4);
        body += v;
        body.append((4 - v.size() % 4) % 4, '\0');
        return *this;
    }
    Settings& color(const std::string& n) {
        name(2, n);
        // Four 16-bit channels, already a multiple of four. A reader has to step over exactly
        // these eight bytes to find the next setting.
        body.append(8, '\x7F');
        return *this;
    }
    std::string data() const {
        // A second Settings serves as scratch space for the 12-byte header, so data() leaves this
        // one unchanged and can be called again after more settings are added.
        Settings head;
        head.big = big;
        head.body += static_cast<char>(big ? 1 : 0);
        head.body.append(3, '\0');
        head.card(7, 4);
        head.card(static_cast<std::uint32_t>(count), 4);
        return head.body + body;
    }
};

const std::string kThreshold = "Net/DndDragThreshold";

TEST(DesktopThreshold, XSettingsInEitherByteOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MSB first" : "LSB first");
        Settings s;
        s.big = big;
        s.text("Net/ThemeName", "Adwaita").color("Gtk/Color").integer("Net/DoubleClickTime", 400).integer(kThreshold, 12);
        EXPECT_EQ(zk::xsettings_integer(s.data(), kThreshold), 12);
        EXPECT_EQ(zk::xsettings_integer(s.data(), "Net/DoubleClickTime"), 400);
        EXPECT_EQ(zk::xsettings_integer(s.data(), "Net/ThemeName"), std::nullopt);  // a string
        EXPECT_EQ(zk::xsettings_integer(s.data(), "Net/Missing"), std::nullopt);
        const std::string whole = s.data();
        // The threshold was added last, so the missing byte is the last one of its value.
        EXPECT_EQ(zk::xsettings_integer(whole.substr(0, whole.size() - 1), kThreshold), std::nullopt);
    }
    EXPECT_EQ(zk::xsettings_integer("", kThreshold), std::nullopt);
    // The s suffix keeps the zero bytes, which a plain literal would end at. The first byte names
    // neither byte order, and the header stops after four bytes.
    EXPECT_EQ(zk::xsettings_integer("\x02\0\0\0"s, kThreshold), std::nullopt);
}

TEST(DesktopThreshold, GtkSettingsFile) {
    const struct {
        std::string text;
        std::optional<std::int32_t> threshold;
    } rows[] = {
        {"[Settings]\ngtk-theme-name=Adwaita\ngtk-dnd-drag-threshold = 10\n", 10},
        {"[Settings]\ngtk-dnd-drag-threshold=3\ngtk-dnd-drag-threshold=9\n", 9},
        {"[Other]\ngtk-dnd-drag-threshold=10\n", std::nullopt},
        {"[Settings]\n# gtk-dnd-drag-threshold=10\n", std::nullopt},
        {"[Settings]\ngtk-dnd-drag-threshold=ten\n", std::nullopt},
        {"", std::nullopt},
    };
    // The second row shows that the last of two assignments counts: 3, then 9, gives 9.
    for (const auto& row : rows) EXPECT_EQ(zk::gtk_ini_drag_threshold(row.text), row.threshold) << row.text;
}

// Any bytes read as a value or nothing, without reading past their end.
TEST(DesktopThreshold, MutatedXSettings) {
    std::mt19937 rng(61);
    Settings s;
    s.text("Net/ThemeName", "Adwaita").color("Gtk/Color").integer(kThreshold, 12);
    const std::string seed = s.data();
    // Aimed at lengths and counts, as all ones or all zeros, and at the type bytes of strings and
    // colors.
    const std::vector<std::string> tokens = {"\xFF\xFF\xFF\xFF"s, "\0\0\0\0"s, "\x01"s, "\x02"s, kThreshold};
    for (int round = 0; round < 20000; ++round) {
        const std::string mutant = zk::test::mutate(seed, rng, tokens);
        (void)zk::xsettings_integer(mutant, kThreshold);
    }
}

// The sensor reads the threshold of the session it watches: from an
// XSETTINGS manager when one runs, else from GTK's file, else 4.
TEST(DesktopThreshold, TheSensorTakesTheDesktopsThreshold) {
    pid_t xvfb = -1;
    const std::string display = zk::test::start_xvfb(xvfb);
    if (display.empty()) GTEST_SKIP() << "Xvfb is missing";
    zk::test::TempDir home("threshold");
    setenv("DISPLAY", display.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    unsetenv("XDG_SESSION_TYPE");
    // Opens a new sensor for each reading, so it meets the settings as they are at that moment.
    // The -1 on failure matches no expected distance.
    auto distance = [] {
        auto sensor = zk::DragSensor::open();
        EXPECT_TRUE(sensor) << (sensor ? "" : sensor.error());
        return sensor ? sensor->drag_distance() : -1;
    };
    // The distance is twice the threshold: the default 4 gives 8, the file's 6 gives 12 and the
    // manager's 20 gives 40.
    EXPECT_EQ(distance(), 8);
    zk::test::write_text(home.path() / "config" / "gtk-3.0" / "settings.ini", "[Settings]\ngtk-dnd-drag-threshold=6\n");
    EXPECT_EQ(distance(), 12);

    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    const Window manager = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Settings s;
    s.integer(kThreshold, 20);
    const std::string data = s.data();
    const Atom property = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
    XChangeProperty(d, manager, property, property, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    // Ownership comes after the property, so whoever finds the owner finds its settings too. On
    // screen 0 the selection is _XSETTINGS_S0.
    XSetSelectionOwner(d, XInternAtom(d, ("_XSETTINGS_S" + std::to_string(DefaultScreen(d))).c_str(), False), manager,
                       CurrentTime);
    // Xlib buffers requests; this waits until the server has handled them, before the next sensor
    // opens.
    XSync(d, False);
    // GTK's file still says 6, so 40 also shows that the manager goes first. The connection stays
    // open until here, since closing it destroys the window and ends its ownership.
    EXPECT_EQ(distance(), 40);
    XCloseDisplay(d);
    unsetenv("DISPLAY");
    unsetenv("XDG_CONFIG_HOME");
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
}

}  // namespace
