#include <gtest/gtest.h>

#include "platform/sensor/sensor.hpp"

namespace {

using Kind = zk::SensorEvent::Kind;
constexpr std::uint32_t kClient = 0x00400000;

TEST(SensorState, DistanceIsTheLargerAxisAndMustBeExceeded) {
    struct Case {
        int dx, dy;
        bool drag;
    };
    for (auto c : {Case{8, 0, false}, Case{9, 0, true}, Case{0, -9, true}, Case{6, 6, false}, Case{-8, 8, false}}) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        zk::SensorState s;
        s.press(100, 100, kClient);
        EXPECT_FALSE(s.selection_taken(kClient, 100, 100));  // taken early, before the move
        auto e = s.motion(100 + c.dx, 100 + c.dy);
        EXPECT_EQ(e.has_value(), c.drag);
        if (e) {
            EXPECT_EQ(*e, (zk::SensorEvent{Kind::DragStarted, {100 + c.dx, 100 + c.dy}}));
        }
    }
}

TEST(SensorState, OneReportPerPressAndOnlyForThePressedClient) {
    zk::SensorState s;
    s.press(10, 10, kClient);
    EXPECT_FALSE(s.motion(40, 10));  // far enough, but no drag selection yet (a rubber band)
    EXPECT_FALSE(s.selection_taken(kClient + 0x200000, 41, 10));  // another client's drag
    auto e = s.selection_taken(kClient, 42, 11);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->at, (zk::DragStart{42, 11}));
    EXPECT_FALSE(s.motion(80, 10));
    EXPECT_FALSE(s.selection_taken(kClient, 80, 10));
    EXPECT_TRUE(s.dragging());
    s.release();
    EXPECT_FALSE(s.dragging());
    EXPECT_FALSE(s.motion(200, 200));
}

TEST(SensorState, PressOutsideAFileViewNeverReports) {
    zk::SensorState s;
    s.press(0, 0, std::nullopt);
    EXPECT_FALSE(s.wants_motion());
    EXPECT_FALSE(s.motion(50, 50));
    EXPECT_FALSE(s.selection_taken(kClient, 50, 50));
}

TEST(SensorState, RingKeysOnlyWhileDragging) {
    zk::SensorState s;
    EXPECT_FALSE(s.ring_key(1, 1));
    s.press(0, 0, kClient);
    s.selection_taken(kClient, 0, 0);
    ASSERT_TRUE(s.motion(20, 0));
    EXPECT_EQ(s.ring_key(21, 2), (zk::SensorEvent{Kind::RingKeyDuringDrag, {21, 2}}));
    EXPECT_TRUE(s.ring_key(21, 2));  // key repeats report again
    s.release();
    EXPECT_FALSE(s.ring_key(21, 2));
}

TEST(SensorEvent, DebugFormAndDistance) {
    EXPECT_EQ(zk::debug_form({Kind::DragStarted, {10, -20}}), "DragStarted(DragStart { x: 10, y: -20 })");
    EXPECT_EQ(zk::debug_form({Kind::RingKeyDuringDrag, {1, 2}}), "RingKeyDuringDrag(DragStart { x: 1, y: 2 })");
    EXPECT_EQ(zk::drag_distance_for(4), 8);
    EXPECT_EQ(zk::drag_distance_for(1), 8);
    EXPECT_EQ(zk::drag_distance_for(6), 12);
}

TEST(DragSensor, NoDisplayMeansACleanRefusal) {
    unsetenv("DISPLAY");
    auto s = zk::DragSensor::open();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "cannot install the drag sensor: no X11 display (DISPLAY is not set)");
    EXPECT_FALSE(zk::input_snapshot().cursor_ok);
}

TEST(DragSensor, WaylandSessionIsRefused) {
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    setenv("DISPLAY", ":0", 1);
    auto s = zk::DragSensor::open();
    unsetenv("XDG_SESSION_TYPE");
    unsetenv("DISPLAY");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "cannot install the drag sensor: this is a Wayland session; only X11 sessions can be watched");
}

TEST(DragSensor, UnreachableDisplay) {
    setenv("DISPLAY", ":987", 1);
    auto s = zk::DragSensor::open();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "cannot install the drag sensor: cannot open the X11 display :987");
    unsetenv("DISPLAY");
}

}  // namespace
