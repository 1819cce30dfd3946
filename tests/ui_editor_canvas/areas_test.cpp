#include <gtest/gtest.h>

#include "ui/canvas/areas.hpp"

namespace zk {
namespace {

// A 400 x 300 picture shown at scale 1 from (0, 0) unless a test says else.
struct Canvas {
    std::vector<CanvasRect> areas;
    std::vector<AreaOutline> outlines;
    std::optional<std::size_t> selection;
    std::optional<AreaDrag> drag;
    PictureView view{{0, 0}, 1};
    NewAreaKind kind = NewAreaKind::Rectangle;

    AreaFrame step(const CanvasPointer& p) {
        return area_canvas_step(drag, p, view, {areas, outlines, selection}, kind, 400, 300);
    }
    // Press at `from`, one dragged frame per point, release; gives whether
    // any frame reported a change.
    bool drag_through(Vec2 from, std::initializer_list<Vec2> path) {
        bool changed = false;
        bool first = true;
        for (const Vec2 at : path) {
            CanvasPointer p;
            p.hovered = true;
            p.drag_started = first;
            p.dragging = true;
            p.press_origin = from;
            p.position = at;
            changed |= step(p).changed;
            first = false;
        }
        CanvasPointer stop;
        stop.drag_stopped = true;
        changed |= step(stop).changed;
        return changed;
    }
    AreaFrame click(Vec2 at) {
        CanvasPointer p;
        p.clicked = true;
        p.position = at;
        return step(p);
    }
};

TEST(AreaCanvas, NewBoxesAppearOnlyPastSixPointsAndKeepResizing) {
    Canvas c;
    EXPECT_FALSE(c.drag_through({100, 100}, {{103, 103}, {105, 105}}));
    EXPECT_TRUE(c.areas.empty());

    Canvas d;
    EXPECT_TRUE(d.drag_through({100, 100}, {{105, 105}, {107, 107}, {150, 130}}));
    ASSERT_EQ(d.areas.size(), 1u);
    EXPECT_EQ(d.areas[0], (CanvasRect{100, 100, 150, 130}));  // the corner went on with the pointer
    EXPECT_EQ(d.selection, 0u);
    EXPECT_EQ(d.outlines[0].kind, OutlineKind::Rect);

    // The other way round: the same box, the pointer holds its top-left corner.
    Canvas e;
    e.kind = NewAreaKind::Ellipse;
    e.drag_through({150, 130}, {{140, 120}, {100, 100}});
    ASSERT_EQ(e.areas.size(), 1u);
    EXPECT_EQ(e.areas[0], (CanvasRect{100, 100, 150, 130}));
    EXPECT_EQ(e.outlines[0].kind, OutlineKind::Ellipse);

    // Begun outside the picture: clipped to its border.
    Canvas f;
    f.drag_through({-50, -40}, {{30, 20}});
    ASSERT_EQ(f.areas.size(), 1u);
    EXPECT_EQ(f.areas[0], (CanvasRect{0, 0, 30, 20}));
}

TEST(AreaCanvas, FreehandStrokesOfFiveAndSevenPoints) {
    Canvas small;
    small.kind = NewAreaKind::Freehand;
    small.view = {{0, 0}, 1};
    // Five points high on screen: dropped.
    EXPECT_FALSE(small.drag_through({10, 10}, {{14, 12}, {18, 15}, {22, 11}}));
    EXPECT_TRUE(small.areas.empty());

    Canvas two;
    two.kind = NewAreaKind::Freehand;
    EXPECT_FALSE(two.drag_through({10, 10}, {{11, 11}, {30, 30}}));  // the first move is under 2 points
    EXPECT_TRUE(two.areas.empty());

    Canvas big;
    big.kind = NewAreaKind::Freehand;
    big.view = {{20, 20}, 2};
    // Begun in the margin left of the picture: the first point sits on its border.
    EXPECT_TRUE(big.drag_through({10, 40}, {{24, 40}, {30, 54}, {40, 54}}));
    ASSERT_EQ(big.areas.size(), 1u);
    EXPECT_EQ(big.areas[0], (CanvasRect{0, 10, 10, 17}));
    EXPECT_EQ(big.outlines[0].kind, OutlineKind::Free);
    ASSERT_EQ(big.outlines[0].points.size(), 4u);
    for (const Vec2 uv : big.outlines[0].points) {
        EXPECT_GE(uv.x, 0);
        EXPECT_LE(uv.x, 1);
        EXPECT_GE(uv.y, 0);
        EXPECT_LE(uv.y, 1);
    }
    EXPECT_EQ(big.outlines[0].points[0], (Vec2{0, 0}));
    EXPECT_EQ(big.selection, 0u);
}

TEST(AreaCanvas, MovesResizesAndHitsTheUpperArea) {
    Canvas c;
    c.areas = {{100, 100, 200, 200}, {150, 150, 250, 250}};
    c.selection = 0;
    // Where both overlap, away from the selected one's handles: the upper one moves.
    EXPECT_TRUE(c.drag_through({175, 175}, {{185, 170}}));
    EXPECT_EQ(c.selection, 1u);
    EXPECT_EQ(c.areas[1], (CanvasRect{160, 145, 260, 245}));
    EXPECT_EQ(c.areas[0], (CanvasRect{100, 100, 200, 200}));
    // A move stays inside the picture.
    c.drag_through({200, 200}, {{900, 900}});
    EXPECT_EQ(c.areas[1], (CanvasRect{300, 200, 400, 300}));
    // The selected area's edge stops 8 pixels before the opposite side.
    c.drag_through({300, 250}, {{500, 250}});
    EXPECT_EQ(c.areas[1], (CanvasRect{392, 200, 400, 300}));
    // The outlines follow the areas' count.
    EXPECT_EQ(c.outlines.size(), 2u);
}

TEST(AreaCanvas, ClicksSelectAndDeleteRemoves) {
    Canvas c;
    c.areas = {{10, 10, 50, 50}, {30, 30, 80, 80}, {200, 200, 260, 260}};
    c.outlines = {{}, {OutlineKind::Ellipse, {}}, {}};
    EXPECT_FALSE(c.click({40, 40}).changed);
    EXPECT_EQ(c.selection, 1u);
    EXPECT_FALSE(c.click({150, 150}).changed);  // an empty spot
    EXPECT_EQ(c.selection, std::nullopt);

    c.selection = 1;
    CanvasPointer typing;
    typing.backspace_presses = 1;
    typing.typing = true;  // the colour popup's hex field has the keys
    EXPECT_FALSE(c.step(typing).changed);
    EXPECT_EQ(c.areas.size(), 3u);

    CanvasPointer del;
    del.delete_presses = 1;
    EXPECT_TRUE(c.step(del).changed);
    ASSERT_EQ(c.areas.size(), 2u);
    EXPECT_EQ(c.areas[1], (CanvasRect{200, 200, 260, 260}));
    EXPECT_EQ(c.outlines[1].kind, OutlineKind::Rect);
    EXPECT_EQ(c.selection, std::nullopt);

    // A selection past the list's end deletes nothing.
    c.selection = 7;
    EXPECT_FALSE(c.step(del).changed);
}

TEST(AreaCanvas, PointerShapes) {
    Canvas c;
    c.areas = {{100, 100, 200, 200}};
    c.selection = 0;
    CanvasPointer hover;
    hover.hovered = true;
    hover.position = Vec2{150, 150};
    EXPECT_EQ(c.step(hover).cursor, CursorShape::OpenHand);
    hover.position = Vec2{200, 150};
    EXPECT_EQ(c.step(hover).cursor, CursorShape::ResizeHorizontal);
    hover.position = Vec2{350, 250};
    EXPECT_EQ(c.step(hover).cursor, CursorShape::Crosshair);
}

TEST(AreaCanvas, PaintingMarksTheSelection) {
    const std::vector<CanvasRect> areas{{0, 0, 10, 10}, {20, 20, 40, 40}};
    const std::vector<AreaOutline> outlines{{}, {OutlineKind::Ellipse, {}}};
    const Color accent{200, 100, 0, 255};
    const CanvasShapes shapes = area_canvas_shapes({0, 0, 400, 300}, {{0, 0}, 1}, areas, outlines, 1, {}, accent);
    // Clip, white box, accent ellipse, half-strength box, sixteen handle shapes.
    ASSERT_EQ(shapes.size(), 1u + 1 + 1 + 1 + 16);
    EXPECT_EQ(shapes[1].color, WHITE);
    EXPECT_EQ(shapes[1].width, 1.5f);
    EXPECT_EQ(shapes[2].kind, ShapeKind::Ellipse);
    EXPECT_EQ(shapes[2].color, accent);
    EXPECT_EQ(shapes[3].color, (Color{100, 50, 0, 128}));
}

}  // namespace
}  // namespace zk
