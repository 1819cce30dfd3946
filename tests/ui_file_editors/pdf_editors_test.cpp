// The merge, organize and redact PDF editors' models: orders, page counts,
// card operations to page lists, grid and drop maths, areas to the redact
// edit; and their jobs run on real PDFs, checked with qpdf, pdfinfo,
// pdftoppm and pdftotext.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/documents.hpp"
#include "tests/support/pdf_pages.hpp"
#include "ui/editor/framework/job.hpp"
#include "ui/editor/organize/organize_editor.hpp"
#include "ui/editor/pdf_merge/merge_pdf_editor.hpp"
#include "ui/editor/redact_pdf/redact_pdf_editor.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

const CancelFlag NO_CANCEL{false};

// Folds a refusal to build into the same error type as a failed run, so a test has one result to
// check. The settings and the palette are locals, which works because the job runs to its end
// before they go away.
EngineResult<fs::path> run_built(const Editor& editor) {
    Settings settings;
    const Palette palette{};
    auto job = editor.build_job(EditorContext{palette, settings});
    if (!job) return std::unexpected(EngineError::tool_failed("test", job.error()));
    return (*job)->run(NO_CANCEL, {});
}

// Asks for exit code 0. qpdf uses other codes for warnings as well as for errors, so a file it
// merely complains about fails too.
bool qpdf_ok(const fs::path& pdf) { return test::run_program("qpdf", {"--check", pdf.string()}).code == 0; }

// An editor whose page counts came.
MergePdfEditor merge_of(std::vector<fs::path> files, std::vector<PageCount> counts) {
    MergePdfEditor e(std::move(files), std::nullopt);
    // Counts are matched to files by index, so both lists need the same length and order. With no
    // receiver given, setting them here is the one way they arrive.
    e.page_counts = std::move(counts);
    return e;
}

TEST(MergePdfEditor, ReadyOnlyWithTwoReadableDocumentsOfPages) {
    // Each line breaks one condition: too few files, a document without pages, a document that
    // could not be read. The fourth meets them all, and with no counts yet the editor is not ready
    // and shows an empty detail.
    EXPECT_FALSE(merge_of({"a.pdf"}, {3}).ready());
    EXPECT_FALSE(merge_of({"a.pdf", "b.pdf"}, {3, 0}).ready());
    EXPECT_FALSE(merge_of({"a.pdf", "b.pdf"}, {3, std::unexpected("broken")}).ready());
    EXPECT_TRUE(merge_of({"a.pdf", "b.pdf"}, {3, 1}).ready());
    MergePdfEditor waiting({"a.pdf", "b.pdf"}, std::nullopt);
    EXPECT_FALSE(waiting.ready());
    EXPECT_EQ(waiting.detail_at(0, Language::English), "");
}

