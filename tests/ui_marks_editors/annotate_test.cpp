// The annotate editor's model: every tool's drag and click, hit order,
// moving, deleting with renumbering, undo to its cap, pictures placed with
// "Add an image", and the saved marks read back by the edit reader.
#include <gtest/gtest.h>

#include "codec/codec.hpp"
#include "tests/ui_marks_editors/fixtures.hpp"
#include "ui/editor/annotate/annotate_editor.hpp"
#include "ui/editor/framework/job.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using P = MarkDrawing::Point;

// Checks each axis on its own, so float rounding in moved or scaled points doesn't fail a test.
bool near(P a, P b) { return std::abs(a.x - b.x) < 1e-3f && std::abs(a.y - b.y) < 1e-3f; }

// Every test gets a fresh fixture, so it starts with no marks and an empty undo history. The base
// class is built before the editor member, which is why the initializer can already use the
// folder.
struct Annotate : test::EditorTest {
    // 2000 x 1000: line width 8 at the start size, so texts are 48 and the
    // hit margin 22.
    AnnotateEditor editor{dir / "shot.png", test::loaded_slot(2000, 1000)};
    void choose(AnnotateTool tool) { editor.choose_tool(tool); }
    // Plays a whole gesture. The path holds the points after the press; an empty path is a press
    // and release without movement, which the tests use both to select a mark and to make one of
    // default size.
    void drag(Vec2 from, std::initializer_list<Vec2> path) {
        editor.drag_start(from);
        for (Vec2 p : path) editor.drag_to(p);
        editor.drag_end();
    }
    // A wrong index or a wrong kind of shape throws and so fails the test. The reference points
    // into the editor's own list, so read it before a later edit can grow or replace that list.
    template <class S>
    const S& shape(std::size_t i) {
        return std::get<S>(editor.marks().at(i).shape);
    }
};

// Each drag starts on an empty spot. A press on an existing mark would select or move that mark
// instead of making a new one, and the indexes below would no longer match the order of the drags.
TEST_F(Annotate, EachToolsDragMakesItsMark) {
    choose(AnnotateTool::Arrow);
    drag({100, 100}, {{150, 120}, {300, 200}});
    choose(AnnotateTool::Rectangle);
    drag({400, 100}, {{500, 300}});
    choose(AnnotateTool::Ellipse);
    drag({700, 100}, {{600, 50}});
    choose(AnnotateTool::Draw);
    drag({100, 500}, {{110, 510}, {120, 530}});
    choose(AnnotateTool::Highlighter);
    drag({400, 500}, {{450, 500}});
    choose(AnnotateTool::Magnifier);
    drag({1000, 500}, {{1003, 504}});  // 5 px out: held at 10
    choose(AnnotateTool::Callout);
    drag({1500, 100}, {{1600, 300}});
    ASSERT_EQ(editor.marks().size(), 7u);

    EXPECT_TRUE(near(shape<MarkDrawing::Arrow>(0).from, {100, 100}));
    EXPECT_TRUE(near(shape<MarkDrawing::Arrow>(0).to, {300, 200}));
    EXPECT_TRUE(near(shape<MarkDrawing::Rectangle>(1).b, {500, 300}));
    EXPECT_TRUE(near(shape<MarkDrawing::Ellipse>(2).a, {700, 100}));
    // This ellipse was dragged up and to the left. The corners keep the order of the drag, so a
    // may lie below and to the right of b, and code that uses them can't assume a is the smaller
    // one.
    EXPECT_TRUE(near(shape<MarkDrawing::Ellipse>(2).b, {600, 50}));
    // The press point counts as the first point of the stroke, so two moves give three points.
    EXPECT_EQ(shape<MarkDrawing::Pen>(3).points.size(), 3u);
    EXPECT_EQ(shape<MarkDrawing::Highlight>(4).points.size(), 2u);
    EXPECT_FLOAT_EQ(shape<MarkDrawing::Magnifier>(5).radius, 10);
    EXPECT_FLOAT_EQ(shape<MarkDrawing::Magnifier>(5).zoom, 2);
    const auto& callout = shape<MarkDrawing::Callout>(6);
    EXPECT_TRUE(near(callout.tip, {1500, 100}));  // the press point stays the tail
    EXPECT_TRUE(near(callout.at, {1600, 300}));
    EXPECT_EQ(callout.text, "Text");
    EXPECT_FLOAT_EQ(callout.size, 48);
    for (const MarkDrawing& m : editor.marks()) {
        EXPECT_FLOAT_EQ(m.width, 8);
        EXPECT_EQ(m.color.r, 0xEF);
    }
    // The newest mark is left selected, and each finished drag took one undo snapshot, however
    // many moves it had.
    EXPECT_EQ(editor.selection(), 6u);
    EXPECT_EQ(editor.undo_depth(), 7u);
    EXPECT_EQ(editor.drag().kind, AnnotateDrag::Kind::Idle);

    // A magnifier made and not dragged has 12 line widths.
    choose(AnnotateTool::Magnifier);
    drag({1000, 900}, {});
    EXPECT_FLOAT_EQ(shape<MarkDrawing::Magnifier>(7).radius, 96);
}

