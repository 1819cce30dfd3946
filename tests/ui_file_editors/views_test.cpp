// The editors' bodies in headless frames: every state drawn, a card
// dragged across the organize grid, rows moved in the merge list.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "tests/support/headless_gui.hpp"
#include "ui/editor/compress/compress_editor.hpp"
#include "ui/editor/metadata/metadata_editor.hpp"
#include "ui/editor/organize/organize_editor.hpp"
#include "ui/editor/pdf_merge/merge_pdf_editor.hpp"
#include "ui/editor/redact_pdf/redact_pdf_editor.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

Palette dark() { return palette_for(Appearance{Theme::Dark, OverlayStyle::Floating, "#FFB400", 1, false}, {}); }

// The child window whose name holds `part`.
ImGuiWindow* child_named(const char* part) {
    // Dear ImGui builds a child window's name from its parent's name, its own and an id, so a
    // substring is matched instead of the whole name. The first match in the context's list wins.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    return nullptr;
}

// GoogleTest builds a new fixture for each test, so no window or pointer state crosses from one
// test to the next. Within a test, however, every editor draws into the same gui.
struct EditorViews : ::testing::Test {
    test::HeadlessGui gui;
    Palette palette = dark();
    Settings settings;
    void show(Editor& editor) {
        gui.settle([&] { editor.ui(EditorContext{palette, settings}); });
    }
};

// Each pointer state gets a frame of its own, since the editor only sees input while it draws:
// hover, press, move, move on, release. Merging two of these steps would hide a transition from
// it.
TEST_F(EditorViews, ACardDraggedPastTheMiddleOfAnotherLandsBehindIt) {
    auto [sender, receiver] = make_channel<PageSizesAnswer>();
    OrganizePdfEditor e("doc.pdf", std::move(receiver), std::nullopt);
    // Nothing has been sent yet, so this draws the body without any cards. The answer sent next
    // becomes four cards while the following frames are drawn.
    show(e);  // loading
    sender.send(std::vector<PageSize>(4, PageSize{612, 792, 0}));
    auto draw = [&] { e.ui(EditorContext{palette, settings}); };
    gui.settle(draw);
    ASSERT_EQ(e.cards.size(), 4u);
    ImGuiWindow* grid = child_named("page-grid");
    ASSERT_TRUE(grid);
    const ImVec2 o = grid->Pos;
    const ImVec2 card0(o.x + 75, o.y + 95);
    gui.pointer(card0);
    gui.frame(draw);
    gui.pointer(card0, true);
    gui.frame(draw);
    gui.pointer(ImVec2(card0.x + 20, card0.y), true);
    gui.frame(draw);
    // The first card has index 0, so the drag is compared with 0u here and only tested for truth
    // after the release.
    EXPECT_EQ(e.drag, 0u);
    gui.pointer(ImVec2(o.x + 2 * 164 + 75 + 10, card0.y), true);  // past the middle of card 2
    gui.frame(draw);
    gui.pointer(ImVec2(o.x + 2 * 164 + 75 + 10, card0.y), false);
    gui.frame(draw);
    EXPECT_FALSE(e.drag);
    // The centre of the third card is at 2 * 164 + 75 = 403 from the grid's corner and the pointer
    // was let go at 413, so page 1 lands behind page 3.
    EXPECT_EQ(page_list_text(e.cards), "2,3,1,4");
    EXPECT_TRUE(e.order_changed());
}

