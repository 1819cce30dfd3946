// The media widgets in headless frames: typing into a time field, and the
// range track's shapes on a draw list.
#include <gtest/gtest.h>

#include "headless.hpp"
#include "ui/kit/media_view.hpp"
#include "ui/media/range_track.hpp"

namespace zk {
namespace {

class MediaView : public ::testing::Test {
protected:
    test::HeadlessGui gui;
    double value = 5.0;
    TimeFieldResult last;
    bool focus = false;
    void draw() {
        if (focus) ImGui::SetKeyboardFocusHere();
        focus = false;
        last = time_field("trim-start", value, 120.0);
        if (last.changed) value = last.value;
        ImGui::Button("elsewhere");
    }
    void type(const char* text, bool enter) {
        focus = true;
        gui.frame([&] { draw(); });
        gui.frame([&] { draw(); });
        ImGui::GetIO().AddInputCharactersUTF8(text);
        gui.frame([&] { draw(); });
        EXPECT_FALSE(last.changed);  // nothing changes while typing
        if (enter) {
            ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[ImGuiKey_Enter]] = true;
            gui.frame([&] { draw(); });
            ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[ImGuiKey_Enter]] = false;
        }
        gui.frame([&] { draw(); });
        gui.frame([&] { draw(); });
    }
};

TEST_F(MediaView, TimeFieldReadsTheTypedTextWhenFocusLeaves) {
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 13;
    gui.settle([&] { draw(); });
    type("1:30", true);
    EXPECT_DOUBLE_EQ(value, 90.0);
    type("abc", true);
    EXPECT_DOUBLE_EQ(value, 90.0);
    type("9:00", true);
    EXPECT_DOUBLE_EQ(value, 120.0);  // clamped to the maximum
}

TEST_F(MediaView, RangeTrackShapesReachTheDrawList) {
    MediaShapes shapes;
    paint_range_track(shapes, {20, 20, 220, 80}, 2, 8, 10, Color{255, 180, 0, 255});
    std::size_t commands = 0;
    gui.frame([&] {
        ImDrawList& list = *ImGui::GetWindowDrawList();
        const int before = list.VtxBuffer.Size;
        paint_media_shapes(list, shapes);
        commands = static_cast<std::size_t>(list.VtxBuffer.Size - before);
    });
    EXPECT_GT(commands, 0u);
}

}  // namespace
}  // namespace zk