TEST_F(Annotate, ClicksMakeTextsAndLabelsAndOtherwiseClearTheSelection) {
    for (AnnotateTool tool : {AnnotateTool::Arrow, AnnotateTool::Rectangle, AnnotateTool::Ellipse, AnnotateTool::Draw,
                              AnnotateTool::Highlighter, AnnotateTool::Magnifier, AnnotateTool::Callout}) {
        choose(tool);
        // A click with these tools on an empty spot adds nothing, so a stray click can't leave a
        // mark of no size.
        editor.click({500, 500});
        EXPECT_TRUE(editor.marks().empty());
    }
    // Text and labels make nothing on a drag.
    for (AnnotateTool tool : {AnnotateTool::Text, AnnotateTool::NumberedLabel}) {
        choose(tool);
        drag({500, 500}, {{600, 600}});
        EXPECT_TRUE(editor.marks().empty());
        // A gesture that makes nothing must not leave a snapshot either, or the next undo would
        // seem to do nothing.
        EXPECT_EQ(editor.undo_depth(), 0u);
    }
    choose(AnnotateTool::Text);
    editor.click({100, 100});
    ASSERT_EQ(editor.marks().size(), 1u);
    EXPECT_EQ(shape<MarkDrawing::Text>(0).text, "Text");
    EXPECT_FLOAT_EQ(shape<MarkDrawing::Text>(0).size, 48);
    EXPECT_EQ(editor.selection(), 0u);
    ASSERT_TRUE(editor.selected_text());
    editor.set_selected_text("Look\nhere");
    EXPECT_EQ(shape<MarkDrawing::Text>(0).text, "Look\nhere");

    choose(AnnotateTool::Arrow);
    // An empty spot far from the text, with a tool that makes nothing on a click, so what remains
    // is clearing the selection.
    editor.click({1500, 900});
    EXPECT_FALSE(editor.selection());
    editor.click({110, 110});  // on the text: selects it, no snapshot
    EXPECT_EQ(editor.selection(), 0u);
    // The one snapshot is from making the text. Changing its wording took none, so an undo here
    // would remove the whole text.
    EXPECT_EQ(editor.undo_depth(), 1u);
}

TEST_F(Annotate, LabelsAreRenumberedAfterADelete) {
    choose(AnnotateTool::NumberedLabel);
    for (float x : {100.f, 400.f, 700.f}) editor.click({x, 100});
    EXPECT_EQ(shape<MarkDrawing::Number>(2).n, 3u);
    EXPECT_FLOAT_EQ(shape<MarkDrawing::Number>(2).size, 48);
    // The label tool is still active, but a click on an existing mark selects it before the tool
    // can add another label.
    editor.click({400, 100});  // selects label 2
    ASSERT_EQ(editor.selection(), 1u);
    editor.delete_selected();
    ASSERT_EQ(editor.marks().size(), 2u);
    EXPECT_EQ(shape<MarkDrawing::Number>(0).n, 1u);
    // The label made third moves up to 2 once the second is gone, so the numbers stay without
    // gaps.
    EXPECT_EQ(shape<MarkDrawing::Number>(1).n, 2u);
    EXPECT_FALSE(editor.selection());
    editor.click({1000, 100});
    // The next number follows from the labels that are left, not from a running counter, which
    // would have given 4 here.
    EXPECT_EQ(shape<MarkDrawing::Number>(2).n, 3u);
    // Undo brings back the label as it was.
    editor.undo();
    // The first undo removes the label made at x = 1000, and this one takes back the delete
    // together with its renumbering.
    editor.undo();
    ASSERT_EQ(editor.marks().size(), 3u);
    EXPECT_EQ(shape<MarkDrawing::Number>(1).n, 2u);
    EXPECT_TRUE(near(shape<MarkDrawing::Number>(1).at, {400, 100}));
}

