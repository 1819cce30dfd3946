// The redact video editor's model without a display: the boxes' spans on
// their tracks, readiness, and the `video_redact` edit in the clip's pixels.
#include <gtest/gtest.h>

#include "tests/ui_video_editors/video_models.hpp"
#include "ui/editor/redact_video/redact_video_model.hpp"

namespace zk {
namespace {

using nlohmann::json;

// A track 100 px wide from x = 0 over a 10 s clip: 10 px a second.
constexpr float LEFT = 0, WIDTH = 100;

TEST(RedactBoxes, SpansFollowTheirBoxes) {
    RedactBoxes b;
    for (int i = 0; i < 3; ++i) b.add_box(CanvasRect{float(i), 0, float(i) + 10, 10}, 10.0);
    EXPECT_EQ(b.spans[0], (TimeSpan{0, 10}));
    b.spans[0] = {1, 2};
    b.spans[2] = {5, 6};
    // The canvas removes the selected second box.
    b.selected = 1;
    b.boxes.erase(b.boxes.begin() + 1);
    b.outlines.pop_back();
    b.canvas_ran(3, 1, 10.0);
    ASSERT_EQ(b.spans.size(), 2u);
    EXPECT_EQ(b.spans[0], (TimeSpan{1, 2}));
    EXPECT_EQ(b.spans[1], (TimeSpan{5, 6}));
    // The canvas adds one: the whole clip.
    b.boxes.push_back({0, 0, 5, 5});
    b.canvas_ran(2, std::nullopt, 10.0);
    EXPECT_EQ(b.spans.back(), (TimeSpan{0, 10}));
    // A frame in which the canvas changed nothing keeps every span, with a
    // box selected or not.
    for (const std::optional<std::size_t> selected : {std::optional<std::size_t>(0), std::optional<std::size_t>()}) {
        b.selected = selected;
        b.canvas_ran(3, selected, 10.0);
        ASSERT_EQ(b.spans.size(), 3u);
        EXPECT_EQ(b.spans[0], (TimeSpan{1, 2}));
        EXPECT_EQ(b.spans[1], (TimeSpan{5, 6}));
        EXPECT_EQ(b.spans[2], (TimeSpan{0, 10}));
    }
    // Filled only inside the span, ends included.
    EXPECT_TRUE(b.active_at(0, 1.0));
    EXPECT_TRUE(b.active_at(0, 2.0));
    EXPECT_FALSE(b.active_at(0, 2.01));
    EXPECT_FALSE(b.active_at(5, 0.0));
    // Past the last span nothing is read, not even a removed one's place.
    b.boxes.pop_back();
    b.outlines.pop_back();
    b.canvas_ran(3, 2, 10.0);
    EXPECT_FALSE(b.active_at(2, 5.5));
}

// Indexes past the boxes (a stale selection or drag) touch nothing: a press
// there selects nothing, and removing the box a drag holds ends the drag.
TEST(RedactBoxes, IndexesPastTheBoxesTouchNothing) {
    RedactBoxes b;
    for (int i = 0; i < 2; ++i) b.add_box(CanvasRect{0, 0, 10, 10}, 10.0);
    b.selected = 0;
    b.track_press(2, 50, LEFT, WIDTH, 10.0);
    EXPECT_EQ(b.selected, 0u);
    EXPECT_FALSE(b.span_drag);
    EXPECT_FALSE(b.active_at(2, 5.0));
    // A drag on the last box, which the canvas then removes.
    b.track_press(1, 50, LEFT, WIDTH, 10.0);
    ASSERT_TRUE(b.span_drag);
    b.boxes.pop_back();
    b.outlines.pop_back();
    b.canvas_ran(2, 1, 10.0);
    EXPECT_EQ(b.spans.size(), 1u);
    EXPECT_FALSE(b.span_drag);
}

struct DragCase {
    const char* name;
    float press, to;  // pointer x at the press and at the drag
    TimeSpan before, after;
};

TEST(RedactBoxes, TrackDragsKeepTheSpanSound) {
    const DragCase cases[] = {
        {"the start edge follows the pointer", 20, 35, {2, 6}, {3.5, 6}},
        {"the start edge stops a frame before the end", 20, 90, {2, 6}, {5.96, 6}},
        {"the end edge stops a frame after the start", 60, 0, {2, 6}, {2, 2.04}},
        {"the whole span moves, keeping its length", 50, 65, {2, 8}, {3.5, 9.5}},
        {"a moved span stays inside the clip", 50, 100, {2, 8}, {4, 10}},
        {"and at the start", 50, 0, {2, 8}, {0, 6}},
    };
    for (const DragCase& c : cases) {
        RedactBoxes b;
        b.add_box({0, 0, 10, 10}, 10.0);
        b.spans[0] = c.before;
        b.track_press(0, c.press, LEFT, WIDTH, 10.0);
        EXPECT_EQ(b.selected, 0u) << c.name;
        // Each frame the canvas runs before the tracks; changing nothing,
        // it leaves the drag running.
        b.canvas_ran(1, 0, 10.0);
        b.track_drag(0, c.to, LEFT, WIDTH, 10.0, 0.04);
        EXPECT_NEAR(b.spans[0].from, c.after.from, 1e-9) << c.name;
        EXPECT_NEAR(b.spans[0].to, c.after.to, 1e-9) << c.name;
        b.track_release();
        EXPECT_FALSE(b.span_drag) << c.name;
    }
    // Without a known duration every span is 0 .. 0 and stays so.
    RedactBoxes none;
    none.add_box({0, 0, 10, 10}, 0.0);
    none.track_press(0, 50, LEFT, WIDTH, 0.0);
    none.track_drag(0, 80, LEFT, WIDTH, 0.0, 0.04);
    EXPECT_EQ(none.spans[0].from, 0.0);
    // A drag on another box's track changes nothing.
    RedactBoxes two;
    two.add_box({0, 0, 10, 10}, 10.0);
    two.add_box({0, 0, 10, 10}, 10.0);
    two.spans[0] = {0, 8};
    two.track_press(0, 40, LEFT, WIDTH, 10.0);
    two.track_drag(1, 50, LEFT, WIDTH, 10.0, 0.04);
    EXPECT_EQ(two.spans[1], (TimeSpan{0, 10}));
    EXPECT_EQ(two.spans[0], (TimeSpan{0, 8}));
}

class RedactVideoModelTest : public ::testing::Test {
protected:
    test::FakeProbe probe;
    static ToolInventory with_blur() {
        ToolInventory tools;
        tools.capabilities = {"filter:gblur"};
        return tools;
    }
    RedactVideoModel model{std::move(probe.preview), "/clips/clip.mp4", with_blur()};
    test::ModelContext ctx;
};

TEST_F(RedactVideoModelTest, AreasInTheClipsPixelsClippedToIt) {
    // The automatic apply waits for the probe.
    model.autoapply_prepare();
    EXPECT_TRUE(model.boxes().boxes.empty());
    probe.answer(test::clip_facts(8.0, 25.0, 640, 480));
    ASSERT_TRUE(test::updated_until([&] { model.update(); }, [&] { return model.preview().probe_answered(); }));
    EXPECT_FALSE(model.ready());
    EXPECT_TRUE(model.can_blur());
    model.autoapply_prepare();
    ASSERT_TRUE(model.ready());
    // With a box there it adds no other.
    model.autoapply_prepare();
    EXPECT_EQ(model.boxes().boxes.size(), 1u);
    // Partly outside: the corner moves in, the size is kept as far as the
    // picture goes.
    model.boxes().add_box({600.4f, -20, 700, 30}, 8.0);
    model.boxes().add_box({700, 500, 800, 600}, 8.0);  // wholly outside: 1 x 1
    model.boxes().spans[1] = {1.5, 2.25};
    model.boxes().color = Color{0xef, 0x44, 0x44, 255};
    EXPECT_EQ(test::job_json(model.build_job(ctx.context())),
              (json{{"edit", "video_redact"},
                    {"areas",
                     {{{"x", 10}, {"y", 10}, {"w", 80}, {"h", 60}, {"from", 0.0}, {"to", 8.0}},
                      {{"x", 600}, {"y", 0}, {"w", 40}, {"h", 50}, {"from", 1.5}, {"to", 2.25}},
                      {{"x", 639}, {"y", 479}, {"w", 1}, {"h", 1}, {"from", 0.0}, {"to", 8.0}}}},
                    {"blur", false},
                    {"color", "#EF4444"}}));
    model.reset();
    EXPECT_TRUE(model.boxes().boxes.empty());
    EXPECT_TRUE(model.boxes().spans.empty());
    EXPECT_EQ(model.boxes().color, (Color{0, 0, 0, 255}));
    EXPECT_FALSE(model.ready());
}

// A picture size with a side of 0 is no size to lay boxes out in.
TEST(RedactVideoModelSizes, ASideOfNothingIsNotReady) {
    for (const auto& [w, h] : {std::pair{0u, 480u}, std::pair{640u, 0u}}) {
        test::FakeProbe probe;
        RedactVideoModel model{std::move(probe.preview), "/clips/clip.mp4", ToolInventory{}};
        probe.answer(test::clip_facts(8.0, 25.0, w, h));
        ASSERT_TRUE(test::updated_until([&] { model.update(); }, [&] { return model.preview().probe_answered(); }));
        model.boxes().add_box({10, 10, 90, 70}, 8.0);
        EXPECT_FALSE(model.ready()) << w << "x" << h;
    }
}

// A box whose span went missing covers no time at all in the edit.
TEST(RedactVideoModelSpans, ABoxWithoutASpanCoversNoTime) {
    test::FakeProbe probe;
    RedactVideoModel model{std::move(probe.preview), "/clips/clip.mp4", ToolInventory{}};
    probe.answer(test::clip_facts(8.0, 25.0, 640, 480));
    ASSERT_TRUE(test::updated_until([&] { model.update(); }, [&] { return model.preview().probe_answered(); }));
    model.boxes().add_box({10, 10, 90, 70}, 8.0);
    model.boxes().add_box({10, 10, 90, 70}, 8.0);
    model.boxes().spans.pop_back();
    test::ModelContext ctx;
    const json areas = test::job_json(model.build_job(ctx.context())).at("areas");
    EXPECT_EQ(areas.at(1).at("from"), 0.0);
    EXPECT_EQ(areas.at(1).at("to"), 0.0);
}

TEST_F(RedactVideoModelTest, AClipWithoutAKnownSizeIsNotReady) {
    // Boxes in the 16 x 9 stand-in space would be wrong areas of a 4:3 clip.
    MediaFacts facts = test::clip_facts(8.0, 25.0, 640, 480);
    facts.size.reset();
    probe.answer(facts);
    ASSERT_TRUE(test::updated_until([&] { model.update(); }, [&] { return model.preview().probe_answered(); }));
    model.autoapply_prepare();
    EXPECT_EQ(model.boxes().boxes.size(), 1u);
    EXPECT_FALSE(model.ready());
}

}  // namespace
}  // namespace zk
