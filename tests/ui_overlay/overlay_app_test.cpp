// The overlay's reducer driven frame by frame with a fake clock: each mode's
// start, the hand-off, the timers and fades, placement, rings, keys, drops.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ui/overlay/content.hpp"
#include "ui/overlay/hand_off.hpp"
#include "ui/overlay/overlay_app.hpp"

namespace zk {
namespace {

// The frames keep a pointer to this inventory, so it has to outlive them. Being empty, it leaves
// the wheel with what needs no installed tool.
const ToolInventory NO_TOOLS{};
// One monitor with its full area first and its work area second: the lowest 40 pixels are outside
// the work area.
const std::vector<Monitor> SCREEN = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};

// Scale and language are fixed, so the positions and texts expected below do not depend on the
// defaults.
Settings scale_one() {
    Settings s = default_settings();
    s.appearance.wheel_scale = 1;
    s.language = LanguageSetting::En;
    return s;
}

// The arguments pick the mode: files given, a point to show the wheel at, standby, or none of
// them, which waits for a drop in a window that is not moved.
OverlayStart start_with(std::vector<std::filesystem::path> files, std::optional<std::pair<int, int>> at = {},
                        bool standby = false) {
    OverlayStart s;
    s.files = std::move(files);
    if (at) s.at = std::pair<std::int32_t, std::int32_t>(at->first, at->second);
    s.standby = standby;
    s.settings = scale_one();
    return s;
}

// One frame's input: the clock, the inventory and the screen, the cursor
// polled at a window point when given (the window sits at the origin).
struct Frame {
    FrameInput in;
    // A new frame has no key, button or file in it, and nothing carries over from the frame
    // before. A button or key that stays down, or files that stay over the wheel, must be given
    // again on each frame; leaving them out means released or gone.
    explicit Frame(double now) {
        in.now = now;
        in.inventory = &NO_TOOLS;
        in.monitors = SCREEN;
        in.outer_position = Vec2{0, 0};
        in.snapshot = InputSnapshot{};
    }
    Frame& pointer(Vec2 p) {
        in.snapshot->cursor_ok = true;
        // The snapshot holds whole pixels, so the point is rounded. Tests with polar points
        // therefore stay clear of edges where one pixel would matter.
        in.snapshot->x = std::int32_t(std::lround(p.x));
        in.snapshot->y = std::int32_t(std::lround(p.y));
        return *this;
    }
    Frame& button() { return in.snapshot->button = true, *this; }
    Frame& key(OverlayKey k) { return in.keys.push_back(k), *this; }
    Frame& hover(std::vector<std::filesystem::path> f) { return in.hovering = std::move(f), *this; }
    Frame& drop(std::vector<std::filesystem::path> f) { return in.dropped = std::move(f), *this; }
    Commands run(OverlayApp& app) { return step(app, in); }
};

// A point at distance d (in units of s) and angle from the top, clockwise.
Vec2 polar(const OverlayApp& app, float d, double degrees) {
    // The quarter turn taken off puts 0 degrees at the top. As y grows downwards, larger angles go
    // clockwise: 0 gives sine -1, straight up, and 90 gives cosine 1, to the right.
    const double a = degrees * std::numbers::pi / 180 - std::numbers::pi / 2;
    return {app.centre.x + float(d * app.scale * std::cos(a)), app.centre.y + float(d * app.scale * std::sin(a))};
}

OverlayApp with_png() {
    OverlayApp app = make_overlay_app(start_with({"/tmp/a.png"}));
    // This first frame brings the inventory, which turns the placeholders into real items. Without
    // it there would be nothing to choose.
    Frame(0).run(app);
    return app;
}

TEST(OverlayStartTest, EachModeStartsAsItsTableSays) {
    {
        OverlayApp app = make_overlay_app(start_with({"/tmp/a.png"}));
        EXPECT_TRUE(app.started_with_files);
        EXPECT_FALSE(app.waiting_for_drop);
        EXPECT_EQ(app.items.size(), 6U);
        EXPECT_TRUE(app.items[0].placeholder);
        // The inventory is not there yet: the placeholders stay.
        FrameInput in = Frame(0).in;
        in.inventory = nullptr;
        step(app, in);
        EXPECT_TRUE(app.items[0].placeholder);
        Frame(0.1).run(app);
        ASSERT_TRUE(app.has_selection());
        EXPECT_FALSE(app.items.empty());
        EXPECT_FALSE(app.items[0].placeholder);
    }
    {
        OverlayApp app = make_overlay_app(start_with({}, std::pair{960, 540}));
        EXPECT_FALSE(app.waiting_for_drop);
        const Commands c = Frame(0).run(app);
        ASSERT_TRUE(c.move_to);
        // The centre lies 232 from the left edge and 272 from the top of the window, so the point
        // (960, 540) puts the window at (728, 268).
        EXPECT_FLOAT_EQ(c.move_to->x, 960 - 232);
        EXPECT_FLOAT_EQ(c.move_to->y, 540 - 272);
        EXPECT_EQ(c.timing, std::vector<std::string>{"first frame"});
        EXPECT_TRUE(c.placed);
        // The placement is reported once; a later frame does not repeat it.
        EXPECT_FALSE(Frame(0.1).run(app).placed);
    }
    {
        OverlayApp app = make_overlay_app(start_with({}, {}, true));
        EXPECT_TRUE(app.hand_off);
        EXPECT_TRUE(app.waiting_for_drop);
        const Commands c = Frame(0).run(app);
        // A standby window is given its shape in advance but is not moved, since its point comes
        // with the hand-off. It asks for no repaint either, so it rests until something wakes it.
        EXPECT_FALSE(c.move_to);
        EXPECT_TRUE(c.shape);
        EXPECT_EQ(c.timing, std::vector<std::string>{"first frame"});
        EXPECT_FALSE(c.repaint_after_ms);
        // Hidden, it never closes by itself and ignores Escape.
        EXPECT_FALSE(Frame(500).key(OverlayKey::Escape).run(app).close);
        EXPECT_FALSE(app.closing_at);
    }
    {
        OverlayApp app = make_overlay_app(start_with({}));
        EXPECT_TRUE(app.waiting_for_drop);
        const Commands c = Frame(0).run(app);
        EXPECT_FALSE(c.move_to);
    }
}

TEST(OverlayHandOffTest, TheLineShowsTheWheelAtItsPointOnce) {
    OverlayApp app = make_overlay_app(start_with({}, {}, true));
    Frame(0).run(app);
    Frame(3).run(app);
    Frame f(5);
    f.in.hand_off = std::pair{HandOff{100, 200, 1}, scale_one()};
    const Commands c = f.run(app);
    EXPECT_EQ(c.timing, std::vector<std::string>{"standby shown"});
    EXPECT_TRUE(c.start_pointer_watch);
    EXPECT_FALSE(app.hand_off);
    EXPECT_FALSE(app.waiting_for_drop);
    // The wheel counts as shown from the hand-off at 5, not from the start at 0; otherwise the
    // time spent in standby would count as time on the screen.
    EXPECT_EQ(app.shown_at, 5);
    // Near the corner the window is kept 8 points inside the work area.
    ASSERT_TRUE(c.move_to);
    // Unclamped, the window would be at 100 - 232 = -132 and 200 - 272 = -72, so both coordinates
    // are raised to the margin of 8.
    EXPECT_EQ(*c.move_to, (Vec2{8, 8}));
    // The ring request waits for the rings: dragged files make them.
    EXPECT_EQ(app.current_ring(), 0U);
    Frame(5.1).hover({"/tmp/a.png"}).run(app);
    EXPECT_EQ(app.current_ring(), 1U);
    EXPECT_TRUE(app.items[0].on_outer_ring);
}

TEST(OverlayHandOffTest, LinesThatFitAndLinesThatEndTheStandby) {
    struct Case {
        std::string_view line;
        std::optional<HandOff> want;
    };
    // A line holds two or three whole numbers that fit 32 bits, with an optional sign and blanks
    // around them; a third number must be 0, 1 or 2. 2147483648 is one more than fits, and a lone
    // "+" has no digits. One bad part refuses the whole line, so no half-read point comes out.
    const Case cases[] = {
        {"100 200", HandOff{100, 200, std::nullopt}},
        {"100 200 1", HandOff{100, 200, 1}},
        {"  +5\t-7  2 \r", HandOff{5, -7, 2}},
        {"-2147483648 2147483647", HandOff{INT32_MIN, INT32_MAX, std::nullopt}},
        {"100 200 +0", HandOff{100, 200, 0}},
        {"100 200 3", std::nullopt},
        {"100 200 -1", std::nullopt},
        {"100", std::nullopt},
        {"", std::nullopt},
        {"x y", std::nullopt},
        {"1 2 0 4", std::nullopt},
        {"2147483648 0", std::nullopt},
        {"1.5 2", std::nullopt},
        {"+ 2", std::nullopt},
        {"1 2\xff", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_hand_off_line(c.line), c.want) << c.line;
}

TEST(OverlayTimersTest, ADragThatNeverEntersClosesOnReleaseOrAtTheLimit) {
    {
        OverlayApp app = make_overlay_app(start_with({}, std::pair{960, 540}));
        Frame(0).button().run(app);
        // The button is first seen up here, yet the wheel does not close on this frame: files just
        // dropped may still be on their way. It asks for a look again within a second.
        EXPECT_EQ(Frame(0.5).run(app).repaint_after_ms, 1000U);
        EXPECT_FALSE(app.closing_at);
        Frame(0.81).run(app);
        EXPECT_EQ(app.closing_at, 0.81);
        // Closing begins at 0.81 and the window goes once the fade of 0.12 seconds is over, at
        // 0.93. So 0.9 is too early and 0.94 is late enough.
        EXPECT_FALSE(Frame(0.9).run(app).close);
        EXPECT_TRUE(Frame(0.94).run(app).close);
    }
    {
        OverlayApp app = make_overlay_app(start_with({}, std::pair{960, 540}));
        // The button stays down in both frames, so the release rule cannot apply and the limit of
        // 8 seconds is what closes the wheel.
        Frame(7.9).button().run(app);
        EXPECT_FALSE(app.closing_at);
        Frame(8.01).button().run(app);
        EXPECT_TRUE(app.closing_at);
    }
    {
        OverlayApp app = make_overlay_app(start_with({}));
        // Opened without a point, the wheel waits for up to 90 seconds, as no drag is under way
        // that would bring files soon.
        Frame(89).run(app);
        EXPECT_FALSE(app.closing_at);
        Frame(90.01).run(app);
        EXPECT_TRUE(app.closing_at);
        // Past its limit a window asks for no heartbeat.
        OverlayApp late = make_overlay_app(start_with({}));
        late.closing_at.reset();
        EXPECT_EQ(Frame(50).run(late).repaint_after_ms, 1000U);
    }
    {
        // Started with files: no time limit.
        OverlayApp app = with_png();
        Frame(1000).run(app);
        EXPECT_FALSE(app.closing_at);
        EXPECT_FALSE(Frame(1001).run(app).repaint_after_ms);
    }
}

TEST(OverlayTimersTest, FilesThatLeaveCloseTheWheelAfterAWhileUnlessTheyComeBack) {
    OverlayApp app = make_overlay_app(start_with({}, std::pair{960, 540}));
    Frame(0).button().run(app);
    // While files are over the wheel it asks for a frame every 250 ms, which is how it notices
    // that they have gone.
    EXPECT_EQ(Frame(1).hover({"/tmp/a.png"}).run(app).repaint_after_ms, 250U);
    EXPECT_TRUE(app.drag_entered);
    // Left at 1.2: the frame asks for the one that closes.
    const Commands left = Frame(1.2).run(app);
    EXPECT_EQ(app.leave_at, 1.2);
    ASSERT_TRUE(left.repaint_after_ms);
    // The files may stay away for about 0.7 seconds. A frame asked for much sooner would find that
    // time not yet over.
    EXPECT_GE(*left.repaint_after_ms, 700U);
    Frame(1.8).run(app);
    EXPECT_FALSE(app.closing_at);
    // Back again: the leave is forgotten.
    Frame(1.85).hover({"/tmp/a.png"}).run(app);
    EXPECT_FALSE(app.leave_at);
    // The files are gone again from 2.0, and the time starts anew. Counted from the first leave at
    // 1.2 it would have run out at 1.9, but 2.65 is still open and 2.71 is not.
    Frame(2.0).run(app);
    Frame(2.65).run(app);
    EXPECT_FALSE(app.closing_at);
    Frame(2.71).run(app);
    EXPECT_EQ(app.closing_at, 2.71);
}

TEST(OverlayTimersTest, ResultsCloseOnTheirTimers) {
    {
        OverlayApp app = with_png();
        Commands c;
        // A Job outcome marks the item Busy at once, before the job has sent a message. Later
        // messages carry no item number, so the app remembers which one is running.
        apply_choice(app, 0, {ChoiceOutcome::Kind::Job, {}, {}}, 1, c);
        EXPECT_EQ(app.items[0].state, WheelItemState::Busy);
        Frame f(2);
        f.in.job_messages = {{JobMessageKind::Progress, WheelItemState::Progress, 0.5F, {}}};
        f.run(app);
        EXPECT_EQ(app.items[0].state, WheelItemState::Progress);
        EXPECT_FLOAT_EQ(app.items[0].fraction, 0.5F);
        Frame g(3);
        g.in.job_messages = {{JobMessageKind::Success, {}, 0, {}}};
        // A success stays on show for 750 ms. The frame at 3 asks to be called back exactly then,
        // so 3.74 is still open and 3.75 closes.
        EXPECT_EQ(g.run(app).repaint_after_ms, 750U);
        EXPECT_EQ(app.items[0].state, WheelItemState::Done);
        Frame(3.74).run(app);
        EXPECT_FALSE(app.closing_at);
        Frame(3.75).run(app);
        EXPECT_TRUE(app.closing_at);
    }
    {
        OverlayApp app = with_png();
        Commands c;
        apply_choice(app, 1, {ChoiceOutcome::Kind::Failure, {}, "disk full"}, 1, c);
        EXPECT_EQ(app.result.message, "disk full");
        // The card blocks choosing.
        EXPECT_FALSE(Frame(2).key(OverlayKey::Digit1).run(app).choose);
        // A failure made at 1 stays for 7 seconds, far longer than a success, so that its text can
        // be read: 7.9 is still open and 8 closes.
        Frame(7.9).run(app);
        EXPECT_FALSE(app.closing_at);
        Frame(8).run(app);
        EXPECT_TRUE(app.closing_at);
        OverlayApp clicked = with_png();
        apply_choice(clicked, 1, {ChoiceOutcome::Kind::Failure, {}, "x"}, 1, c);
        Frame f(2);
        // A click closes the failure card before its time is up.
        f.in.clicked = true;
        f.run(clicked);
        EXPECT_TRUE(clicked.closing_at);
    }
}

TEST(OverlayTimersTest, FadesInAndOutExceptOnTheSoftwareRenderer) {
    OverlayApp app = make_overlay_app(start_with({}, std::pair{960, 540}));
    EXPECT_FLOAT_EQ(overlay_opacity(app, 0), 0);
    // Halfway through the 0.15 seconds the opacity is already 1 - 0.5³ = 0.875: the fade starts
    // fast and ends slowly.
    EXPECT_NEAR(overlay_opacity(app, 0.075), 1 - 0.125, 1e-5);
    EXPECT_FLOAT_EQ(overlay_opacity(app, 0.15), 1);
    // A wait of 0 asks for the next frame at once, which keeps the fade moving. The button is held
    // so that the release rule stays out of this test.
    EXPECT_EQ(Frame(0.1).button().run(app).repaint_after_ms, 0U);
    Commands c;
    start_closing(app, 1, c);
    EXPECT_FLOAT_EQ(overlay_opacity(app, 1), 1);
    // The fade out takes 0.12 seconds, so 1.06 is its middle. The curve runs on what is left of
    // the time, which gives 0.875 again and a steep drop at the end.
    EXPECT_NEAR(overlay_opacity(app, 1.06), 1 - 0.125, 1e-5);
    EXPECT_FALSE(Frame(1.1).button().run(app).close);
    EXPECT_TRUE(Frame(1.12).button().run(app).close);

    OverlayStart s = start_with({}, std::pair{960, 540});
    s.software = true;
    OverlayApp soft = make_overlay_app(s);
    EXPECT_FLOAT_EQ(overlay_opacity(soft, 0), 1);
    EXPECT_NE(Frame(0).button().run(soft).repaint_after_ms, 0U);
    start_closing(soft, 1, c);
    // Without fades the window is invisible as soon as closing starts, and the same instant's
    // frame already closes it.
    EXPECT_FLOAT_EQ(overlay_opacity(soft, 1), 0);
    EXPECT_TRUE(Frame(1).button().run(soft).close);
}

TEST(OverlayPlacementTest, TheWheelStaysOnTheWorkArea) {
    const std::optional<PixelRect> work = PixelRect{0, 0, 1920, 1040};
    struct Case {
        int x, y;
        Vec2 want;
    };
    // W = 464, H = 490 at scale 1; the centre is 272 below the top.
    const Case cases[] = {
        {960, 540, {728, 268}},
        {0, 0, {8, 8}},
        {1919, 1079, {1920 - 464 - 8, 1040 - 490 - 8}},
        {1900, 300, {1920 - 464 - 8, 28}},
    };
    // The first point needs no clamping. For (1900, 300), x would be 1668 and is held at 1920 -
    // 464 - 8 = 1448, while y = 300 - 272 = 28 stays as it is: each axis is clamped by itself.
    for (const Case& c : cases) EXPECT_EQ(anchored_position(c.x, c.y, 1, 1, work), c.want) << c.x << "," << c.y;
    // Unknown work area: unclamped; twice the pixels: half the points.
    EXPECT_EQ(anchored_position(0, 0, 1, 1, std::nullopt), (Vec2{-232, -272}));
    // At two pixels per point the pixel position is halved first: 2000 / 2 - 232 = 768 and 1000 /
    // 2 - 272 = 228.
    EXPECT_EQ(anchored_position(2000, 1000, 2, 1, std::nullopt), (Vec2{768, 228}));
    // A work area smaller than the window: the top-left margin.
    EXPECT_EQ(anchored_position(100, 100, 1, 1, PixelRect{0, 0, 300, 300}), (Vec2{8, 8}));
    // The monitor holding the point, else the nearest.
    const std::vector<Monitor> two = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                                      {{1920, 0, 3840, 1080}, {1920, 30, 3840, 1080}}};
    // The point is looked up in the full area but the work area is returned. So (2000, 10) finds
    // the second monitor, though it lies above that monitor's work area, which starts at 30.
    EXPECT_EQ(work_area_near(two, 2000, 10), (PixelRect{1920, 30, 3840, 1080}));
    EXPECT_EQ(work_area_near(two, 5000, -10), (PixelRect{1920, 30, 3840, 1080}));
    EXPECT_FALSE(work_area_near({}, 0, 0));
}

TEST(OverlayPlacementTest, TheShapeIsTheCircleAndTheTabBand) {
    const WindowShape s = overlay_shape({232, 272}, 1, false, 1);
    EXPECT_EQ(s.cx, 232);
    EXPECT_EQ(s.cy, 272);
    // The shape reaches 3 pixels past what is drawn.
    EXPECT_EQ(s.radius, 198 + 3);
    // w = min((464 - 38) / 3, 150) = 142, B = 440.
    EXPECT_EQ(s.band, (PixelRect{12 - 3, 8 - 3, 452 + 3, 52 + 3}));
    EXPECT_EQ(s.corner, 50);
    // The 3 pixels are added after scaling, so they do not double at two pixels per point.
    EXPECT_EQ(overlay_shape({232, 272}, 1, true, 2).radius, 384 + 3);
}

TEST(OverlayPlacementTest, ANewPixelScaleReplacesTheWindowAtMostTwice) {
    OverlayApp app = make_overlay_app(start_with({}, std::pair{960, 540}));
    int moves = 0;
    for (int i = 0; i < 6; ++i) {
        Frame f(0.01 * i);
        // The scale flips on every frame, as it could when a window placed for one monitor lands
        // on another with a different scale. The first placement and two replacements make three
        // moves; without the limit there would be six.
        f.in.ppp = i % 2 ? 2.0F : 1.0F;
        f.button();
        if (f.run(app).move_to) ++moves;
    }
    EXPECT_EQ(moves, 3);
    EXPECT_EQ(app.replace_count, 2);
}

TEST(OverlayRingsTest, RingKeysRequestsAndTabsSwitchTheRing) {
    OverlayApp app = with_png();
    ASSERT_EQ(app.current_ring(), 0U);
    // Each ring needs actions here, as a ring without them cannot be switched to and the checks
    // below would fail for another reason.
    for (std::size_t r = 0; r < RING_COUNT; ++r) ASSERT_FALSE(app.rings.rings[r].empty()) << r;
    Frame ctrl(1);
    ctrl.in.snapshot->ctrl = true;
    ctrl.run(app);
    EXPECT_EQ(app.current_ring(), 1U);
    // Releasing the key does not switch back; Shift with Ctrl is Convert.
    Frame(1.1).run(app);
    EXPECT_EQ(app.current_ring(), 1U);
    Frame both(1.2);
    both.in.snapshot->ctrl = both.in.snapshot->shift = true;
    // Shift is not just ignored beside Ctrl: together they lead back to ring 0, although Ctrl
    // alone gives ring 1.
    both.run(app);
    EXPECT_EQ(app.current_ring(), 0U);
    // The toolkit's Alt counts too.
    Frame alt(1.3);
    alt.in.toolkit_alt = true;
    alt.run(app);
    EXPECT_EQ(app.current_ring(), 2U);
    Frame tab(1.4);
    tab.in.tab_clicked = 1;
    tab.run(app);
    EXPECT_EQ(app.current_ring(), 1U);
    EXPECT_TRUE(tab_enabled(app, 2));

    // A ring request from the command line is applied once the rings exist.
    OverlayStart s = start_with({"/tmp/a.png"});
    s.ring = 2;
    OverlayApp requested = make_overlay_app(s);
    Frame(0).run(requested);
    EXPECT_EQ(requested.current_ring(), 2U);
    // The request is used up once applied. Left standing, it could pull the wheel back after the
    // user had switched rings.
    EXPECT_FALSE(requested.ring_request);

    // Tab geometry: tab i spans m_i .. m_i + w.
    const TabBand band = tab_band(app.centre);
    EXPECT_EQ(tab_at(app.centre, {band.tab_left(2) + 5, 30}), 2U);
    EXPECT_FALSE(tab_at(app.centre, {band.tab_left(2) + 5, 50}));
}

TEST(OverlayKeysTest, DigitsArrowsAndEnter) {
    OverlayApp app = with_png();
    const std::size_t n = app.items.size();
    ASSERT_GE(n, 3U);
    struct Case {
        std::vector<OverlayKey> keys;
        std::optional<std::size_t> focus;
        std::optional<std::size_t> chosen;
    };
    // Digits count from 1 and items from 0, so Digit2 chooses item 1. With no focus, Right and
    // Down start at the first item, Left and Up at the last. Left then Right goes to n - 1 and
    // wraps to 0. When Digit3 and Digit2 share a frame, Digit2 wins. Enter acts after the arrows
    // of its frame, and without a focus it chooses nothing.
    const Case cases[] = {
        {{OverlayKey::Digit2}, std::nullopt, 1},
        {{OverlayKey::Digit9}, std::nullopt, n >= 9 ? std::optional<std::size_t>(8) : std::nullopt},
        {{OverlayKey::Digit0}, std::nullopt, std::nullopt},
        {{OverlayKey::Digit3, OverlayKey::Digit2}, std::nullopt, 1},
        {{OverlayKey::Right}, 0, std::nullopt},
        {{OverlayKey::Down}, 0, std::nullopt},
        {{OverlayKey::Left}, n - 1, std::nullopt},
        {{OverlayKey::Up}, n - 1, std::nullopt},
        {{OverlayKey::Left, OverlayKey::Right}, 0, std::nullopt},
        // Presses quicker than a frame arrive together: each is a step.
        {{OverlayKey::Right, OverlayKey::Right}, 1, std::nullopt},
        {{OverlayKey::Right, OverlayKey::Right, OverlayKey::Enter}, 1, 1},
        {{OverlayKey::Up, OverlayKey::Up}, n - 2, std::nullopt},
        {{OverlayKey::Enter}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each row gets a new wheel, so no focus is carried over from the row before.
        OverlayApp a = with_png();
        Frame f(1);
        f.in.keys = c.keys;
        const Commands cmd = f.run(a);
        EXPECT_EQ(a.keyboard_focus, c.focus);
        EXPECT_EQ(cmd.choose, c.chosen);
        // The keyboard focus is also shown as the hovered item, so drawing needs to look at one
        // value only.
        if (c.focus) EXPECT_EQ(a.hovered, c.focus);
    }
    // Focus on item 1, then Enter chooses it; a digit wins over the focus.
    Frame(1).key(OverlayKey::Right).run(app);
    Frame(1.1).key(OverlayKey::Right).run(app);
    EXPECT_EQ(app.keyboard_focus, 1U);
    // Space chooses the focused item just as Enter does.
    EXPECT_EQ(Frame(1.2).key(OverlayKey::Space).run(app).choose, 1U);
    EXPECT_EQ(Frame(1.3).key(OverlayKey::Digit1).run(app).choose, 0U);
    // Moving the pointer ends the keyboard focus.
    Frame(1.4).pointer({10, 10}).run(app);
    EXPECT_FALSE(app.keyboard_focus);
    // A ring switch ends the focus: it named an item of the old ring.
    Frame(1.5).key(OverlayKey::Right).run(app);
    ASSERT_EQ(app.keyboard_focus, 0U);
    Frame shift(1.6);
    shift.in.snapshot->ctrl = true;
    shift.run(app);
    EXPECT_EQ(app.current_ring(), 1U);
    EXPECT_FALSE(app.keyboard_focus);
    EXPECT_FALSE(app.hovered);
    // Five items and a 9: nothing.
    OverlayApp few = with_png();
    // Cutting the list to five makes Digit9 point past its end; the index has to be checked
    // against the items before it is used.
    few.items.resize(5);
    EXPECT_FALSE(Frame(1).key(OverlayKey::Digit9).run(few).choose);
}

TEST(OverlayKeysTest, EscapeClosesInEveryShownState) {
    {
        OverlayApp app = with_png();
        const Commands c = Frame(1).key(OverlayKey::Escape).run(app);
        EXPECT_TRUE(app.closing_at);
        // No job is running, so there is nothing to cancel and the caller is not asked to.
        EXPECT_FALSE(c.cancel_job);
    }
    {
        OverlayApp app = with_png();
        Commands c;
        apply_choice(app, 0, {ChoiceOutcome::Kind::Job, {}, {}}, 1, c);
        Frame f(2);
        f.in.snapshot->escape = true;  // seen without the keyboard focus
        // Closing alone would leave the job working unseen, so Escape also asks the caller to
        // cancel it.
        EXPECT_TRUE(f.run(app).cancel_job);
        EXPECT_TRUE(app.closing_at);
    }
    {
        OverlayApp app = with_png();
        Commands c;
        apply_choice(app, 0, {ChoiceOutcome::Kind::Failure, {}, "bad"}, 1, c);
        Frame(2).key(OverlayKey::Escape).run(app);
        // Escape does not wait for the failure card's own time, which would run until 8.
        EXPECT_EQ(app.closing_at, 2);
    }
    {
        OverlayApp app = make_overlay_app(start_with({}));
        Frame(2).key(OverlayKey::Escape).run(app);
        EXPECT_TRUE(app.closing_at);
    }
}

TEST(OverlayDropTest, WhereTheFilesLandDecides) {
    const std::vector<std::filesystem::path> files = {"/tmp/a.png", "/tmp/b.png"};
    struct Case {
        const char* what;
        float distance;
        bool chooses;
    };
    // The distances fall on both sides of each edge: 60 lies in the dead zone, 71.5 just outside
    // it, 150 well inside a sector and 210 past the wheel's rim.
    const Case cases[] = {{"sector", 150, true}, {"centre", 60, false}, {"just past the dead zone", 71.5F, true},
                          {"outside", 210, false}};
    for (const Case& c : cases) {
        OverlayApp app = make_overlay_app(start_with({}, std::pair{960, 540}));
        Frame(0).button().run(app);
        // The hover comes first because it makes the selection and marks a sector. The last part
        // of this test shows that a drop without it chooses nothing.
        Frame(0.3).button().hover(files).pointer(polar(app, c.distance, 100)).run(app);
        ASSERT_TRUE(app.has_selection()) << c.what;
        const std::size_t n = app.items.size();
        // On the drop frame the polled state no longer counts: the drop's own
        // position (the window's pointer) decides.
        Frame drop(0.4);
        // The polled point (1, 1) is a decoy: if it were used, no case would choose an item.
        drop.drop(files).pointer({1, 1}).in.toolkit_pointer = polar(app, c.distance, 100);
        const Commands cmd = drop.run(app);
        if (c.chooses) {
            // Sectors are 360 / n degrees wide and start at the top. With six items each takes 60
            // degrees, so 100 / 60 = 1.67 falls in item 1.
            EXPECT_EQ(cmd.choose, std::size_t(100.0 / (360.0 / double(n)))) << c.what;
            EXPECT_FALSE(app.closing_at) << c.what;
        } else {
            EXPECT_FALSE(cmd.choose) << c.what;
            // A drop that hits no sector ends the wheel, since the files are gone from the pointer
            // and nothing was chosen for them.
            EXPECT_TRUE(app.closing_at) << c.what;
        }
    }
    // Dropped without hovering first: the drop makes the selection, but no
    // sector was hovered before it, so the wheel closes.
    OverlayApp app = make_overlay_app(start_with({}));
    Frame(0).run(app);
    const Commands cmd = Frame(1).drop(files).pointer(polar(app, 150, 10)).run(app);
    EXPECT_TRUE(app.has_selection());
    EXPECT_FALSE(cmd.choose);
    EXPECT_TRUE(app.closing_at);
}

TEST(OverlayHoverTest, TheAngleRuleWhileFilesAreOverTheWheelAndRegionsOtherwise) {
    OverlayApp app = with_png();
    // Six items make sectors of 60 degrees: 90 degrees gives 1.5 and so item 1. At 180 the point
    // lies on the edge between 2 and 3 and belongs to the sector that starts there.
    app.items.resize(6);
    Frame(1).pointer(polar(app, 150, 90)).run(app);
    EXPECT_EQ(app.hovered, 1U);
    Frame(1.1).pointer(polar(app, 150, 180)).run(app);
    EXPECT_EQ(app.hovered, 3U);
    Frame(1.2).pointer(polar(app, 60, 180)).run(app);
    EXPECT_FALSE(app.hovered);
    // With files a click chooses the hovered item.
    Frame click(1.3);
    click.pointer(polar(app, 150, 10));
    click.in.clicked = true;
    EXPECT_EQ(click.run(app).choose, 0U);

    // Drag modes after the files went elsewhere: the regions decide.
    OverlayApp drag = make_overlay_app(start_with({}));
    Frame(0).drop({"/tmp/a.png"}).pointer({0, 0}).run(drag);
    // A drop in the corner closes the wheel at once, so this app is of no use for the next part.
    // The one below gets its files set by hand and stays open.
    ASSERT_TRUE(drag.closing_at);
    OverlayApp regions = make_overlay_app(start_with({}));
    regions.files = {"/tmp/a.png"};
    // The items are made from the rings, so the rings have to be rebuilt first.
    regions.rings = build_rings(regions.files, NO_TOOLS);
    regions.items = wheel_items(regions.rings, Language::English);
    Frame f(1);
    f.in.toolkit_pointer = sector_region_centre(regions.centre, 1, regions.items.size(), 2);
    // Without a snapshot there is no polled cursor, and the hover has to come from the sector
    // region.
    f.in.snapshot.reset();
    f.in.sector_hovered = sector_region_at(regions.centre, 1, regions.items.size(), *f.in.toolkit_pointer);
    f.run(regions);
    EXPECT_EQ(regions.hovered, 2U);
    // A hovered region takes the keyboard focus along, so the arrow keys go on from where the
    // pointer is.
    EXPECT_EQ(regions.keyboard_focus, 2U);
    Frame g(1.1);
    g.in.sector_clicked = 3;
    // The click names its own sector: 3 is chosen although 2 is still the hovered one.
    EXPECT_EQ(g.run(regions).choose, 3U);
}

TEST(OverlaySnapshotTest, TheRequestShowsItsRingAndHoverThenAsksForTheShot) {
    OverlayStart s = start_with({"/tmp/a.png"});
    s.snapshot = SnapshotRequest{1, 2};
    OverlayApp app = make_overlay_app(s);
    const Commands early = Frame(0.5).run(app);
    EXPECT_FALSE(early.take_snapshot);
    // Until the wheel is posed it asks for a frame every 100 ms, since no input would wake it for
    // the shot.
    EXPECT_EQ(early.repaint_after_ms, 100U);
    EXPECT_EQ(app.current_ring(), 0U);
    // This frame sets ring 1 and item 2, but the shot has to wait: items grow when hovered, and a
    // picture taken now would show them at their old size.
    EXPECT_FALSE(Frame(0.7).run(app).take_snapshot);
    EXPECT_EQ(app.current_ring(), 1U);
    EXPECT_EQ(app.hovered, 2U);
    EXPECT_TRUE(Frame(1.2).run(app).take_snapshot);

    // A first posed frame that comes late waits for the hover growth.
    OverlayApp late = make_overlay_app(s);
    EXPECT_FALSE(Frame(1.19).run(late).take_snapshot);
    // Posed at 1.19, the wheel has had just 0.06 seconds at 1.25, so the shot is held back though
    // the time used above has passed. At 1.45 it has had 0.26 seconds.
    EXPECT_FALSE(Frame(1.25).run(late).take_snapshot);
    EXPECT_TRUE(Frame(1.45).run(late).take_snapshot);
}

TEST(OverlayLineTest, TheWindowLine) {
    OverlayApp app = with_png();
    EXPECT_EQ(window_line(app, 1, PixelRect{10, 20, 474, 510}),
              "window: floating=true, software=false, ppp=1, inner=[10, 20] - [474, 510]");
    // Whole scales are written without decimals, and an unknown inner area becomes "None".
    EXPECT_EQ(window_line(app, 1.5F, std::nullopt), "window: floating=true, software=false, ppp=1.5, inner=None");
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

TEST(OverlayPillTest, TheCentreSaysWhatTheWheelIsDoing) {
    OverlayApp empty = make_overlay_app(start_with({}));
    EXPECT_EQ(centre_pill_content(empty)->text, "Drop a file");
    EXPECT_EQ(centre_pill_content(empty)->color, empty.palette.muted);

    OverlayApp app = with_png();
    EXPECT_EQ(centre_pill_content(app)->text, "Convert");
    app.hovered = 1;
    EXPECT_EQ(centre_pill_content(app)->text, app.items[1].label);
    app.items[2].state = WheelItemState::Progress;
    app.items[2].fraction = 0.426F;
    // The item at work comes before the hovered one: item 1 is still hovered, yet item 2's
    // progress is shown. 42.6 percent is rounded, not cut off, to 43.
    EXPECT_EQ(centre_pill_content(app)->text, "43%");
    app.items[2].state = WheelItemState::Busy;
    // Busy has no fraction to show, so the item's label takes the place of the percentage.
    EXPECT_EQ(centre_pill_content(app)->text, app.items[2].label);

    Commands c;
    OverlayApp copied = with_png();
    apply_choice(copied, 0, {ChoiceOutcome::Kind::Success, 354, {}}, 1, c);
    const auto done = centre_pill_content(copied);
    EXPECT_EQ(done->text, "Path copied");
    EXPECT_EQ(done->icon, ICON_DONE);
    EXPECT_EQ(done->color, copied.palette.success);
    apply_choice(app, 0, {ChoiceOutcome::Kind::Failure, {}, "no"}, 1, c);
    // A failure leaves the centre empty, even though item 2 of this wheel is still marked Busy.
    EXPECT_FALSE(centre_pill_content(app));
}

// The focus walks the ring both ways and wraps; the ninth digit chooses on
// a ring that long; holding a ring key keeps the focus.
TEST(OverlayKeysTest, FocusWalksBothWaysAndNineItemsTakeTheNinthDigit) {
    OverlayApp app = with_png();
    const std::size_t n = app.items.size();
    Frame(1).key(OverlayKey::Right).run(app);
    Frame(1.1).key(OverlayKey::Right).run(app);
    ASSERT_EQ(app.keyboard_focus, 1U);
    Frame(1.2).key(OverlayKey::Up).run(app);
    EXPECT_EQ(app.keyboard_focus, 0U);
    Frame(1.3).key(OverlayKey::Left).run(app);
    EXPECT_EQ(app.keyboard_focus, n - 1);
    Frame(1.4).key(OverlayKey::Down).run(app);
    EXPECT_EQ(app.keyboard_focus, 0U);

    // Ctrl held over several frames switches once and leaves the focus alone.
    for (int i = 0; i < 3; ++i) {
        Frame f(2 + 0.1 * i);
        f.in.snapshot->ctrl = true;
        // The first frame switches the ring and drops the old focus; the next two Rights go to 0
        // and then 1. If a held Ctrl switched on every frame, the focus would be lost each time
        // and end at 0.
        if (i > 0) f.key(OverlayKey::Right);
        f.run(app);
    }
    EXPECT_EQ(app.current_ring(), 1U);
    EXPECT_EQ(app.keyboard_focus, 1U);

    OverlayApp nine = with_png();
    // The ring is filled up with copies of its first action, so the ninth digit can be tested
    // whatever number of actions a PNG has. The items must be rebuilt after it, as the digits are
    // checked against them.
    RingActions& ring = nine.rings.rings[0];
    while (ring.size() < 9) ring.push_back(ring.front());
    nine.items = wheel_items(nine.rings, nine.lang);
    EXPECT_EQ(Frame(1).key(OverlayKey::Digit9).run(nine).choose, 8U);
}

// Keys and sector regions do nothing without a selection or while a job runs;
// the first choice of a frame is the one made.
TEST(OverlayKeysTest, InputOutsideTheIdleWheelIsIgnored) {
    struct Case {
        const char* what;
        OverlayApp app;
    };
    OverlayApp busy = with_png();
    Commands c;
    apply_choice(busy, 0, {ChoiceOutcome::Kind::Job, {}, {}}, 0.5, c);
    // The two wheels ignore the same input for different reasons: one has no items to choose from,
    // the other already has a choice at work.
    Case cases[] = {{"no selection", make_overlay_app(start_with({}))}, {"a job runs", std::move(busy)}};
    for (Case& k : cases) {
        Frame f(1);
        f.key(OverlayKey::Right).in.sector_hovered = 1;
        f.in.sector_clicked = 1;
        EXPECT_FALSE(f.run(k.app).choose) << k.what;
        EXPECT_FALSE(k.app.keyboard_focus) << k.what;
        EXPECT_FALSE(k.app.hovered) << k.what;
    }
    OverlayApp app = with_png();
    Frame both(1);
    both.key(OverlayKey::Digit2).in.sector_clicked = 2;
    // The digit wins over the click on sector 2; a frame carries one choice at most.
    EXPECT_EQ(both.run(app).choose, 1U);

    // Dragged files gone elsewhere: the pointer alone hovers no sector.
    OverlayApp regions = make_overlay_app(start_with({}));
    regions.files = {"/tmp/a.png"};
    regions.rings = build_rings(regions.files, NO_TOOLS);
    regions.items = wheel_items(regions.rings, Language::English);
    Frame f(1);
    f.in.snapshot.reset();
    f.in.toolkit_pointer = sector_region_centre(regions.centre, 1, regions.items.size(), 2);
    f.run(regions);
    // The pointer lies in the middle of sector 2, but no region reported it. Outside a drag the
    // angle rule must not step in.
    EXPECT_FALSE(regions.hovered);
}

// Each outcome leaves its item in its state; a failed job's item shows it.
TEST(OverlayTimersTest, OutcomesMarkTheirItems) {
    Commands c;
    OverlayApp done = with_png();
    apply_choice(done, 1, {ChoiceOutcome::Kind::Success, {}, {}}, 1, c);
    EXPECT_EQ(done.items[1].state, WheelItemState::Done);
    OverlayApp failed = with_png();
    apply_choice(failed, 1, {ChoiceOutcome::Kind::Failure, {}, "x"}, 1, c);
    EXPECT_EQ(failed.items[1].state, WheelItemState::Failed);

    OverlayApp job = with_png();
    apply_choice(job, 2, {ChoiceOutcome::Kind::Job, {}, {}}, 1, c);
    Frame g(2);
    g.in.job_messages = {{JobMessageKind::Failure, {}, 0, "disk full"}};
    g.run(job);
    EXPECT_EQ(job.items[2].state, WheelItemState::Failed);
    EXPECT_EQ(job.result.kind, OverlayResult::Kind::Failure);
    EXPECT_EQ(job.result.message, "disk full");
    // The job is let go with its final message, so a later Escape would not cancel something
    // already over.
    EXPECT_FALSE(job.job);

    // A dialog that is cancelled leaves its item idle and closes the wheel.
    OverlayApp dialog = with_png();
    apply_choice(dialog, 3, {ChoiceOutcome::Kind::Dialog, {}, {}}, 1, c);
    ASSERT_TRUE(dialog.dialog_request);
    // The test marks the item as busy itself, so the Idle below can only come from cancel_dialog.
    dialog.items[3].state = WheelItemState::Busy;
    cancel_dialog(dialog, 2, c);
    EXPECT_FALSE(dialog.dialog_request);
    EXPECT_EQ(dialog.items[3].state, WheelItemState::Idle);
    // There is no result to read after a cancelled dialog, so closing starts at once.
    EXPECT_EQ(dialog.closing_at, 2);

    // Started with files, a shown wheel asks for no heartbeat.
    OverlayApp shown = with_png();
    EXPECT_FALSE(Frame(5).run(shown).repaint_after_ms);
}

// The snapshot's hover comes from the command line: one past the items, or
// none, hovers nothing.
TEST(OverlaySnapshotTest, AHoverPastTheItemsIsIgnored) {
    for (const std::optional<std::uint64_t> hover : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(99)}) {
        OverlayStart s = start_with({"/tmp/a.png"});
        s.snapshot = SnapshotRequest{0, hover};
        OverlayApp app = make_overlay_app(s);
        Frame(0.1).run(app);
        // The hover is replaced by the first index past the end, the closest wrong value: a check
        // with "<=" would let it through. This is done before the frame that applies it.
        if (hover) app.snapshot_request->hover = app.items.size();
        Frame(0.7).run(app);
        EXPECT_FALSE(app.hovered) << hover.has_value();
    }
}

TEST(OverlayPlacementTest, TheMonitorAtAnEdgeIsTheOneThatStartsThere) {
    const std::vector<Monitor> side = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                                       {{1920, 0, 3840, 1080}, {1920, 30, 3840, 1080}}};
    const std::vector<Monitor> stacked = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                                          {{0, 1080, 1920, 2160}, {0, 1110, 1920, 2160}}};
    // With a gap of one pixel: the point one past the first is nearer the second.
    const std::vector<Monitor> gap = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                                      {{1922, 0, 3840, 1080}, {1922, 30, 3840, 1080}}};
    const std::vector<Monitor> gap_below = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                                            {{0, 1082, 1920, 2160}, {0, 1110, 1920, 2160}}};
    // The right edge of an area is not part of it: x = 1920 belongs to the second monitor and 1919
    // to the first. The same goes for the lower edge in the stacked pair.
    EXPECT_EQ(work_area_near(side, 1920, 10), side[1].work);
    EXPECT_EQ(work_area_near(side, 1919, 10), side[0].work);
    EXPECT_EQ(work_area_near(stacked, 10, 1080), stacked[1].work);
    // The first monitor's last pixel is 1919, two away from 1921, while the second starts at 1922,
    // one away. Measured to the edge value 1920 instead, both would be equally near and the first
    // could win.
    EXPECT_EQ(work_area_near(gap, 1921, 10), gap[1].work);
    EXPECT_EQ(work_area_near(gap_below, 10, 1081), gap_below[1].work);
}