TEST(MergePdfEditor, SwapsMoveRowsAndTheDetailsGoWithTheirFiles) {
    MergePdfEditor e = merge_of({"a.pdf", "b.pdf", "c.pdf"}, {3, std::unexpected("not a PDF"), 1});
    SwapRequest request;
    // The request functions just record a swap and say whether it is possible; apply_swap carries
    // it out later. The first row cannot go up and the last of three cannot go down, so these two
    // return false.
    EXPECT_FALSE(request_move_up(request, 0));
    EXPECT_FALSE(request_move_down(request, 2, 3));
    EXPECT_TRUE(request_move_down(request, 0, 3));
    apply_swap(e.order, request);
    // order holds indexes into the files, and the files and counts themselves stay put. Row 0 now
    // points at file 1, so b.pdf brings its error text along without a second list having to be
    // moved.
    EXPECT_EQ(e.order, (std::vector<std::size_t>{1, 0, 2}));
    EXPECT_EQ(e.detail_at(0, Language::English), "not a PDF");
    EXPECT_EQ(e.detail_at(1, Language::English), "Pages: 3");
    EXPECT_EQ(e.ordered_files(), (std::vector<fs::path>{"b.pdf", "a.pdf", "c.pdf"}));
    e.reset();
    EXPECT_EQ(e.order, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(e.detail_at(0, Language::English), "Pages: 3");
}

TEST(OrganizeCards, OperationsBecomePageLists) {
    std::vector<PageCard> cards = initial_cards(3);
    std::optional<std::size_t> drag;
    EXPECT_EQ(page_list_text(cards), "1,2,3");
    apply_card_action(cards, drag, {CardAction::Kind::Rotate, 1});
    apply_card_action(cards, drag, {CardAction::Kind::Rotate, 1});
    apply_card_action(cards, drag, {CardAction::Kind::Duplicate, 0});
    // A card is a page index from zero and a turn in degrees. Two rotations gave page 2 its 180,
    // and the copy of card 0 went in right behind it, so page 2 moved to index 2. The text form
    // counts pages from one and adds @ for a turn.
    EXPECT_EQ(cards, (std::vector<PageCard>{{0, 0}, {0, 0}, {1, 180}, {2, 0}}));
    EXPECT_EQ(page_list_text(cards), "1,1,2@180,3");
    apply_card_action(cards, drag, {CardAction::Kind::Rotate, 2});
    EXPECT_EQ(page_list_text(cards), "1,1,2@270,3");
    apply_card_action(cards, drag, {CardAction::Kind::Rotate, 2});
    EXPECT_EQ(page_list_text(cards), "1,1,2,3");  // four turns are none
    apply_card_action(cards, drag, {CardAction::Kind::Remove, 0});
    EXPECT_EQ(page_list_text(cards), "1,2,3");
    EXPECT_FALSE(drag);
    // Dragging does not touch the cards. It notes the index being dragged, and the move happens
    // when the card is dropped.
    apply_card_action(cards, drag, {CardAction::Kind::Drag, 2});
    EXPECT_EQ(drag, 2u);
    // The turn belongs to the card, not to the page, so two cards of the same page can differ.
    // Page 2 appears here once turned and once upright.
    EXPECT_EQ(page_list_text({{0, 0}, {1, 90}, {1, 0}}), "1,2@90,2");
    EXPECT_EQ(page_list_text({}), "");
}

TEST(OrganizeCards, GridColumnsAndDrops) {
    EXPECT_EQ(grid_columns(330), 2u);
    EXPECT_EQ(grid_columns(600), 3u);
    // Too narrow for even one card still gives one column, never zero, so the drop maths always
    // has a row length to work with.
    EXPECT_EQ(grid_columns(100), 1u);
    EXPECT_EQ(grid_columns(150), 1u);
    EXPECT_EQ(grid_columns(314), 2u);

    struct Drop {
        float dx, dy;
        // A slot is a gap between cards, from 0 before the first to the count behind the last. 70
        // and 80 lie on either side of the first card's middle, 400 and 410 on either side of the
        // third's. Points outside are pulled in: -50 gives 0 and 5000 gives 4.
        std::size_t slot;
    };
    // Four columns, four cards: past the middle of a card is behind it.
    for (const Drop& d : {Drop{10, 50, 0}, Drop{80, 50, 1}, Drop{70, 50, 0}, Drop{400, 50, 2}, Drop{410, 50, 3}, Drop{-50, -50, 0},
                          Drop{5000, 5000, 4}, Drop{10, 250, 4}})
        EXPECT_EQ(drop_slot(d.dx, d.dy, 4, 4), d.slot) << d.dx << "," << d.dy;
    // Two columns, five cards: the second row starts at slot 2.
    EXPECT_EQ(drop_slot(10, 210, 2, 5), 2u);
    // Third row, second column would be slot 2 * 2 + 1 = 5, which equals the number of cards and
    // so means behind the last one.
    EXPECT_EQ(drop_slot(170, 420, 2, 5), 5u);

    std::vector<PageCard> cards = initial_cards(4);
    // The slot is 3, counted while the card is still in the list. Taking card 0 out moves the rest
    // down by one, so it lands at index 2 and gives 2,3,1,4. Moving towards the front, as in the
    // last case, needs no such correction.
    move_card(cards, 0, drop_slot(450, 50, 4, 4));  // to the right of card 2
    EXPECT_EQ(page_list_text(cards), "2,3,1,4");
    cards = initial_cards(4);
    move_card(cards, 1, drop_slot(9000, 9000, 4, 4));  // beyond the grid: last
    EXPECT_EQ(page_list_text(cards), "1,3,4,2");
    cards = initial_cards(4);
    move_card(cards, 3, 0);
    EXPECT_EQ(page_list_text(cards), "4,1,2,3");
}

TEST(OrganizeEditor, CardsComeWithTheSizesAndResetOrderKnowsWhenItIsDue) {
    auto [sender, receiver] = make_channel<PageSizesAnswer>();
    OrganizePdfEditor e("doc.pdf", std::move(receiver), std::nullopt);
    // No thumbnail receiver was given, which must not stop the editor: it becomes ready from the
    // page sizes alone.
    EXPECT_TRUE(std::holds_alternative<OrganizePdfEditor::Unavailable>(e.thumbnails));
    EXPECT_TRUE(e.poll());
    EXPECT_FALSE(e.ready());
    sender.send(std::vector<PageSize>(3, PageSize{612, 792, 0}));
    EXPECT_FALSE(e.poll());
    EXPECT_TRUE(e.ready());
    EXPECT_FALSE(e.order_changed());
    std::optional<std::size_t> drag;
    apply_card_action(e.cards, drag, {CardAction::Kind::Rotate, 0});
    EXPECT_TRUE(e.order_changed());
    // One rotation was already made, so three more complete the circle and the turn is 0 again.
    // order_changed compares the cards with their starting state, so undoing by hand counts as
    // unchanged.
    for (int i = 0; i < 3; ++i) apply_card_action(e.cards, drag, {CardAction::Kind::Rotate, 0});
    EXPECT_FALSE(e.order_changed());  // undone by hand
    e.same_width = true;
    apply_card_action(e.cards, drag, {CardAction::Kind::Remove, 0});
    e.reset();
    EXPECT_FALSE(e.same_width);
    EXPECT_EQ(e.cards.size(), 3u);
    // The card at 0 is removed three times because the rest move up after each removal. With no
    // cards left there is no page to write, so the editor is not ready.
    for (int i = 0; i < 3; ++i) apply_card_action(e.cards, drag, {CardAction::Kind::Remove, 0});
    EXPECT_FALSE(e.ready());

    auto [zero_sender, zero_receiver] = make_channel<PageSizesAnswer>();
    OrganizePdfEditor empty("empty.pdf", std::move(zero_receiver), std::nullopt);
    zero_sender.send(std::vector<PageSize>{});
    empty.poll();
    EXPECT_FALSE(empty.ready());
    // A document without pages is a valid answer, so no status text is shown, yet the editor
    // cannot be used. A read error differs: it gives a heading line and the reason under it.
    EXPECT_FALSE(page_sizes_status(empty.pages, Language::English));

    auto [bad_sender, bad_receiver] = make_channel<PageSizesAnswer>();
    OrganizePdfEditor bad("bad.pdf", std::move(bad_receiver), std::nullopt);
    EXPECT_EQ(page_sizes_status(bad.pages, Language::English), "Loading…");
    bad_sender.send(std::unexpected(std::string("not a PDF")));
    bad.poll();
    EXPECT_EQ(page_sizes_status(bad.pages, Language::English), "Can't open this file\nnot a PDF");
}

// A redact editor of the given pages whose renders are only counted.
struct RedactFixture {
    std::vector<std::size_t> renders;
    RedactPdfEditor editor;
    // The render function captures this, so a fixture must not be moved or copied once made.
    // renders is declared before the editor and therefore exists before anything could call the
    // function.
    explicit RedactFixture(std::size_t pages)
        : editor("doc.pdf", ToolInventory{}, std::nullopt, [this](std::size_t page) {
              renders.push_back(page);
              auto [sender, receiver] = make_channel<PagePictureAnswer>();
              // The picture is sent before the receiver is handed back, so an answer is already
              // waiting when the editor first polls.
              sender.send(Picture::allocate(10, 10, 4, SampleType::U8));
              return std::move(receiver);
          }) {
        editor.pages.state = std::vector<PageSize>(pages, PageSize{612, 792, 0});
        // Has to follow the line above, as the page count decides how many area lists there are.
        // Without it areas[2] in the tests would not exist.
        editor.fit_lists();
    }
};

TEST(RedactPdfEditor, AreasBecomePageAreasInPageOrder) {
    RedactFixture f(5);
    RedactPdfEditor& e = f.editor;
    EXPECT_FALSE(e.ready());
    Settings settings;
    const Palette palette{};
    auto none = e.build_job(EditorContext{palette, settings});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "Add at least one area first");

    // Areas are added to the third page before the first, yet the result must start with page 1.
    // Pages without areas are left out, so five pages give two entries.
    e.areas[2].push_back({10, 20, 30, 60});
    e.areas[0].push_back({40, 40, 240, 120});
    EXPECT_TRUE(e.ready());
    const auto list = e.page_areas();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].pages, "1");
    EXPECT_EQ(list[0].x, 40);
    EXPECT_EQ(list[0].y, 40);
    // An area is kept as two corners, while the edit wants a corner and a size: 240 - 40 = 200
    // wide and 120 - 40 = 80 high. The page number becomes text counted from one, so index 0 is
    // "1".
    EXPECT_EQ(list[0].w, 200);
    EXPECT_EQ(list[0].h, 80);
    EXPECT_EQ(list[1].pages, "3");
    EXPECT_EQ(cover_color_text(Color{0xef, 0x44, 0x44, 255}), "#ef4444");
    EXPECT_EQ(cover_color_text(e.color), "#000000");
}