// The buttons over a card take their clicks from the card beneath them.
TEST_F(EditorViews, TheButtonsOnAPageCardTurnCopyAndRemoveIt) {
    struct Case {
        const char* name;
        ImVec2 at;  // from the grid's corner: the button's centre on card 1
        const char* pages;
    };
    for (const Case& c : {Case{"rotate", {128, 22}, "1@90,2,3"}, Case{"duplicate", {94, 168}, "1,1,2,3"},
                          Case{"remove", {128, 168}, "2,3"}}) {
        auto [sender, receiver] = make_channel<PageSizesAnswer>();
        OrganizePdfEditor e("doc.pdf", std::move(receiver), std::nullopt);
        sender.send(std::vector<PageSize>(3, PageSize{612, 792, 0}));
        auto draw = [&] { e.ui(EditorContext{palette, settings}); };
        // The gui outlives each turn of the loop while the editor is new, so the pointer is parked
        // outside before the new cards are first drawn.
        gui.pointer(ImVec2(-100, -100));
        gui.settle(draw);
        ImGuiWindow* grid = child_named("page-grid");
        ASSERT_TRUE(grid);
        gui.click(ImVec2(grid->Pos.x + c.at.x, grid->Pos.y + c.at.y), draw);
        gui.pointer(ImVec2(-100, -100));
        gui.frame(draw);
        EXPECT_EQ(page_list_text(e.cards), c.pages) << c.name;
        // The press also falls on the card itself, so this makes sure a click on a button leaves
        // no drag behind.
        EXPECT_FALSE(e.drag) << c.name;
    }
}

TEST_F(EditorViews, EveryStateOfTheBodiesDraws) {
    MetadataEditor metadata({"/a.jpg", "/b.jpg", "/c.tif"}, ToolInventory{}, false);
    show(metadata);  // pending
    FileMetadata md;
    md.metadata_kind = MetadataKind::Picture;
    MetadataEntry lines;
    lines.key = "ImageDescription";
    lines.value = "one\ntwo";
    lines.editable = true;
    // The same entry twice: rows with equal keys and a value of two lines have to draw too.
    md.entries = {lines, lines};
    metadata.receive(0, md);
    metadata.receive(1, std::unexpected(std::string("damaged")));
    md.metadata_kind = MetadataKind::OtherPicture;
    metadata.receive(2, md);
    for (std::size_t i = 0; i < 3; ++i) {
        metadata.selected = i;
        show(metadata);
    }
    metadata.selected = 0;
    // The value holds "two" in lower case and on its second line. Only the drawing is exercised;
    // which rows remain is not checked.
    metadata.search = "TWO";
    show(metadata);

    CompressEditor compress({"a.png", "b.mp4", "c.pdf"}, ToolInventory{}, std::nullopt);
    show(compress);
    compress.target_on = true;
    compress.set_target_unit(false);
    show(compress);

    MergePdfEditor merge({"a.pdf", "b.pdf"}, std::nullopt);
    show(merge);
    merge.page_counts = std::vector<PageCount>{2, std::unexpected(std::string("not a PDF"))};
    show(merge);

    RedactPdfEditor redact("doc.pdf", ToolInventory{}, std::nullopt, [](std::size_t page) {
        // The answer is sent before the receiver is handed back, so the editor finds it waiting.
        // Page 0 gets a picture with nearly the proportions of its 612 by 792 page, and any other
        // page gets an error.
        auto [sender, receiver] = make_channel<PagePictureAnswer>();
        if (page == 0) sender.send(Picture::allocate(61, 79, 4, SampleType::U8));
        else sender.send(std::unexpected(std::string("this needs Ghostscript, which was not found")));
        return std::move(receiver);
    });
    show(redact);  // loading
    redact.pages.state = std::vector<PageSize>(2, PageSize{612, 792, 0});
    redact.autoapply_prepare();
    redact.selection = 0;
    show(redact);
    // The document has two pages but only the one shown has a preview; the second appears after
    // go_to_page(1).
    EXPECT_EQ(redact.previews.size(), 1u);
    redact.go_to_page(1);
    show(redact);
    EXPECT_TRUE(std::holds_alternative<PagePreview::Failed>(redact.previews[1].state));
    // The area that the preparation put on page 0 is still there after the page was changed.
    EXPECT_EQ(redact.areas[0].size(), 1u);
}

}  // namespace
}  // namespace zk