TEST_F(Annotate, APressTakesTheTopmostMarkWithAMarginThatGrowsWithSize) {
    choose(AnnotateTool::Rectangle);
    drag({100, 100}, {{400, 400}});
    // The inside of a rectangle counts as a hit, not just its outline.
    drag({300, 300}, {});  // a press inside the first: selects it instead
    EXPECT_EQ(editor.marks().size(), 1u);
    drag({800, 800}, {{900, 900}});
    drag({350, 350}, {});
    choose(AnnotateTool::Ellipse);
    drag({1200, 100}, {{1300, 200}});
    EXPECT_EQ(editor.hit_test(1250, 150), 2u);
    // A fourth mark over the first two.
    editor.drag_start({1000, 1000});
    editor.drag_to({50, 50});
    editor.drag_end();
    ASSERT_EQ(editor.marks().size(), 4u);
    EXPECT_EQ(editor.hit_test(300, 300), 3u);
    // This point is in the second rectangle and in the new ellipse. With centre 525 and radius 475
    // on both axes, (325 / 475)² x 2 is about 0.94, just inside, and the later mark wins.
    EXPECT_EQ(editor.hit_test(850, 850), 3u);
    EXPECT_EQ(editor.hit_test(1250, 150), 2u);
    EXPECT_FALSE(editor.hit_test(1600, 600));

    // The margin is 2 x line width + 6 pixels, from the current size.
    EXPECT_EQ(editor.hit_test(1322, 150), 2u);
    EXPECT_FALSE(editor.hit_test(1323, 150));
    // The selected mark is the newest one, so the ellipse tested here keeps its own width of 8.
    // Its margin grows to 46 all the same, because hit testing goes by the editor's current size.
    editor.set_size(0.01f);  // width 20: margin 46
    EXPECT_EQ(editor.hit_test(1346, 150), 2u);
    EXPECT_FALSE(editor.hit_test(1347, 150));
}

TEST_F(Annotate, AMoveShiftsEveryPointAndUndoPutsItBack) {
    choose(AnnotateTool::Draw);
    drag({100, 100}, {{120, 110}, {140, 130}});
    choose(AnnotateTool::Callout);
    drag({1000, 500}, {{1100, 600}});
    // A copy, not a reference, so that the moves below can't change what the undo is compared
    // with.
    const auto before = editor.marks();

    // Two moves in one drag: the total is the last point minus the press, (50, 50). Adding the
    // distance from the press at each move would wrongly give (60, 60).
    drag({120, 110}, {{130, 120}, {170, 160}});  // on the stroke: moved by (50, 50)
    const auto& pen = shape<MarkDrawing::Pen>(0);
    ASSERT_EQ(pen.points.size(), 3u);
    EXPECT_TRUE(near(pen.points[0], {150, 150}));
    EXPECT_TRUE(near(pen.points[2], {190, 180}));
    EXPECT_EQ(editor.selection(), 0u);

    drag({1105, 610}, {{1005, 410}});  // the callout's bubble and tail move together
    // The drag is (-100, -200), so the tail goes from (1000, 500) to (900, 300), and the bubble is
    // shifted by the same amount.
    EXPECT_TRUE(near(shape<MarkDrawing::Callout>(1).tip, {900, 300}));
    EXPECT_TRUE(near(shape<MarkDrawing::Callout>(1).at, {1000, 400}));
    editor.undo();
    // Two undos are enough because a move takes one snapshot for the whole drag, not one for each
    // step.
    editor.undo();
    ASSERT_EQ(editor.marks().size(), 2u);
    EXPECT_TRUE(near(shape<MarkDrawing::Pen>(0).points[0], std::get<MarkDrawing::Pen>(before[0].shape).points[0]));
    EXPECT_TRUE(near(shape<MarkDrawing::Callout>(1).at, {1100, 600}));
    // The selection is an index into the list, and an undo clears it instead of letting it point
    // at another mark.
    EXPECT_FALSE(editor.selection());
}

