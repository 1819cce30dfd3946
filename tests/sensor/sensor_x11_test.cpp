// The sensor on a real X server (Xvfb), with the pointer driven by xdotool
// and a small client of the test's own that plays a file manager.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/record.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sensor/sensor.hpp"
#include "tests/support/process.hpp"
#include "tests/support/fake_file_manager.hpp"
#include "tests/support/xvfb.hpp"

using namespace std::chrono_literals;
using Kind = zk::SensorEvent::Kind;

namespace {

bool on_path(const char* name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find(':', start);
        std::string dir = path.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(zk::test::run(args).code, 0);
}

// A drag: press at (x, y), then three moves of 20 px to the right with
// pauses, as a hand would, then release. Relative moves go through XTest
// like a real device (a warp would produce no raw motion at all).
void drag_from(int x, int y) {
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1", "mousedown", "1", "sleep", "0.1",
             "mousemove_relative", "20", "0", "sleep", "0.2", "mousemove_relative", "20", "0", "sleep", "0.2",
             "mousemove_relative", "20", "0", "sleep", "0.2", "mouseup", "1", "sleep", "0.2"});
}

class SensorX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!on_path("Xvfb") || !on_path("xdotool")) return;
        display_ = zk::test::start_xvfb(xvfb_);
        if (display_.empty()) return;
        setenv("DISPLAY", display_.c_str(), 1);
        // No pointer acceleration: relative moves land where they say.
        if (Display* d = XOpenDisplay(nullptr)) {
            XChangePointerControl(d, True, True, 1, 1, 0);
            XCloseDisplay(d);
        }
    }
    static void TearDownTestSuite() {
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
        unsetenv("DISPLAY");
    }
    void SetUp() override {
        if (display_.empty()) GTEST_SKIP() << "Xvfb or xdotool is missing";
    }

    // Runs a sensor while `act` drives the pointer; returns what it sent.
    static std::vector<zk::SensorEvent> sense(const std::function<void()>& act, zk::SensorOptions options = {}) {
        auto sensor = zk::DragSensor::open(std::move(options));
        EXPECT_TRUE(sensor) << (sensor ? "" : sensor.error());
        if (!sensor) return {};
        std::mutex mutex;
        std::vector<zk::SensorEvent> events;
        std::jthread watcher([&](std::stop_token stop) {
            sensor->run(stop, [&](const zk::SensorEvent& e) {
                std::lock_guard lock(mutex);
                events.push_back(e);
            });
        });
        act();
        std::this_thread::sleep_for(200ms);
        watcher.request_stop();
        watcher.join();
        return events;
    }

    static inline pid_t xvfb_ = -1;
    static inline std::string display_;
};

TEST_F(SensorX11, DragFromAFileManagerGivesOneEvent) {
    zk::test::FakeFileManager fm({{"org.gnome.Nautilus", 100, 100, 400, 300}});
    ASSERT_TRUE(fm.ok());
    auto events = sense([] { drag_from(150, 150); });
    ASSERT_EQ(fm.selections_taken, 1);
    ASSERT_EQ(events.size(), 1u);
    // Recognised at the first move, when the client took the selection.
    EXPECT_EQ(events[0], (zk::SensorEvent{Kind::DragStarted, {170, 150}}));
}

