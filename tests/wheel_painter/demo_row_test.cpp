/*
 * Submits one demo row in a headless ImGui session and checks the height it takes up and the
 * vertices it adds.
 */
#include <gtest/gtest.h>

#include "tests/ui_kit/headless.hpp"
#include "ui/kit/wheel_painter.hpp"

namespace zk {
namespace {

TEST(WheelDemoRow, DiscNumberAndTextThenSpace) {
    test::HeadlessGui gui;
    const Palette palette = palette_for(Appearance{}, {});
    float before = 0, after = 0;
    int vertices = 0;
    auto content = [&] {
        before = ImGui::GetCursorScreenPos().y;
        const int start = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        wheel_demo_row(palette, 3, "Drag a file");
        vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size - start;
        after = ImGui::GetCursorScreenPos().y;
    };
    gui.settle(content);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // ImGui puts the vertical item spacing after each item, so the 26 high row and the 8 high
    // space add it once each.
    EXPECT_FLOAT_EQ(after - before, 26 + spacing + 8 + spacing);
    EXPECT_GT(vertices, 40);  // the disc, the digit and the text
}

}  // namespace
}  // namespace zk