TEST(OverlayRingsTest, TabEdgesAndTabsWithoutActions) {
    OverlayApp app = with_png();
    const TabBand band = tab_band(app.centre);
    struct Case {
        Vec2 point;
        std::optional<std::size_t> tab;
    };
    // A tab includes its left edge but not its right one, where the gap begins. In height, 13 is
    // inside and 47 is outside.
    const Case cases[] = {
        {{band.tab_left(1), 30}, 1},
        {{band.tab_left(1) + band.tab, 30}, std::nullopt},  // the gap between two tabs
        {{band.tab_left(0) + 5, 13}, 0},
        {{band.tab_left(0) + 5, 47}, std::nullopt},
        {{band.tab_left(3) + 1, 30}, std::nullopt},  // right of the last tab
    };
    for (const Case& c : cases) EXPECT_EQ(tab_at(app.centre, c.point), c.tab) << c.point.x << "," << c.point.y;

    // There is no fourth tab, so index 3 is refused before a ring is looked up. The three real
    // tabs work even with no files yet, so a ring can be picked before the drop.
    EXPECT_FALSE(tab_enabled(make_overlay_app(start_with({})), 3));
    EXPECT_TRUE(tab_enabled(make_overlay_app(start_with({})), 2));
    // Once files are there, a ring without actions turns its own tab off and leaves the others as
    // they were.
    app.rings.rings[2].clear();
    EXPECT_FALSE(tab_enabled(app, 2));
    EXPECT_TRUE(tab_enabled(app, 1));
}

}  // namespace
}  // namespace zk
