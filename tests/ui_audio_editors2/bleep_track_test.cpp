// The Bleep track's rules on plain pointer frames: what the pointer is over,
// drawing, moving and resizing sections within the file and each other, the
// removals and the order the list is left in.
#include <gtest/gtest.h>

#include "ui/editor/bleep/bleep_track.hpp"
#include "ui/media/range_track.hpp"

namespace zk {
namespace {

// A 10 s file on a track from x = 0 to x = 1000: 100 px a second.
constexpr float LEFT = 0, RIGHT = 1000;

struct Track {
    std::vector<Span> sections;
    std::optional<std::size_t> selected;
    BleepDrag drag;
    double duration = 10;

    BleepTrackFrame step(BleepTrackInput in) {
        in.pointer.hovered = true;
        return bleep_track_step({sections, selected, drag}, in, duration, LEFT, RIGHT);
    }
    BleepTrackFrame at(float x, CanvasPointer p = {}) {
        p.position = Vec2{x, 20};
        return step({p, false});
    }
    // Press at `from`, one move to each x of `via`, release at the last.
    BleepTrackFrame press(float from) {
        CanvasPointer p;
        p.drag_started = p.dragging = true;
        p.press_origin = Vec2{from, 20};
        return at(from + 4, p);
    }
    void move(float x) {
        CanvasPointer p;
        p.dragging = true;
        p.press_origin = Vec2{0, 20};
        at(x, p);
    }
    void release(float x) {
        CanvasPointer p;
        p.drag_stopped = true;
        at(x, p);
    }
    void drag_from(float from, float to) {
        press(from);
        move((from + to) / 2);
        move(to);
        release(to);
    }
    void click(float x) {
        CanvasPointer p;
        p.clicked = true;
        at(x, p);
    }
    void right_click(float x) {
        CanvasPointer p;
        p.position = Vec2{x, 20};
        step({p, true});
    }
    void key(bool typing, bool backspace = false) {
        CanvasPointer p;
        (backspace ? p.backspace_presses : p.delete_presses) = 1;
        p.typing = typing;
        step({p, false});
    }
};

#define EXPECT_SPANS(got, ...) expect_spans(got, std::vector<Span>{__VA_ARGS__}, __LINE__)
void expect_spans(const std::vector<Span>& got, const std::vector<Span>& want, int line) {
    ASSERT_EQ(got.size(), want.size()) << "line " << line;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].from, want[i].from, 1e-9) << "line " << line << ", section " << i;
        EXPECT_NEAR(got[i].to, want[i].to, 1e-9) << "line " << line << ", section " << i;
    }
}

TEST(BleepTrackHit, EdgesWinWithinAThirdOfTheBlockAtMost14Px) {
    const std::vector<Span> one{{1, 2}};  // 100 .. 200 px: radius 14
    const std::vector<Span> tiny{{1, 1.005}};  // half a pixel wide: radius 3
    const std::vector<Span> overlap{{1, 3}, {2, 4}};
    struct Case {
        const std::vector<Span>* sections;
        float x;
        SectionHit hit;
    } cases[] = {
        {&one, 100, EdgeHit{0, SectionEdge::Start}},
        {&one, 113.9f, EdgeHit{0, SectionEdge::Start}},
        {&one, 86.5f, EdgeHit{0, SectionEdge::Start}},
        {&one, 186.5f, EdgeHit{0, SectionEdge::End}},
        {&one, 200, EdgeHit{0, SectionEdge::End}},
        {&one, 150, BodyHit{0, 0.5}},
        {&one, 120, BodyHit{0, 0.2}},
        {&one, 80, std::monostate{}},
        {&one, 230, std::monostate{}},
        {&tiny, 100.3f, EdgeHit{0, SectionEdge::Start}},
        {&tiny, 102.9f, EdgeHit{0, SectionEdge::Start}},
        {&tiny, 103.4f, EdgeHit{0, SectionEdge::End}},
        {&tiny, 104, std::monostate{}},
        // Inside both bodies the first in the list; an edge in reach wins.
        {&overlap, 250, BodyHit{0, 1.5}},
        {&overlap, 205, EdgeHit{1, SectionEdge::Start}},
        {&overlap, 295, EdgeHit{0, SectionEdge::End}},
    };
    for (const Case& c : cases) {
        const SectionHit got = hit_section(*c.sections, 10, LEFT, RIGHT, c.x);
        EXPECT_EQ(got.index(), c.hit.index()) << c.x;
        if (const auto* b = std::get_if<BodyHit>(&got)) {
            EXPECT_EQ(b->index, std::get<BodyHit>(c.hit).index) << c.x;
            EXPECT_NEAR(b->offset, std::get<BodyHit>(c.hit).offset, 1e-6) << c.x;
        } else {
            EXPECT_EQ(got, c.hit) << c.x;
        }
    }
    // Without a duration every time is at the left edge.
    EXPECT_EQ(hit_section(one, 0, LEFT, RIGHT, 500), SectionHit{});
    // Exactly the radius away is the body; both ends belong to the body.
    const SectionHit at_radius = hit_section(one, 10, LEFT, RIGHT, 114);
    ASSERT_TRUE(std::holds_alternative<BodyHit>(at_radius));
    EXPECT_TRUE(std::holds_alternative<BodyHit>(hit_section(one, 10, LEFT, RIGHT, 186)));
    const std::vector<Span> from_zero{{0, 3}};
    EXPECT_TRUE(std::holds_alternative<BodyHit>(hit_section(from_zero, 0, LEFT, RIGHT, 500)));
}

