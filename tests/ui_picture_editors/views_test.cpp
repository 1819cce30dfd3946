// The crop and redact windows' bodies in headless frames: a pointer drag on
// the picture changes what the editor saves as the canvas maths says.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "codec/codec.hpp"
#include "tests/support/headless_gui.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/ui_picture_editors/editor_models.hpp"
#include "ui/canvas/crop.hpp"
#include "ui/editor/crop/crop_editor.hpp"
#include "ui/editor/redact/redact_editor.hpp"

namespace zk {
namespace {

using nlohmann::json;

struct Views : ::testing::Test {
    test::HeadlessGui gui;
    Palette palette = palette_for(Appearance{Theme::Dark, OverlayStyle::Floating, "#FFB400", 1, false}, {});
    Settings settings;
    test::TempDir temp{"picture-views"};
    EditorContext context() const { return EditorContext{palette, settings, Language::English}; }

    std::unique_ptr<Editor> start(std::string_view id, std::uint32_t w, std::uint32_t h) {
        const std::filesystem::path file = temp.path() / "photo.png";
        EXPECT_TRUE(encode_image(test::noise_picture(w, h), file, ImageFormat::Png, 90));
        EditorStart s{*find_editor_row(id), {file}, {}, settings, Language::English};
        auto editor = id == "crop" ? make_crop_editor(s) : make_redact_editor(s);
        // Frames until the picture is shown and the layout has settled.
        for (int i = 0; i < 500; ++i) {
            gui.frame([&] { editor->ui(context()); });
            const auto shown = id == "crop" ? crop_picture_on_screen(*editor) : redact_picture_on_screen(*editor);
            if (shown) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int i = 0; i < 6; ++i) gui.frame([&] { editor->ui(context()); });
        return editor;
    }
    // Moves to `from`, presses, moves there in steps, releases: a frame each.
    void drag(Editor& editor, Vec2 from, Vec2 to) {
        auto draw = [&] { editor.ui(context()); };
        gui.pointer(ImVec2(from.x, from.y));
        gui.frame(draw);
        gui.pointer(ImVec2(from.x, from.y), true);
        gui.frame(draw);
        for (int i = 1; i <= 8; ++i)
            gui.pointer(ImVec2(from.x + (to.x - from.x) * float(i) / 8, from.y + (to.y - from.y) * float(i) / 8), true),
                gui.frame(draw);
        gui.pointer(ImVec2(to.x, to.y), false);
        gui.frame(draw);
        gui.frame(draw);
    }
};

TEST_F(Views, ADragOnACropHandleMovesItsEdges) {
    const float W = 1200, H = 900;
    auto editor = start("crop", 1200, 900);
    const auto shown = crop_picture_on_screen(*editor);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(editor->ready());
    const float scale = shown->width() / W;
    const Vec2 from{shown->left + 1, shown->top + 1}, to{from.x + 90, from.y + 60};
    drag(*editor, from, to);
    const CanvasRect want =
        drag_crop_rect({0, 0, W, H}, EdgeSet{true, false, true, false}, 90 / scale, 60 / scale, W, H, false, 1);
    const PixelRect px = pixel_crop_rect(want, W, H);
    const json edit = test::job_json(editor->build_job(context()));
    EXPECT_EQ(edit["area"], (json{{"x", px.x}, {"y", px.y}, {"w", px.w}, {"h", px.h}}));
    EXPECT_GT(px.x, 100u);
}

TEST_F(Views, ADragOnAnEmptySpotAddsARedactedBox) {
    const float W = 1000, H = 800;
    auto editor = start("redact", 1000, 800);
    const auto shown = redact_picture_on_screen(*editor);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(editor->ready());
    const float scale = shown->width() / W;
    const Vec2 from{shown->left + 40, shown->top + 30}, to{shown->left + 200, shown->top + 150};
    drag(*editor, from, to);
    ASSERT_TRUE(editor->ready());
    auto px = [&](float screen, float origin) { return std::uint32_t(std::lround((screen - origin) / scale)); };
    const json edit = test::job_json(editor->build_job(context()));
    ASSERT_EQ(edit["areas"].size(), 1u);
    const json& a = edit["areas"][0];
    // Rounding a point's picture position and the box's sides may differ by one.
    EXPECT_NEAR(a["x"].get<double>(), px(from.x, shown->left), 1);
    EXPECT_NEAR(a["y"].get<double>(), px(from.y, shown->top), 1);
    EXPECT_NEAR(a["w"].get<double>(), px(to.x, from.x), 1);
    EXPECT_NEAR(a["h"].get<double>(), px(to.y, from.y), 1);
    EXPECT_EQ(edit["color"], "#000000ff");
}

// In the body of a window of the default 620 x 760 points (588 x 622 inside
// its header, footer and margins, with the editor window's spacing) the
// options down to the hint fit under the picture: no scroll bar is needed.
TEST_F(Views, TheRedactOptionsFitUnderThePictureAtTheDefaultSize) {
    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(8, 8);
    style.FramePadding = ImVec2(14, 6);
    style.WindowPadding = ImVec2(0, 0);
    ImGui::GetIO().DisplaySize = ImVec2(588, 622);
    for (std::uint32_t tall : {800u, 3000u}) {
        SCOPED_TRACE(tall);
        auto editor = start("redact", 1000, tall);
        float end = 0;
        gui.frame([&] {
            editor->ui(context());
            end = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
        });
        EXPECT_LE(end, 622.5f);
        EXPECT_GE(end, 600.0f);  // the picture takes the rest
    }
}

}  // namespace
}  // namespace zk