TEST_F(SensorX11, DragOffTheDesktopWindow) {
    zk::test::FakeFileManager fm({{"some-desktop", 0, 0, 1024, 768, true}});
    ASSERT_TRUE(fm.ok());
    auto events = sense([] { drag_from(300, 300); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (zk::SensorEvent{Kind::DragStarted, {320, 300}}));
}

TEST_F(SensorX11, ClickRubberBandAndOtherProgramsGiveNothing) {
    zk::test::FakeFileManager fm({{"org.gnome.Nautilus", 100, 100, 400, 300}, {"Gimp", 600, 100, 300, 300}});
    ASSERT_TRUE(fm.ok());
    auto events = sense([&] {
        xdotool({"mousemove", "150", "150", "click", "1", "sleep", "0.2"});
        fm.drags = false;
        drag_from(150, 200);  // rubber band: far, but no drag selection
        fm.drags = true;
        drag_from(650, 150);  // a drag in a program that is no file manager
        drag_from(20, 20);    // on the bare root window
    });
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(fm.selections_taken, 1);
}

TEST_F(SensorX11, RingKeysDuringTheDragOnly) {
    zk::test::FakeFileManager fm({{"Thunar", 100, 100, 400, 300}});
    ASSERT_TRUE(fm.ok());
    zk::SensorOptions options;
    options.ring_keys = true;
    auto events = sense(
        [] {
            xdotool({"mousemove", "150", "150", "sleep", "0.1", "mousedown", "1", "sleep", "0.1",
                     "mousemove_relative", "30", "0", "sleep", "0.2", "keydown", "ctrl", "sleep", "0.1", "keyup", "ctrl",
                     // The right Alt key as AltGr reads on many layouts.
                     "keydown", "ISO_Level3_Shift", "sleep", "0.1", "keyup", "ISO_Level3_Shift", "mouseup", "1",
                     "sleep", "0.2", "keydown", "ctrl", "keyup", "ctrl", "sleep", "0.1"});
        },
        options);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::DragStarted);
    EXPECT_EQ(events[1], (zk::SensorEvent{Kind::RingKeyDuringDrag, {180, 150}}));
    EXPECT_EQ(events[2], (zk::SensorEvent{Kind::RingKeyDuringDrag, {180, 150}}));
}

// What the sensor asks the X server for, recorded by the server itself:
// pointer events, and in modifier mode the keyboard's modifier state, but
// never the presses of keys (which would hand it everything typed).
std::vector<std::vector<unsigned char>> recorded_selections(const zk::SensorOptions& options) {
    Display* control = XOpenDisplay(nullptr);
    Display* data = XOpenDisplay(nullptr);
    int xi = 0, event = 0, error = 0, major = 0, minor = 0;
    std::vector<std::vector<unsigned char>> requests;
    if (!control || !data || !XQueryExtension(control, "XInputExtension", &xi, &event, &error) ||
        !XRecordQueryVersion(control, &major, &minor)) {
        ADD_FAILURE() << "no XInput or RECORD extension";
        return requests;
    }
    XRecordRange* range = XRecordAllocRange();
    range->ext_requests.ext_major = {static_cast<unsigned char>(xi), static_cast<unsigned char>(xi)};
    range->ext_requests.ext_minor.first = X_XISelectEvents;
    range->ext_requests.ext_minor.last = X_XISelectEvents;
    XRecordClientSpec clients = XRecordFutureClients;
    XRecordContext context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(control, False);
    auto keep = [](XPointer closure, XRecordInterceptData* d) {
        if (d->category == XRecordFromClient && d->data_len > 0) {
            auto* out = reinterpret_cast<std::vector<std::vector<unsigned char>>*>(closure);
            out->emplace_back(d->data, d->data + d->data_len * 4);
        }
        XRecordFreeData(d);
    };
    XRecordEnableContextAsync(data, context, keep, reinterpret_cast<XPointer>(&requests));
    {
        auto sensor = zk::DragSensor::open(options);
        EXPECT_TRUE(sensor);
        for (int i = 0; i < 20; ++i) {
            XRecordProcessReplies(data);
            std::this_thread::sleep_for(10ms);
        }
    }
    XRecordDisableContext(control, context);
    XSync(control, False);
    XRecordProcessReplies(data);
    XRecordFreeContext(control, context);
    XCloseDisplay(data);
    XCloseDisplay(control);
    return requests;
}