// The cursor is told only while the pointer is over the track; a
// right-click exactly on a section's start removes it.
TEST(BleepTrack, CursorOnlyOverTheTrackAndARightClickOnAnEdge) {
    std::vector<Span> sections{{x_to_time(LEFT, RIGHT, 250, 10), 4}};
    std::optional<std::size_t> selected;
    BleepDrag drag;
    BleepTrackInput away;
    away.pointer.position = Vec2{300, 20};
    EXPECT_EQ(bleep_track_step({sections, selected, drag}, away, 10, LEFT, RIGHT).cursor, std::nullopt);
    Track t;
    t.sections = sections;
    t.right_click(250);
    EXPECT_TRUE(t.sections.empty());
}

TEST(BleepTrack, DrawingASectionEitherWayAndTheCursorOverIt) {
    Track t;
    EXPECT_EQ(t.at(500).cursor, CursorShape::Crosshair);
    const BleepTrackFrame started = t.press(300);
    EXPECT_TRUE(started.stop_playback);
    // While it is drawn the section exists, zero length at first.
    ASSERT_EQ(t.sections.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<CreateDrag>(t.drag));
    t.move(500);
    t.release(500);
    EXPECT_SPANS(t.sections, {3, 5});
    EXPECT_EQ(t.selected, 0u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.drag));
    EXPECT_EQ(t.at(400).cursor, CursorShape::OpenHand);
    EXPECT_EQ(t.at(495).cursor, CursorShape::ResizeHorizontal);

    Track left;
    left.drag_from(800, 600);
    EXPECT_SPANS(left.sections, {6, 8});
}

TEST(BleepTrack, ClicksAndTooShortDragsLeaveNoSection) {
    Track t;
    t.sections = {{1, 2}};
    t.selected = 0;
    t.click(700);
    EXPECT_EQ(t.sections.size(), 1u);
    EXPECT_EQ(t.selected, std::nullopt);
    t.click(150);
    EXPECT_EQ(t.selected, 0u);
    // 4 px is 0.04 s: gone at the release, and the selection with it.
    t.drag_from(600, 604);
    EXPECT_SPANS(t.sections, {1, 2});
    EXPECT_EQ(t.selected, std::nullopt);
    // Without a duration every section is empty and goes.
    Track none;
    none.duration = 0;
    none.drag_from(100, 600);
    EXPECT_TRUE(none.sections.empty());
}

TEST(BleepTrack, MovingKeepsTheLengthWithinTheFile) {
    struct Case {
        Span start;
        float grab, to;
        Span want;
    } cases[] = {
        {{2, 4}, 300, 500, {4, 6}},
        {{2, 4}, 300, -100, {0, 2}},
        {{2, 4}, 300, 2000, {8, 10}},
        {{0, 12}, 500, 900, {0, 12}},  // longer than the file: stays at 0
    };
    for (const Case& c : cases) {
        Track t;
        t.sections = {c.start};
        t.drag_from(c.grab, c.to);
        ASSERT_EQ(t.sections.size(), 1u);
        EXPECT_NEAR(t.sections[0].from, c.want.from, 1e-9) << c.to;
        EXPECT_NEAR(t.sections[0].to, c.want.to, 1e-9) << c.to;
    }
}

TEST(BleepTrack, EdgesStopAtTheShortestSectionAndTheFile) {
    struct Case {
        float grab, to;
        Span want;
    } cases[] = {
        {400, 700, {2, 7}},    // the end
        {400, 150, {2, 2.05}}, // not closer than 0.05 s to the start
        {400, 2000, {2, 10}},  // not past the end of the file
        {200, 100, {1, 4}},    // the start
        {200, 900, {3.95, 4}}, // not closer than 0.05 s to the end
        {200, -50, {0, 4}},    // not below 0
    };
    for (const Case& c : cases) {
        Track t;
        t.sections = {{2, 4}};
        t.press(c.grab);
        ASSERT_TRUE(std::holds_alternative<ResizeDrag>(t.drag)) << c.grab;
        t.move(c.to);
        t.release(c.to);
        ASSERT_EQ(t.sections.size(), 1u);
        EXPECT_NEAR(t.sections[0].from, c.want.from, 1e-9) << c.grab << " to " << c.to;
        EXPECT_NEAR(t.sections[0].to, c.want.to, 1e-9) << c.grab << " to " << c.to;
    }
}