TEST_F(Annotate, UndoKeepsTheLastHundredChanges) {
    choose(AnnotateTool::NumberedLabel);
    // A grid of 20 to a row, 95 pixels apart and 180 between rows, from 60 to 1865 across and 60
    // to 960 down. This keeps all 101 clicks inside the picture and clear of earlier labels, which
    // would be selected instead.
    for (int i = 0; i < 101; ++i) editor.click({float(60 + (i % 20) * 95), float(60 + (i / 20) * 180)});
    ASSERT_EQ(editor.marks().size(), 101u);
    EXPECT_EQ(editor.undo_depth(), 100u);
    for (int i = 0; i < 100; ++i) editor.undo();
    // The first label was made before the oldest snapshot kept.
    EXPECT_EQ(editor.marks().size(), 1u);
    // With the history used up, an undo leaves the marks as they are.
    editor.undo();
    EXPECT_EQ(editor.marks().size(), 1u);
}

TEST_F(Annotate, ResetIsUndoableOnlyWithMarks) {
    editor.reset();
    // Resetting an empty editor changes nothing, so it must not use up a place in the history.
    EXPECT_EQ(editor.undo_depth(), 0u);
    EXPECT_FALSE(editor.ready());
    choose(AnnotateTool::Arrow);
    drag({10, 10}, {{200, 200}});
    EXPECT_TRUE(editor.ready());
    editor.reset();
    EXPECT_TRUE(editor.marks().empty());
    EXPECT_FALSE(editor.ready());
    // Removing the marks has to mark the preview as stale, or the screen would go on showing them.
    EXPECT_TRUE(editor.preview_stale());
    editor.undo();
    EXPECT_EQ(editor.marks().size(), 1u);
}

TEST_F(Annotate, ColourAndSizeChangeTheSelectedMark) {
    choose(AnnotateTool::Text);
    editor.click({100, 100});
    editor.set_color({0x3B, 0x82, 0xF6, 255});
    editor.set_size(0.01f);
    const MarkDrawing& m = editor.marks()[0];
    EXPECT_EQ(mark_color_text(m.color), "#3b82f6ff");
    // The width is the size times the longer side, 0.01 x 2000 = 20, and the text size is six
    // times that, 120.
    EXPECT_FLOAT_EQ(m.width, 20);
    EXPECT_FLOAT_EQ(shape<MarkDrawing::Text>(0).size, 120);
    // A half-transparent swatch colour is premultiplied; the mark is not.
    editor.set_color({0x40, 0x20, 0x00, 0x80});
    // Going back to straight alpha divides by 128 / 255: 0x40 is 64 and becomes 127.5, rounded to
    // 0x80, and 0x20 is 32 and becomes 63.75, rounded to 0x40.
    EXPECT_EQ(mark_color_text(editor.marks()[0].color), "#80400080");
    EXPECT_EQ(editor.undo_depth(), 1u);  // recolouring and resizing take no snapshot
}

