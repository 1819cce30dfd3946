#include <gtest/gtest.h>

#include <imgui.h>

#include "tests/support/headless_gui.hpp"
#include "ui/kit/canvas_draw.hpp"

namespace zk {
namespace {

constexpr Color ACCENT{255, 138, 31, 255};

// A 200 x 150 picture shown at scale 2 in a 400 x 300 area.
struct CropScene {
    CanvasRect crop{40, 30, 120, 90};
    bool lock = false;
    CanvasRect picture;
    void operator()() {
        const Response r = sense_area("##picture", ImVec2(400, 300));
        picture = {r.min.x, r.min.y, r.min.x + 400, r.min.y + 300};
        crop_canvas(r, picture, 2, crop, 200, 150, lock, 1.5f, ACCENT);
    }
};

// Press at `from`, move to each point in turn, release there.
void drag(test::HeadlessGui& gui, ImVec2 from, std::initializer_list<ImVec2> path, const std::function<void()>& scene) {
    gui.pointer(from);
    gui.frame(scene);
    gui.pointer(from, true);
    gui.frame(scene);
    ImVec2 last = from;
    for (const ImVec2 at : path) {
        gui.pointer(at, true);
        gui.frame(scene);
        last = at;
    }
    gui.pointer(last, false);
    gui.frame(scene);
}

TEST(CropCanvasFrames, DragsGiveTheRectangleOfTheArithmetic) {
    test::HeadlessGui gui(false);
    CropScene scene;
    gui.settle([&] { scene(); });
    const Vec2 origin{scene.picture.left, scene.picture.top};
    auto screen = [&](float x, float y) { return ImVec2(origin.x + x * 2, origin.y + y * 2); };

    // A move from inside, past the picture's right edge.
    const CanvasRect start = scene.crop;
    drag(gui, screen(80, 60), {screen(90, 62), screen(140, 70), screen(400, 80)}, [&] { scene(); });
    EXPECT_EQ(scene.crop, drag_crop_rect(start, EDGES_MOVE, 320, 20, 200, 150, false, 1));
    EXPECT_EQ(scene.crop, (CanvasRect{120, 50, 200, 110}));

    // The top-left corner with the ratio locked.
    scene.lock = true;
    const CanvasRect before = scene.crop;
    drag(gui, screen(before.left, before.top), {screen(before.left - 10, before.top - 5), screen(before.left - 30, before.top - 20)},
         [&] { scene(); });
    EXPECT_EQ(scene.crop, drag_crop_rect(before, EdgeSet{.left = true, .top = true}, -30, -20, 200, 150, true, 1.5f));
    EXPECT_FLOAT_EQ(scene.crop.right, before.right);
    EXPECT_FLOAT_EQ(scene.crop.bottom, before.bottom);

    // Pressed outside the rectangle and its handles: nothing moves.
    const CanvasRect kept = scene.crop;
    drag(gui, screen(10, 140), {screen(40, 120), screen(60, 100)}, [&] { scene(); });
    EXPECT_EQ(scene.crop, kept);
}

struct AreaScene {
    std::vector<CanvasRect> areas;
    std::vector<AreaOutline> outlines;
    std::optional<std::size_t> selection;
    bool changed = false;
    bool with_field = false;
    char hex[16] = "#FF0000";
    CanvasRect picture;
    ImVec2 field;
    void operator()() {
        if (with_field) {
            ImGui::InputText("##hex", hex, sizeof hex);
            field = test::centre(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
        const Response r = sense_area("##picture", ImVec2(400, 300));
        picture = {r.min.x, r.min.y, r.min.x + 400, r.min.y + 300};
        changed |= area_list_canvas(r, picture, 1, areas, outlines, NewAreaKind::Rectangle, selection, 400, 300, ACCENT);
    }
};

void press_key(test::HeadlessGui& gui, ImGuiKey key, const std::function<void()>& scene) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[key] = 100 + int(key);
    io.KeysDown[100 + int(key)] = true;
    gui.frame(scene);
    io.KeysDown[100 + int(key)] = false;
    gui.frame(scene);
}

TEST(AreaCanvasFrames, DrawnBoxesAndTheDeleteKey) {
    test::HeadlessGui gui(false);
    AreaScene scene;
    scene.with_field = true;
    gui.settle([&] { scene(); });
    const ImVec2 o(scene.picture.left, scene.picture.top);
    drag(gui, ImVec2(o.x + 50, o.y + 60), {ImVec2(o.x + 60, o.y + 70), ImVec2(o.x + 150, o.y + 120)}, [&] { scene(); });
    ASSERT_EQ(scene.areas.size(), 1u);
    EXPECT_EQ(scene.areas[0], (CanvasRect{50, 60, 150, 120}));
    EXPECT_EQ(scene.selection, 0u);
    EXPECT_TRUE(scene.changed);

    // Backspace typed into the hex field belongs to the field.
    gui.click(scene.field, [&] { scene(); });
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    press_key(gui, ImGuiKey_Backspace, [&] { scene(); });
    EXPECT_EQ(scene.areas.size(), 1u);

    // With the field no longer focused, Delete removes the selected area.
    scene.with_field = false;
    gui.frame([&] { scene(); });
    gui.frame([&] { scene(); });
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    press_key(gui, ImGuiKey_Delete, [&] { scene(); });
    EXPECT_TRUE(scene.areas.empty());
    EXPECT_EQ(scene.selection, std::nullopt);
}

}  // namespace
}  // namespace zk
