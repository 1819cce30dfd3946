// The three views in headless frames: the pointer dragged over the annotate
// preview makes and moves marks, the options stay off while the picture is
// missing.
#include <gtest/gtest.h>

#include "codec/codec.hpp"
#include "tests/support/headless_gui.hpp"
#include "tests/ui_marks_editors/fixtures.hpp"
#include "ui/editor/annotate/annotate_editor.hpp"

namespace zk {
namespace {

struct AnnotateView : test::EditorTest {
    test::HeadlessGui gui;
    AnnotateEditor editor{dir / "shot.png", test::loaded_slot(800, 600)};
    std::function<void()> content = [this] { editor.ui(context()); };
    void drag(ImVec2 from, ImVec2 to) {
        gui.pointer(from);
        gui.frame(content);
        gui.pointer(from, true);
        gui.frame(content);
        for (int i = 1; i <= 6; ++i) {
            gui.pointer(ImVec2(from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6), true);
            gui.frame(content);
        }
        gui.pointer(to, false);
        gui.frame(content);
        gui.frame(content);
    }
};

TEST_F(AnnotateView, ADragOnThePreviewMakesAnArrowAndASecondMovesIt) {
    gui.settle(content);
    drag({300, 150}, {400, 200});
    ASSERT_EQ(editor.marks().size(), 1u);
    const auto arrow = std::get<MarkDrawing::Arrow>(editor.marks()[0].shape);
    // Screen points to picture pixels: the same direction, a larger length.
    const float dx = arrow.to.x - arrow.from.x, dy = arrow.to.y - arrow.from.y;
    EXPECT_NEAR(dy / dx, 0.5f, 0.02f);
    EXPECT_GT(dx, 100.0f);
    EXPECT_EQ(editor.drag().kind, AnnotateDrag::Kind::Idle);

    drag({350, 175}, {350, 225});
    ASSERT_EQ(editor.marks().size(), 1u);
    const auto moved = std::get<MarkDrawing::Arrow>(editor.marks()[0].shape);
    EXPECT_NEAR(moved.from.x, arrow.from.x, 0.01f);
    EXPECT_GT(moved.from.y, arrow.from.y + 50);
    EXPECT_EQ(editor.undo_depth(), 2u);
}

TEST_F(AnnotateView, APictureIsPlacedWhereItIsDraggedAndTheToolFallsBack) {
    const std::filesystem::path logo = dir / "logo.png";
    ASSERT_TRUE(encode_image(test::noise_picture(100, 50), logo, ImageFormat::Png, 90));
    ASSERT_TRUE(editor.add_picture(logo));
    gui.settle(content);
    drag({300, 150}, {400, 400});
    ASSERT_EQ(editor.marks().size(), 1u);
    const auto placed = std::get<MarkDrawing::PlacedPicture>(editor.marks()[0].shape);
    // Only the pointer's x counts: the picture keeps its 2:1 shape.
    EXPECT_NEAR((placed.b.y - placed.a.y) / (placed.b.x - placed.a.x), 0.5f, 0.01f);
    EXPECT_EQ(editor.tool(), AnnotateTool::Arrow);
    const auto rendered = editor.render_preview();
    EXPECT_FALSE(rendered);  // drawn already by the frames of the drag
    EXPECT_EQ(editor.annotate_edit().marks.size(), 1u);
}

// The field under the options draws what is typed: the font it uses holds
// the CJK glyphs once the atlas was made again.
TEST_F(AnnotateView, TheTextFieldHasTheGlyphsOfChineseAndJapanese) {
    if (!find_font_face("Noto Sans CJK JP", 80)) GTEST_SKIP() << "no CJK font installed";
    gui.settle(content);
    editor.choose_tool(AnnotateTool::Text);
    editor.click({200, 200});
    ASSERT_TRUE(editor.selected_text());
    editor.set_selected_text("写真 ひらがな");
    gui.settle(content);
    ImFont* font = font_for(gui.gui(), FontId{FontFamily::Proportional, 14});
    ASSERT_TRUE(font);
    for (ImWchar c : {ImWchar(0x5199), ImWchar(0x771F), ImWchar(0x3072)})
        EXPECT_TRUE(font->FindGlyphNoFallback(c)) << std::hex << int(c);
}

}  // namespace
}  // namespace zk