TEST(RedactPdfEditor, PagesKeepTheirAreasAndPreviews) {
    RedactFixture f(3);
    RedactPdfEditor& e = f.editor;
    e.poll_preview(0);
    e.areas[0].push_back({1, 1, 50, 50});
    // The selection is an index into the areas of the page on screen. It has to be cleared on a
    // page change, or it would point at some other area, or none, on the next page.
    e.selection = 0;
    e.go_to_page(1);
    EXPECT_FALSE(e.selection);
    e.poll_preview(1);
    e.go_to_page(0);
    e.poll_preview(0);
    EXPECT_EQ(f.renders, (std::vector<std::size_t>{0, 1}));  // no second render of page 1
    EXPECT_TRUE(std::holds_alternative<Picture>(e.previews[0].state));
    EXPECT_EQ(e.areas[0].size(), 1u);
    // There are three pages, so page 7 is ignored and the current page stays, instead of moving to
    // the last one.
    e.go_to_page(7);
    EXPECT_EQ(e.page, 0u);

    e.page = 2;
    e.color = Color{255, 255, 255, 255};
    e.reset();
    // Reset clears the areas and the color but keeps the page on screen and the two rendered
    // previews, which depend on the document and not on the edits. The area lists stay three in
    // number, each empty.
    EXPECT_EQ(e.page, 2u);
    EXPECT_EQ(e.previews.size(), 2u);
    EXPECT_EQ(e.areas.size(), 3u);
    EXPECT_TRUE(e.areas[0].empty());
    EXPECT_EQ(cover_color_text(e.color), "#000000");

    // Puts one default area on the first page, although page 2 is on screen. The second call finds
    // an area there and adds nothing, so calling it again does no harm.
    e.autoapply_prepare();
    ASSERT_EQ(e.areas[0].size(), 1u);
    EXPECT_EQ(e.areas[0][0], (CanvasRect{40, 40, 240, 120}));
    e.autoapply_prepare();
    EXPECT_EQ(e.areas[0].size(), 1u);
}