TEST_F(Annotate, APlacedPictureKeepsItsShapeAndNeedsChoosingAgain) {
    const fs::path logo = dir / "logo.png";
    ASSERT_TRUE(encode_image(test::noise_picture(200, 100), logo, ImageFormat::Png, 90));
    test::write_text(dir / "broken.png", "no picture");
    // A file that can't be decoded must leave the current tool alone, so the user isn't left
    // placing nothing.
    EXPECT_FALSE(editor.add_picture(dir / "broken.png"));
    EXPECT_EQ(editor.tool(), AnnotateTool::Arrow);
    EXPECT_FALSE(editor.placing());

    ASSERT_TRUE(editor.add_picture(logo));
    EXPECT_EQ(editor.tool(), AnnotateTool::AddImage);
    drag({100, 100}, {{300, 900}});  // the height follows the width: 200 x 100 keeps 2:1
    const auto& placed = shape<MarkDrawing::PlacedPicture>(0);
    // The width dragged is 200, so the height is 100 and the corner lands at y = 200; the 900 of
    // the pointer is ignored.
    EXPECT_TRUE(near(placed.b, {300, 200}));
    EXPECT_EQ(editor.tool(), AnnotateTool::Arrow);
    EXPECT_FALSE(editor.placing());
    drag({1000, 500}, {{1100, 600}});
    EXPECT_TRUE(std::holds_alternative<MarkDrawing::Arrow>(editor.marks()[1].shape));

    const ImageAnnotate edit = editor.annotate_edit();
    ASSERT_EQ(edit.marks.size(), 2u);
    // The edit carries the path of the picture file, not its pixels.
    EXPECT_EQ(std::get<mark::Picture>(edit.marks[0].shape).path, logo);
}

TEST_F(Annotate, TheSavedMarksReadBackThroughTheEditReader) {
    choose(AnnotateTool::Arrow);
    drag({10, 20}, {{30, 40}});
    choose(AnnotateTool::Rectangle);
    drag({500, 500}, {{600, 650}});
    choose(AnnotateTool::Ellipse);
    drag({800, 100}, {{900, 150}});
    choose(AnnotateTool::Draw);
    drag({1000, 10}, {{1010, 12}});
    choose(AnnotateTool::Highlighter);
    drag({1200, 10}, {{1250, 10}});
    choose(AnnotateTool::Text);
    editor.click({100, 800});
    editor.set_selected_text("Hi");
    choose(AnnotateTool::Callout);
    drag({1500, 700}, {{1600, 800}});
    choose(AnnotateTool::NumberedLabel);
    editor.click({1900, 950});
    choose(AnnotateTool::Magnifier);
    // The pointer ends 40 pixels below the press, which becomes the radius of 40 expected in the
    // JSON.
    drag({300, 300}, {{300, 340}});

    const nlohmann::json expected = nlohmann::json::parse(R"({"edit": "image_annotate", "marks": [
      {"shape": "arrow", "from": [10, 20], "to": [30, 40], "color": "#ef4444ff", "width": 8},
      {"shape": "rectangle", "a": [500, 500], "b": [600, 650], "color": "#ef4444ff", "width": 8},
      {"shape": "ellipse", "a": [800, 100], "b": [900, 150], "color": "#ef4444ff", "width": 8},
      {"shape": "pen", "points": [[1000, 10], [1010, 12]], "color": "#ef4444ff", "width": 8},
      {"shape": "highlight", "points": [[1200, 10], [1250, 10]], "color": "#ef4444ff", "width": 8},
      {"shape": "text", "at": [100, 800], "text": "Hi", "size": 48, "color": "#ef4444ff", "width": 8},
      {"shape": "callout", "at": [1600, 800], "tip": [1500, 700], "text": "Text", "size": 48,
       "color": "#ef4444ff", "width": 8},
      {"shape": "number", "at": [1900, 950], "n": 1, "size": 48, "color": "#ef4444ff", "width": 8},
      {"shape": "magnifier", "center": [300, 300], "radius": 40, "zoom": 2, "color": "#ef4444ff", "width": 8}
    ]})");
    auto read = edit_from_json(expected);
    ASSERT_TRUE(read) << read.error();
    auto job = editor.build_job(context());
    ASSERT_TRUE(job) << job.error();
    // The cast to a reference throws if the job is of another type, so a wrong job fails here and
    // not in the comparison.
    const Edit& built = dynamic_cast<EditJob&>(**job).edit();
    EXPECT_EQ(built, *read);
    // And the built marks written as JSON read back as the same marks.
    nlohmann::json written = {{"edit", "image_annotate"}, {"marks", nlohmann::json::array()}};
    // Goes through the writer as well: a field it dropped or renamed would make the second read
    // differ from the built edit.
    for (const Mark& m : std::get<ImageAnnotate>(built).marks) written["marks"].push_back(CustomParam<Mark>::to_json(m));
    auto again = edit_from_json(written);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, built);
}

