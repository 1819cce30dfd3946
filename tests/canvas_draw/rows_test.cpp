#include <gtest/gtest.h>

#include <imgui.h>

#include "tests/support/headless_gui.hpp"
#include "ui/kit/editor_rows.hpp"

namespace zk {
namespace {

// The merge list's owner: rows drawn in order, the request applied after.
struct DocumentList {
    std::vector<std::filesystem::path> files;
    std::vector<std::size_t> order;
    std::vector<ImVec2> row_min, row_max;
    bool clips = false;
    SwapRequest last;
    void operator()() {
        SwapRequest request;
        row_min.clear(), row_max.clear();
        Palette palette;
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (clips)
                clip_row(i, order.size(), files[order[i]], std::nullopt, std::nullopt, palette, Language::English,
                         request);
            else
                document_row(i, order.size(), files[order[i]], "3 pages", palette, Language::English, request);
            row_min.push_back(ImGui::GetItemRectMin());
            row_max.push_back(ImGui::GetItemRectMax());
        }
        last = request;
        apply_swap(order, request);
    }
    // The centre of a row's move button: down at the right end, up beside it.
    ImVec2 button(std::size_t i, bool down) const {
        const float w = clips ? 40 : 32;
        const float x = row_max[i].x - w / 2 - (down ? 0 : w + 4);
        return ImVec2(x, (row_min[i].y + row_max[i].y) / 2);
    }
};

std::vector<std::size_t> identity(std::size_t n) {
    std::vector<std::size_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

TEST(ReorderRowFrames, ButtonsAtTheEndsAndAMoveOverSeveralRows) {
    for (const bool clips : {false, true}) {
        test::HeadlessGui gui(false);
        DocumentList list{{"/d/a.pdf", "/d/b.pdf", "/d/c.pdf", "/d/d.pdf", "/d/e.pdf"}, identity(5)};
        list.clips = clips;
        gui.settle([&] { list(); });
        EXPECT_EQ(list.row_max[0].y - list.row_min[0].y, clips ? 40 : 30);

        // The first row's move up and the last row's move down do nothing.
        gui.click(list.button(0, false), [&] { list(); });
        gui.click(list.button(4, true), [&] { list(); });
        EXPECT_EQ(list.order, identity(5)) << clips;

        // Move down on place 2 asks for (2, 3).
        gui.click(list.button(2, true), [&] { list(); });
        EXPECT_EQ(list.order, (std::vector<std::size_t>{0, 1, 3, 2, 4})) << clips;

        // The first file moved down one row at a time to the end.
        for (std::size_t place = 0; place < 4; ++place) gui.click(list.button(place, true), [&] { list(); });
        EXPECT_EQ(list.order, (std::vector<std::size_t>{1, 3, 2, 4, 0})) << clips;
        // And back up to the top.
        for (std::size_t place = 4; place > 0; --place) gui.click(list.button(place, false), [&] { list(); });
        EXPECT_EQ(list.order, (std::vector<std::size_t>{0, 1, 3, 2, 4})) << clips;
    }
}

TEST(ReorderRowFrames, ASingleRowRequestsNothing) {
    test::HeadlessGui gui(false);
    DocumentList list{{"/d/only.pdf"}, {0}};
    gui.settle([&] { list(); });
    for (const bool down : {false, true}) {
        gui.pointer(list.button(0, down));
        gui.frame([&] { list(); });
        gui.pointer(list.button(0, down), true);
        gui.frame([&] { list(); });
        gui.pointer(list.button(0, down), false);
        gui.frame([&] { list(); });
        EXPECT_FALSE(list.last.places);
    }
}

}  // namespace
}  // namespace zk