class PdfJobs : public test::TempDirTest {
protected:
    void SetUp() override {
        // Skipping inside SetUp keeps gtest from running the test body, so the tests below can
        // count on all five programs.
        for (const char* p : {"gs", "qpdf", "pdfinfo", "pdftotext", "pdftoppm"})
            if (!test::find_program(p)) GTEST_SKIP() << p << " is not installed";
    }
};

TEST_F(PdfJobs, MergeFollowsTheOrderOnScreen) {
    const fs::path a = dir / "a.pdf", b = dir / "b.pdf";
    test::write_pdf(a, {"Alpha1", "Alpha2"});
    test::write_pdf(b, {"Beta1"});
    MergePdfEditor e({a, b}, std::nullopt);
    e.page_counts = read_page_counts(e.files);
    ASSERT_TRUE(e.ready());
    SwapRequest request;
    request_move_up(request, 1);
    apply_swap(e.order, request);
    auto made = run_built(e);
    ASSERT_TRUE(made) << made.error().message();
    // The name comes from the first file in the order on screen, b.pdf after the swap, not from
    // the first one opened.
    EXPECT_EQ(made->filename(), "b (merged).pdf");
    EXPECT_TRUE(qpdf_ok(*made));
    EXPECT_EQ(test::pdf_pages(*made), 3);
    const std::string text = test::pdf_text(*made);
    // If Beta1 were missing, find would give npos, the largest value, and the comparison would
    // fail, so this checks its presence as well as its place.
    EXPECT_LT(text.find("Beta1"), text.find("Alpha1"));
}