TEST(BleepTrack, TheListIsSortedAfterADragAndTheSelectionFollows) {
    Track t;
    t.sections = {{6, 7}, {2, 3}};
    // A click or a removal keeps the order.
    t.click(250);
    EXPECT_SPANS(t.sections, {6, 7}, {2, 3});
    EXPECT_EQ(t.selected, 1u);
    t.drag_from(50, 120);
    EXPECT_SPANS(t.sections, {0.5, 1.2}, {2, 3}, {6, 7});
    EXPECT_EQ(t.selected, 0u);
    EXPECT_NEAR(t.sections[0].from, 0.5, 1e-9);

    // Two are put in order too.
    Track two;
    two.sections = {{6, 7}};
    two.drag_from(150, 250);
    EXPECT_SPANS(two.sections, {1.5, 2.5}, {6, 7});
    EXPECT_EQ(two.selected, 0u);

    // Sections that start together keep their order.
    Track ties;
    ties.sections = {{1, 2}, {4, 4.5}};
    ties.drag_from(420, 0);  // the short one, moved to the start
    EXPECT_SPANS(ties.sections, {0, 0.5}, {1, 2});
    ties.drag_from(150, 0);  // the long one too: it stays after the short one
    EXPECT_SPANS(ties.sections, {0, 0.5}, {0, 1});
    EXPECT_EQ(ties.selected, 1u);
}

TEST(BleepTrack, RightClickAndDeleteRemove) {
    Track t;
    t.sections = {{1, 3}, {2, 4}, {6, 7}};
    t.selected = 2;
    t.right_click(250);  // inside both overlapping sections
    EXPECT_SPANS(t.sections, {6, 7});
    EXPECT_EQ(t.selected, std::nullopt);
    // Delete needs a selection and no text field holding the keys.
    t.key(false);
    EXPECT_EQ(t.sections.size(), 1u);
    t.selected = 0;
    t.key(true);
    EXPECT_EQ(t.sections.size(), 1u);
    t.key(false, true);
    EXPECT_TRUE(t.sections.empty());
    EXPECT_EQ(t.selected, std::nullopt);

    // A right click on a section's last instant takes it.
    Track end;
    end.sections = {{4, 5}, {7, 8}};
    end.right_click(500);
    EXPECT_SPANS(end.sections, {7, 8});
}

TEST(BleepTrack, ADragWhoseSectionWasRemovedTouchesNoOther) {
    Track t;
    t.sections = {{1, 2}, {5, 6}};
    t.press(550);  // moves the second
    t.right_click(150);  // removes the first: the drag follows its own
    t.move(750);
    ASSERT_EQ(t.sections.size(), 1u);
    EXPECT_NEAR(t.sections[0].from, 7.0, 1e-9);
    t.right_click(750);  // removes the dragged one
    t.move(300);
    t.release(300);
    EXPECT_TRUE(t.sections.empty());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.drag));
}

TEST(BleepTrack, BlocksGripsAndLabels) {
    const Color accent{200, 100, 50, 255};
    const std::vector<Span> s{{1, 2}, {5, 5.5}};
    const BleepTrackPaint p = bleep_track_shapes(s, 1, 10, {0, 10, 1000, 56}, accent);
    ASSERT_EQ(p.shapes.size(), 6u);
    const auto& first = std::get<FillRect>(p.shapes[0]);
    EXPECT_EQ(first.rect, (MediaRect{100, 14, 200, 52}));
    EXPECT_EQ(first.color, (Color{140, 70, 35, 179}));
    EXPECT_EQ(std::get<FillRect>(p.shapes[3]).color, accent);
    const auto& grip = std::get<LineSegment>(p.shapes[1]);
    EXPECT_EQ(grip.x0, 106);
    EXPECT_EQ(grip.y0, 24);
    EXPECT_EQ(grip.y1, 42);
    // Only the 100 px block carries the label; the 50 px one is too narrow.
    ASSERT_EQ(p.label_centres.size(), 1u);
    EXPECT_EQ(p.label_centres[0], (Vec2{150, 33}));
    // A block of exactly 60 px is still too narrow: 1 to 1.5 s at 120 px a second.
    const std::vector<Span> sixty{{1, 1.5}};
    EXPECT_TRUE(bleep_track_shapes(sixty, std::nullopt, 8, {0, 10, 960, 56}, accent).label_centres.empty());
    const std::vector<Span> wider{{1, 1.51}};
    EXPECT_EQ(bleep_track_shapes(wider, std::nullopt, 8, {0, 10, 960, 56}, accent).label_centres.size(), 1u);
}

}  // namespace
}  // namespace zk