TEST_F(Annotate, ThePreviewIsRedrawnOnlyWhenStale) {
    editor.autoapply_prepare();
    ASSERT_EQ(editor.marks().size(), 1u);
    // Preparing an editor without marks adds a sample arrow, so that there is something to apply
    // and draw.
    EXPECT_TRUE(near(shape<MarkDrawing::Arrow>(0).to, {60, 40}));
    editor.autoapply_prepare();  // only when there are no marks
    EXPECT_EQ(editor.marks().size(), 1u);
    auto drawn = editor.render_preview();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width, 1600u);  // the preview copy: scale 0.8
    // The first call used up the stale flag, so a second one without a change returns nothing.
    EXPECT_FALSE(editor.render_preview());
    // The arrow's shaft near (35, 25) in picture pixels, (28, 20) in the preview.
    const auto px = test::pixel(*drawn, 28, 20);
    EXPECT_GT(px[0], 200);
    EXPECT_LT(px[1], 110);
    choose(AnnotateTool::Arrow);
    drag({500, 500}, {{600, 600}});
    EXPECT_TRUE(editor.render_preview());
}

TEST_F(Annotate, FramesOfADragMatchTheWholeRedraw) {
    PictureSlot slot;
    // The channels change from pixel to pixel, so an area that was left over or copied from the
    // wrong place shows up in the comparison. A flat picture would hide it.
    slot.state = make_picture_preview(test::rgba_picture(2000, 1000, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y), 255};
    }));
    AnnotateEditor e(dir / "shot.png", std::move(slot));
    e.choose_tool(AnnotateTool::Rectangle);
    e.drag_start({100, 100});
    e.drag_to({600, 500});
    e.drag_end();
    e.choose_tool(AnnotateTool::Arrow);
    e.drag_start({900, 100});
    e.drag_to({1200, 400});
    e.drag_end();
    e.choose_tool(AnnotateTool::Magnifier);  // over both, enlarging what lies under it
    e.drag_start({800, 300});
    e.drag_to({800, 600});
    e.drag_end();
    e.choose_tool(AnnotateTool::Ellipse);
    e.drag_start({1500, 700});
    e.drag_to({1900, 950});
    e.drag_end();
    // Draws the finished marks once, so the frames below start from an up-to-date preview.
    e.render_preview();
    const Picture& preview = e.picture().loaded()->preview;
    // The arrow under the magnifier, the ellipse over it and the magnifier
    // itself, each moved over three frames.
    for (Vec2 press : {Vec2{1150, 360}, Vec2{1700, 800}, Vec2{800, 300}}) {
        e.drag_start(press);
        // Creating would mean the press missed its mark, and the loop would then compare a new
        // shape instead of a move.
        ASSERT_NE(e.drag().kind, AnnotateDrag::Kind::Creating);
        for (float d : {10.f, 40.f, 100.f}) {
            e.drag_to({press.x + d, press.y + d / 2});
            auto frame = e.render_preview();
            ASSERT_TRUE(frame);
            // Draws all marks again on the plain preview, where 0.8 is 1600 / 2000. Any trace of
            // an earlier frame in the partial redraw makes the two differ.
            auto whole = draw_marks(preview, e.marks(), 0.8, {});
            ASSERT_TRUE(whole);
            EXPECT_TRUE(test::same_pixels(*frame, *whole)) << press.x << " " << d;
        }
        e.drag_end();
    }
}

TEST_F(Annotate, AFailedPictureIsNeverReady) {
    AnnotateEditor failed(dir / "shot.png", test::failed_slot("truncated"));
    // Even the sample arrow that preparing may add must not make an editor without a picture
    // ready.
    failed.autoapply_prepare();
    EXPECT_FALSE(failed.ready());
    EXPECT_FALSE(failed.render_preview());
    EXPECT_EQ(picture_message(failed.picture(), Language::English), "Can't open this file\ntruncated");
}

}  // namespace
}  // namespace zk