TEST_F(PdfJobs, OrganizeWritesTheCards) {
    const fs::path doc = dir / "doc.pdf";
    test::write_pdf(doc, {"One", "Two", "Three"});
    auto [sender, receiver] = make_channel<PageSizesAnswer>();
    OrganizePdfEditor e(doc, std::move(receiver), std::nullopt);
    sender.send(*read_page_sizes(doc));
    // The cards do not exist until the poll takes up the page sizes, so the card actions must come
    // after it.
    e.poll();
    std::optional<std::size_t> drag;
    apply_card_action(e.cards, drag, {CardAction::Kind::Rotate, 1});
    apply_card_action(e.cards, drag, {CardAction::Kind::Rotate, 1});
    apply_card_action(e.cards, drag, {CardAction::Kind::Duplicate, 0});
    auto made = run_built(e);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->filename(), "doc (organized).pdf");
    EXPECT_TRUE(qpdf_ok(*made));
    EXPECT_EQ(test::pdf_pages(*made), 4);
    // Page two became the third page when the first was duplicated, so the turn is looked up
    // there. Two quarter turns make the 180 expected below, and three pages plus one copy make the
    // four above.
    const std::string info = test::run_program("pdfinfo", {"-f", "3", "-l", "3", made->string()}).out;
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page +3 rot: +180\n)"))) << info;
}

TEST_F(PdfJobs, RedactCoversTheAreaForGood) {
    const fs::path doc = dir / "doc.pdf";
    test::write_pdf(doc, {"Secret", "Public"});
    ToolInventory tools;
    tools.ghostscript = test::find_program("gs");
    // The render function is left empty, as no preview is polled here. The page sizes are set
    // directly for the same reason: the job needs them, not a window.
    RedactPdfEditor e(doc, tools, std::nullopt, {});
    e.pages.state = *read_page_sizes(doc);
    e.autoapply_prepare();
    e.color = Color{0xef, 0x44, 0x44, 255};
    auto made = run_built(e);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->filename(), "doc (redacted).pdf");
    EXPECT_TRUE(qpdf_ok(*made));
    const std::string text = test::pdf_text(*made);
    // The word must be gone from the text itself, since a box drawn over it would still let it be
    // copied out. Public stands on the second page, which has no area, and must survive.
    EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
    EXPECT_NE(text.find("Public"), std::string::npos) << text;
    const test::PagePicture page = test::pdf_page_picture(*made, dir, 1);
    // The area runs from 40,40 to 240,120. Two points lie 5 inside opposite corners and one is its
    // centre, so a box that is shifted or too small is noticed; 300,300 lies outside and must stay
    // white.
    for (auto [x, y] : {std::pair{45, 45}, std::pair{140, 80}, std::pair{235, 115}})
        EXPECT_TRUE(test::near_color(page.at(x, y), test::Rgb{0xef / 255.0, 0x44 / 255.0, 0x44 / 255.0})) << x << "," << y;
    EXPECT_TRUE(test::near_color(page.at(300, 300), test::Rgb{1, 1, 1}));
}

TEST_F(PdfJobs, PagePicturesComeFromGhostscript) {
    const fs::path doc = dir / "doc.pdf";
    test::write_pdf(doc, {"One", "Two"});
    ToolInventory tools;
    tools.ghostscript = test::find_program("gs");
    auto all = render_all_pages(doc, tools, CARD_DPI);
    ASSERT_TRUE(all) << all.error();
    ASSERT_EQ(all->size(), 2u);
    const PageSize first = read_page_sizes(doc)->front();
    // Page sizes are in points, 72 to the inch, so a page 612 points wide would give 612 * 30 / 72
    // = 255 pixels. The margin of 2 allows for rounding. The 30 is written out, so a change of
    // CARD_DPI has to be made here too.
    EXPECT_NEAR((*all)[0].width, first.width * 30 / 72, 2);
    // Without Ghostscript the call must report an error. An empty list would look like a document
    // with no pages.
    auto missing = render_all_pages(doc, ToolInventory{}, CARD_DPI);
    ASSERT_FALSE(missing);
}

}  // namespace
}  // namespace zk
