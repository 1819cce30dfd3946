/*
 * Checks the crop tool from its plain geometry up to whole pointer frames. The lower tests call
 * hit testing, dragging, pixel rounding and ratio fitting directly and compare what comes back.
 * The canvas tests go through crop_canvas_step instead, which takes screen points, maps them
 * through the view and keeps the drag and the rectangle in a Frames object between calls. Those
 * calls depend on their order: the press frame first, then the moves, then the stop. The painting
 * test counts shapes and relies on their order in the list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/canvas/crop.hpp"

namespace zk {
namespace {

constexpr EdgeSet L{.left = true}, R{.right = true}, T{.top = true}, B{.bottom = true};
// A corner is the two edges that meet there, both set, so a corner drag is described by the same
// type as an edge drag.
constexpr EdgeSet TL{.left = true, .top = true}, TR{.right = true, .top = true};
constexpr EdgeSet BL{.left = true, .bottom = true}, BR{.right = true, .bottom = true};

// The checks inside report this helper's own lines, so `what` is what tells a reader which case
// failed. The tolerance of 1e-3 absorbs float rounding in the ratio arithmetic.
void expect_rect(const CanvasRect& got, const CanvasRect& want, const char* what) {
    EXPECT_NEAR(got.left, want.left, 1e-3) << what;
    EXPECT_NEAR(got.top, want.top, 1e-3) << what;
    EXPECT_NEAR(got.right, want.right, 1e-3) << what;
    EXPECT_NEAR(got.bottom, want.bottom, 1e-3) << what;
}

// Corners reach further than edges. 10.6 along both axes is about 14.99 points from the corner and
// still hits, while 15 points straight above the middle of the top edge misses; 9 points from an
// edge hits. Near a corner both edge bands may be in reach too, and the corner has to win.
TEST(CropHandles, HitTestReachesCornersAndEdgeBands) {
    const CanvasRect s{100, 100, 300, 200};
    struct Case {
        Vec2 at;
        std::optional<EdgeSet> want;
    } cases[] = {
        {{100 - 10.6f, 100 - 10.6f}, TL},  // 15 points away diagonally
        {{300 + 10.6f, 90}, TR},
        {{105, 195}, BL},
        {{299, 201}, BR},
        {{200, 91}, T},                    // the band reaches outside
        {{200, 209}, B},
        {{91, 150}, L},
        {{309, 150}, R},
        {{200, 85}, std::nullopt},         // 15 points above the middle of the top
        {{200, 150}, std::nullopt},        // inside, away from every band
        {{80, 250}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(crop_handle_at(s, c.at), c.want) << c.at.x << "," << c.at.y;
}

// A handle decides the cursor whatever the flag says, as BR with true shows. The flag matters when
// there is no handle: true gives the move hand, false gives no cursor at all, which leaves the
// choice to the caller.
TEST(CropHandles, CursorsFollowTheHandle) {
    EXPECT_EQ(handle_cursor(TL, false), CursorShape::ResizeDiagonalDown);
    EXPECT_EQ(handle_cursor(BR, true), CursorShape::ResizeDiagonalDown);
    EXPECT_EQ(handle_cursor(TR, false), CursorShape::ResizeDiagonalUp);
    EXPECT_EQ(handle_cursor(BL, false), CursorShape::ResizeDiagonalUp);
    EXPECT_EQ(handle_cursor(L, false), CursorShape::ResizeHorizontal);
    EXPECT_EQ(handle_cursor(B, false), CursorShape::ResizeVertical);
    EXPECT_EQ(handle_cursor(EDGES_MOVE, false), CursorShape::OpenHand);
    EXPECT_EQ(handle_cursor(std::nullopt, true), CursorShape::OpenHand);
    EXPECT_EQ(handle_cursor(std::nullopt, false), std::nullopt);
}

TEST(CropDrag, MovesStopAtTheBordersAndEdgesKeepTheirGap) {
    const CanvasRect start{100, 100, 200, 200};
    expect_rect(drag_crop_rect(start, EDGES_MOVE, 50, -30, 1000, 500, false, 1), {150, 70, 250, 170}, "move");
    // A move keeps the size: the 100 x 100 rectangle stops with its left at 1000 - 100 = 900 and
    // its top at 0, rather than being cut at the border.
    expect_rect(drag_crop_rect(start, EDGES_MOVE, 5000, -5000, 1000, 500, false, 1), {900, 0, 1000, 100},
                "move past the edge");
    // The dragged edge stops 8 short of the fixed one: 200 - 8 = 192.
    expect_rect(drag_crop_rect(start, L, 500, 0, 1000, 500, false, 1), {192, 100, 200, 200}, "left edge gap");
    expect_rect(drag_crop_rect(start, B, 0, 5000, 1000, 500, false, 1), {100, 100, 200, 500}, "bottom to the edge");
    expect_rect(drag_crop_rect(start, TL, -500, -500, 1000, 500, false, 1), {0, 0, 200, 200}, "corner past");
}

// Each handle dragged with the lock at ratio 1 on a 1000 x 500 picture.
TEST(CropDrag, LockedDragFromEachHandle) {
    // An edge drag keeps the opposite edge and grows the other axis about its centre; a corner
    // drag keeps the opposite corner. For R the centre is y = 150 with 150 of room above it, so
    // the height ends at 300 and the width follows, although the picture is 1000 wide. For TL the
    // offsets ask for 130 by width and 110 by height, and the square comes out at 130.
    const CanvasRect start{100, 100, 200, 200};
    struct Case {
        EdgeSet edges;
        float dx, dy;
        CanvasRect want;
        const char* what;
    } cases[] = {
        {R, 5000, 0, {100, 0, 400, 300}, "right edge: limited by the vertical room"},
        {L, -50, 0, {50, 75, 200, 225}, "left edge grows leftward about the centre"},
        {T, 0, -40, {80, 60, 220, 200}, "top edge: width follows the height"},
        {B, 0, 5000, {0, 100, 300, 400}, "bottom edge: limited by the horizontal room"},
        {TL, -30, -10, {70, 70, 200, 200}, "top-left keeps the bottom-right corner"},
        {TR, 30, 0, {100, 70, 230, 200}, "top-right keeps the bottom-left corner"},
        {BL, -20, 0, {80, 100, 200, 220}, "bottom-left keeps the top-right corner"},
        {BR, 5000, 5000, {100, 100, 500, 500}, "bottom-right limited by the bottom"},
    };
    for (const Case& c : cases)
        expect_rect(drag_crop_rect(start, c.edges, c.dx, c.dy, 1000, 500, true, 1), c.want, c.what);
}

TEST(CropDrag, TinyPicturesStillCropInsideThePicture) {
    // Narrower than the minimum side: the clamp's bounds come the other way
    // round unless they are ordered first.
    const CanvasRect whole{0, 0, 5, 5};
    // The usual gap of 8 cannot fit into 5 pixels, yet the drag must still work: the left edge
    // goes to 2 and the right one stays at 5.
    const CanvasRect left = drag_crop_rect(whole, L, 2, 0, 5, 5, false, 1);
    EXPECT_FLOAT_EQ(left.left, 2);
    EXPECT_FLOAT_EQ(left.right, 5);
    const CanvasRect up = drag_crop_rect(whole, B, 0, -2, 5, 5, false, 1);
    EXPECT_FLOAT_EQ(up.bottom, 3);
    // Both small and far too large offsets, in both directions, must leave a rectangle inside the
    // picture with some width and height. The strict comparisons rule out an edge landing on its
    // opposite.
    for (const EdgeSet e : {L, R, T, B, TL, BR}) {
        for (const float d : {-100.0f, -3.0f, 3.0f, 100.0f}) {
            const CanvasRect r = drag_crop_rect(whole, e, d, d, 5, 5, false, 1);
            EXPECT_GE(r.left, 0);
            EXPECT_GE(r.top, 0);
            EXPECT_LE(r.right, 5);
            EXPECT_LE(r.bottom, 5);
            EXPECT_LT(r.left, r.right);
            EXPECT_LT(r.top, r.bottom);
        }
    }
    // A rectangle narrower than the gap on a big picture.
    const CanvasRect thin = drag_crop_rect({0, 0, 5, 5}, L, 2, 0, 1000, 1000, false, 1);
    EXPECT_GE(thin.left, 0);
    EXPECT_EQ(pixel_crop_rect(left, 5, 5), (PixelRect{2, 0, 3, 5}));
}

TEST(CropPixels, WholePixelsOnUprightAndTurnedPictures) {
    // PixelRect holds x, y, width, height. The size is rounded from the float size, not from
    // rounded edges: 0.4 to 10.5 is 10.1 wide and gives 10, where rounding both edges would give
    // 11. Position is limited to the last pixel and the size to what remains, at least 1, so 150
    // on a 100 wide picture gives x 99 and width 1. Empty, NaN and under-one-pixel input falls
    // back to the single pixel at the origin.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        CanvasRect r;
        float w, h;
        PixelRect want;
    } cases[] = {
        {{0.4f, 0.6f, 10.5f, 20.5f}, 100, 100, {0, 1, 10, 20}},
        {{150, 10, 180, 20}, 100, 100, {99, 10, 1, 10}},       // wholly right of the picture
        {{-20, -5, 30, 40}, 100, 100, {0, 0, 50, 45}},         // saturates the negative corner
        {{10, 10, 10, 20}, 100, 100, {0, 0, 1, 1}},            // empty
        {{nan, 0, 10, 10}, 100, 100, {0, 0, 1, 1}},
        {{0, 0, 10, 10}, 0.5f, 100, {0, 0, 1, 1}},
        {{2.5f, 0, 12.5f, 10}, 100, 100, {3, 0, 10, 10}},      // halves away from zero, size from the float size
        // A 400 x 300 picture turned a quarter: the grid after the turn is 300 x 400.
        {{0, 250, 300, 400}, 300, 400, {0, 250, 300, 150}},
        {{0, 250, 300, 400}, 400, 300, {0, 250, 300, 50}},
        {{200, 0, 400, 300}, 300, 400, {200, 0, 100, 300}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixel_crop_rect(c.r, c.w, c.h), c.want) << c.r.left << " " << c.r.top << " on " << c.w << "x" << c.h;
}

TEST(CropFit, LargestRectOfTheRatio) {
    // The given rectangle supplies only a centre; the size is the largest the picture allows. In
    // the second case 500 x 500 about (50, 50) would start at -200, so it is shifted to 0 without
    // shrinking.
    expect_rect(fit_aspect_rect({0, 0, 1000, 1000}, 1000, 1000, 16.0f / 9), {0, 218.75f, 1000, 781.25f}, "16:9");
    expect_rect(fit_aspect_rect({0, 0, 100, 100}, 1000, 500, 1), {0, 0, 500, 500}, "pushed inside");
    expect_rect(fit_aspect_rect({600, 0, 1000, 500}, 1000, 500, 0.5f), {675, 0, 925, 500}, "centred");
}

// Holds what has to survive from one frame to the next. The view puts the picture's origin at
// screen (10, 20) at scale 2, so a mix-up of screen and picture coordinates shows up in the
// results.
struct Frames {
    std::optional<CropDrag> drag;
    CanvasRect crop{100, 100, 200, 200};
    PictureView view{{10, 20}, 2};
    CropFrame step(CanvasPointer p, bool lock = false) {
        return crop_canvas_step(drag, p, view, crop, 1000, 500, lock, 1);
    }
};

// `from` has to stay the same through one gesture, and `first` is true on its opening frame alone;
// dragging is set on that frame as well.
CanvasPointer press_and_move(Vec2 from, Vec2 to, bool first) {
    CanvasPointer p;
    p.hovered = true;
    p.drag_started = first;
    p.dragging = true;
    p.press_origin = from;
    p.position = to;
    return p;
}

TEST(CropCanvas, DragRecomputesFromTheStartAndStops) {
    Frames f;
    // Inside, away from the handles: a move. Screen (310, 320) is picture (150, 150).
    EXPECT_TRUE(f.step(press_and_move({310, 320}, {330, 320}, true)).changed);
    expect_rect(f.crop, {110, 100, 210, 200}, "first frame");
    // The offset from the press is now (40, -20) on screen, (20, -10) in the picture. Added to the
    // rectangle of the previous frame it would put the left side at 130 instead of 120.
    f.step(press_and_move({310, 320}, {350, 300}, false));
    expect_rect(f.crop, {120, 90, 220, 190}, "from the start, not accumulated");
    CanvasPointer stop;
    stop.drag_stopped = true;
    f.step(stop);
    EXPECT_FALSE(f.drag);

    // A drag that begins outside the rectangle and its handles does nothing.
    Frames g;
    // Screen (900, 900) is picture (445, 440), well outside the rectangle, so no drag is stored
    // and the next frame has nothing to apply.
    g.step(press_and_move({900, 900}, {800, 800}, true));
    EXPECT_FALSE(g.drag);
    g.step(press_and_move({900, 900}, {700, 700}, false));
    EXPECT_EQ(g.crop, (CanvasRect{100, 100, 200, 200}));
}

TEST(CropCanvas, HoverGivesTheHandleCursor) {
    Frames f;
    CanvasPointer hover;
    hover.hovered = true;
    hover.position = Vec2{210, 220};  // the top-left corner on screen
    EXPECT_EQ(f.step(hover).cursor, CursorShape::ResizeDiagonalDown);
    hover.position = Vec2{900, 900};
    EXPECT_EQ(f.step(hover).cursor, std::nullopt);
}

TEST(CropCanvas, ThirdsOnlyWhileDragging) {
    // The thirds are the polylines in the list, so counting that kind tells them apart from the
    // bands, outline and handles.
    auto lines = [](const CanvasShapes& shapes) {
        return std::count_if(shapes.begin(), shapes.end(), [](const CanvasShape& s) { return s.kind == ShapeKind::Polyline; });
    };
    const CanvasRect pic{0, 0, 400, 300}, crop{50, 50, 350, 250};
    EXPECT_EQ(lines(crop_canvas_shapes(pic, crop, false, {255, 0, 0, 255})), 0);
    const CanvasShapes dragging = crop_canvas_shapes(pic, crop, true, {255, 0, 0, 255});
    EXPECT_EQ(lines(dragging), 4);
    // Clip, four bands, four lines, the outline, eight halos and bars.
    EXPECT_EQ(dragging.size(), 1u + 4 + 4 + 1 + 16);
    // Index 1 is the band above the crop, right after the clip: full picture width, down to the
    // crop's top at 50.
    EXPECT_EQ(dragging[1].rect, (CanvasRect{0, 0, 400, 50}));
}

}  // namespace
}  // namespace zk