TEST_F(SensorX11, NeverAsksForKeyPresses) {
    for (bool ring_keys : {false, true}) {
        zk::SensorOptions options;
        options.ring_keys = ring_keys;
        auto requests = recorded_selections(options);
        ASSERT_FALSE(requests.empty()) << ring_keys;
        bool pointer = false;
        for (const auto& r : requests) {
            ASSERT_GE(r.size(), 12u);
            const std::uint16_t masks = static_cast<std::uint16_t>(r[8] | (r[9] << 8));
            std::size_t at = 12;
            for (std::uint16_t m = 0; m < masks && at + 4 <= r.size(); ++m) {
                const std::size_t length = static_cast<std::size_t>(r[at + 2] | (r[at + 3] << 8)) * 4;
                std::vector<unsigned char> bits(r.begin() + at + 4, r.begin() + std::min(r.size(), at + 4 + length));
                auto set = [&](int type) { return type / 8 < int(bits.size()) && (bits[type / 8] >> (type % 8)) & 1; };
                for (int key : {XI_KeyPress, XI_KeyRelease, XI_RawKeyPress, XI_RawKeyRelease})
                    EXPECT_FALSE(set(key)) << "event type " << key << ", ring keys " << ring_keys;
                pointer = pointer || set(XI_RawButtonPress);
                at += 4 + length;
            }
        }
        EXPECT_TRUE(pointer);
    }
}

TEST_F(SensorX11, InputSnapshot) {
    xdotool({"mousemove", "321", "123", "keydown", "shift", "mousedown", "1"});
    auto snap = zk::input_snapshot();
    xdotool({"mouseup", "1", "keyup", "shift"});
    EXPECT_TRUE(snap.cursor_ok);
    EXPECT_EQ(snap.x, 321);
    EXPECT_EQ(snap.y, 123);
    EXPECT_TRUE(snap.button);
    EXPECT_TRUE(snap.shift);
    EXPECT_FALSE(snap.ctrl);
    EXPECT_FALSE(snap.alt);
    EXPECT_FALSE(snap.cmd);
    EXPECT_FALSE(snap.escape);
    auto after = zk::input_snapshot();
    EXPECT_FALSE(after.button);
    EXPECT_FALSE(after.shift);
    xdotool({"keydown", "ISO_Level3_Shift"});
    auto altgr = zk::input_snapshot();
    xdotool({"keyup", "ISO_Level3_Shift"});
    EXPECT_TRUE(altgr.alt);
}

TEST_F(SensorX11, SwappedButtonsMakeTheRightButtonPrimary) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    unsigned char normal[64];
    int n = XGetPointerMapping(d, normal, sizeof normal);
    ASSERT_GE(n, 3);
    unsigned char swapped[64];
    std::copy(normal, normal + n, swapped);
    std::swap(swapped[0], swapped[2]);
    // The server may answer MappingBusy while a button is down; retry.
    while (XSetPointerMapping(d, swapped, n) == MappingBusy) std::this_thread::sleep_for(20ms);
    XSync(d, False);
    xdotool({"mousemove", "50", "50", "mousedown", "3"});
    auto snap = zk::input_snapshot();
    xdotool({"mouseup", "3"});
    while (XSetPointerMapping(d, normal, n) == MappingBusy) std::this_thread::sleep_for(20ms);
    XCloseDisplay(d);
    EXPECT_TRUE(snap.button);
}

}  // namespace

namespace {

TEST_F(SensorX11, LostServerEndsTheWatchNotTheProcess) {
    pid_t own = -1;
    std::string name = zk::test::start_xvfb(own);
    ASSERT_FALSE(name.empty());
    setenv("DISPLAY", name.c_str(), 1);
    auto sensor = zk::DragSensor::open();
    setenv("DISPLAY", display_.c_str(), 1);
    ASSERT_TRUE(sensor);
    auto ended = std::async(std::launch::async, [&] { return sensor->run(std::stop_token(), [](const zk::SensorEvent&) {}); });
    std::this_thread::sleep_for(100ms);
    kill(own, SIGKILL);
    waitpid(own, nullptr, 0);
    ASSERT_EQ(ended.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(ended.get());
}

}  // namespace
