// What a document's pages hold, read back from the PDF: headers and footers
// carried on from section to section and a first page's own, page numbers
// and the number of pages, headers taller than their margin, columns and
// column breaks, a page break at the foot of a page, the place of a
// picture that cannot be loaded, footnotes (in cells too) and text that
// goes around anchored boxes; the heights of lines, of empty paragraphs
// and of cells with margins of their own.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "core/office_pdf/office_convert.hpp"
#include "core/office_pdf/typesetter.hpp"
#include "tests/office_pdf/docx_fixture.hpp"
#include "tests/support/pdf_pages.hpp"
#include "tests/support/png_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::office {
namespace {

using namespace zk::test;

const std::string REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string part(const char* root, const std::string& paragraphs) {
    return fmt::format(R"(<?xml version="1.0"?><w:{} {}>{}</w:{}>)", root, W_NS, paragraphs, root);
}

// A field as the word processor saves it, with a stale result.
std::string field(const std::string& instr, const std::string& stale) {
    return R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> )" + instr +
           R"( </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>)" + stale +
           R"(</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>)";
}

std::string page_size(int w_pt, int h_pt, int top_pt = 72, int header_pt = 36) {
    return fmt::format(R"(<w:pgSz w:w="{}" w:h="{}"/><w:pgMar w:top="{}" w:bottom="1440" w:left="1440" w:right="1440" )"
                       R"(w:header="{}" w:footer="360"/>)",
                       w_pt * 20, h_pt * 20, top_pt * 20, header_pt * 20);
}

const char* const PAGE_BREAK = R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)";

class DocxPages : public TempDirTest {
protected:
    std::multimap<std::string, WordBox> typeset(const std::string& bytes) {
        auto read = read_docx(bytes);
        EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message());
        if (!read) return {};
        warnings = read->warnings;
        auto pdf = typeset_pdf(read->doc, TypesetOptions{});
        EXPECT_TRUE(pdf.has_value()) << (pdf ? "" : pdf.error());
        if (!pdf) return {};
        write_text(dir / "out.pdf", *pdf);
        pages = pdf_page_count(dir / "out.pdf");
        return pdf_words(dir / "out.pdf");
    }
    std::vector<Warning> warnings;
    int pages = 0;
};

// The pages a word stands on, in order.
std::vector<int> pages_of(const std::multimap<std::string, WordBox>& words, const std::string& w) {
    std::vector<int> out;
    for (auto [it, end] = words.equal_range(w); it != end; ++it) out.push_back(it->second.page);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(DocxPages, SectionsCarryHeadersOnAndFirstPagesHaveTheirOwn) {
    const DocxParts parts{
        R"(<Relationship Id="h1" Type=")" + REL + R"(header" Target="header1.xml"/>)"
        R"(<Relationship Id="h2" Type=")" + REL + R"(header" Target="header2.xml"/>)"
        R"(<Relationship Id="f1" Type=")" + REL + R"(footer" Target="footer1.xml"/>)",
        {{"word/header1.xml", part("hdr", para("Running"))},
         {"word/header2.xml", part("hdr", para("Opening"))},
         {"word/footer1.xml",
          part("ftr", "<w:p><w:r><w:t xml:space=\"preserve\">Folio </w:t></w:r>" + field("PAGE", "7") +
                          "<w:r><w:t xml:space=\"preserve\"> of </w:t></w:r>" + field("NUMPAGES", "9") + "</w:p>")}}};
    const std::string first_section =
        R"(<w:sectPr><w:headerReference w:type="default" r:id="h1"/><w:headerReference w:type="first" r:id="h2"/>)"
        R"(<w:footerReference w:type="default" r:id="f1"/><w:titlePg/>)" + page_size(400, 300) + "</w:sectPr>";
    const std::string body = para("one") + PAGE_BREAK + para("two") + "<w:p><w:pPr>" + first_section +
                             "</w:pPr></w:p>" + para("three") + "<w:sectPr>" + page_size(400, 300) + "</w:sectPr>";
    const auto words = typeset(docx_bytes(body, default_styles(), 0, parts));
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(pages_of(words, "Opening"), (std::vector<int>{1}));
    // The second section names no header or footer: it has the first one's.
    EXPECT_EQ(pages_of(words, "Running"), (std::vector<int>{2, 3}));
    EXPECT_EQ(pages_of(words, "Folio"), (std::vector<int>{2, 3}));
    EXPECT_EQ(pages_of(words, "3"), (std::vector<int>{2, 3, 3}));  // "Folio 2 of 3", "Folio 3 of 3"
    EXPECT_TRUE(pages_of(words, "9").empty());
    EXPECT_TRUE(pages_of(words, "7").empty());
    for (const Warning& w : warnings) EXPECT_EQ(w.description().find("first"), std::string::npos) << w.description();
}

// A table in a header keeps its cells' last spacing after once more below
// them, as the office suite lays it out: a one-row table whose paragraph
// has 10 points after pushes the text 10 points lower than the same
// paragraph alone would.
TEST_F(DocxPages, AHeaderTableKeepsItsCellsSpacingAfterOnceMore) {
    const std::string spaced = R"(<w:p><w:pPr><w:spacing w:after="200" w:line="240" w:lineRule="auto"/></w:pPr><w:r><w:t>Head</w:t></w:r></w:p>)";
    const std::string table = "<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr><w:tc>" + spaced + "</w:tc></w:tr></w:tbl>";
    auto body_top = [&](const std::string& header) {
        const DocxParts parts{R"(<Relationship Id="h1" Type=")" + REL + R"(header" Target="header1.xml"/>)",
                              {{"word/header1.xml", part("hdr", header)}}};
        const std::string body = para("Body") + R"(<w:sectPr><w:headerReference w:type="default" r:id="h1"/>)" +
                                 page_size(400, 400, 36, 18) + "</w:sectPr>";
        const auto words = typeset(docx_bytes(body, default_styles(), 0, parts));
        EXPECT_EQ(words.count("Body"), 1u);
        return words.count("Body") ? words.find("Body")->second.y0 : 0.0;
    };
    EXPECT_NEAR(body_top(table) - body_top(spaced), 10, 0.1);
}

TEST_F(DocxPages, AHeaderTallerThanItsMarginPushesTheTextDown) {
    const DocxParts parts{R"(<Relationship Id="h1" Type=")" + REL + R"(header" Target="header1.xml"/>)",
                          {{"word/header1.xml", part("hdr", para("h1") + para("h2") + para("h3") + para("h4") + para("lowest"))}}};
    const std::string body = para("Body") + R"(<w:sectPr><w:headerReference w:type="default" r:id="h1"/>)" +
                             page_size(400, 400, 36, 18) + "</w:sectPr>";
    const auto words = typeset(docx_bytes(body, default_styles(), 0, parts));
    ASSERT_EQ(words.count("Body"), 1u);
    ASSERT_EQ(words.count("lowest"), 1u);
    EXPECT_GT(words.find("Body")->second.y0, words.find("lowest")->second.y1);
}

TEST_F(DocxPages, TwoColumnsAndAColumnBreak) {
    std::string body = para("Left");
    body += R"(<w:p><w:r><w:br w:type="column"/></w:r><w:r><w:t>Right</w:t></w:r></w:p>)";
    // More lines than one column holds run on into the next column, not onto a new page.
    for (int i = 0; i < 12; ++i) body += para(fmt::format("line{}", i), R"(<w:spacing w:after="0" w:line="240" w:lineRule="exact"/>)");
    body += R"(<w:sectPr>)" + page_size(400, 300) + R"(<w:cols w:num="2" w:space="720"/></w:sectPr>)";
    const auto words = typeset(docx_bytes(body));
    EXPECT_EQ(pages, 2);
    const WordBox left = words.find("Left")->second, right = words.find("Right")->second;
    EXPECT_EQ(left.page, 1);
    EXPECT_EQ(right.page, 1);
    EXPECT_NEAR(right.y0, left.y0, 1);
    EXPECT_NEAR(right.x0, 72 + (256 - 36) / 2.0 + 36, 2);  // the second column of two 110 pt columns
    // The right column fills, then the next page's left column takes the rest.
    EXPECT_EQ(words.find("line0")->second.page, 1);
    EXPECT_EQ(words.find("line11")->second.page, 2);
    EXPECT_LT(words.find("line11")->second.x0, 100);
}

TEST_F(DocxPages, APageBreakAtTheFootOfAPageMakesNoBlankPage) {
    // Ten exact 12 pt lines fill the page; the break's own paragraph comes next.
    std::string body;
    for (int i = 0; i < 10; ++i) body += para(fmt::format("fill{}", i), R"(<w:spacing w:after="0" w:line="240" w:lineRule="exact"/>)");
    body += PAGE_BREAK + para("After") + "<w:sectPr>" + page_size(400, 72 * 2 + 120) + "</w:sectPr>";
    const auto words = typeset(docx_bytes(body));
    EXPECT_EQ(words.find("fill9")->second.page, 1);
    EXPECT_EQ(words.find("After")->second.page, 2);
    EXPECT_EQ(pages, 2);
}

TEST_F(DocxPages, ALinkedPictureKeepsItsPlace) {
    const std::string picture =
        R"(<w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">)"
        R"(<wp:extent cx="1828800" cy="1828800"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
        R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
        R"(<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:blipFill><a:blip r:link="L1"/>)"
        R"(</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
    const DocxParts parts{R"(<Relationship Id="L1" Type=")" + REL + R"(image" Target="file:///nowhere/photo.png" TargetMode="External"/>)", {}};
    const auto words = typeset(docx_bytes(para("Above") + picture + para("Below"), default_styles(), 0, parts));
    ASSERT_EQ(words.count("Above"), 1u);
    ASSERT_EQ(words.count("Below"), 1u);
    EXPECT_GT(words.find("Below")->second.y0 - words.find("Above")->second.y1, 144);  // two inches
    // Its place is framed lightly.
    const PagePicture page = pdf_page_picture(dir / "out.pdf", dir);
    const int top = static_cast<int>(words.find("Above")->second.y1) + 20;
    int grey = 0;
    for (int x = 60; x < 90; ++x) grey += page.at(x, top).r < 0.95;
    EXPECT_GT(grey, 0);
}

// A footnote or endnote as the notes part holds it.
std::string note(const char* root, const char* ref, int id, const std::string& text) {
    return fmt::format(R"(<w:{0} w:id="{1}"><w:p><w:r><w:{2}/></w:r><w:r><w:t xml:space="preserve"> {3}</w:t></w:r></w:p></w:{0}>)",
                       root, id, ref, text);
}

TEST_F(DocxPages, FootnotesAtTheFootOfTheirPageAndEndnotesAtTheEnd) {
    const std::string separator = R"(<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:t>SEPARATOR</w:t></w:r></w:p></w:footnote>)";
    const DocxParts parts{
        R"(<Relationship Id="fn" Type=")" + REL + R"(footnotes" Target="footnotes.xml"/>)"
        R"(<Relationship Id="en" Type=")" + REL + R"(endnotes" Target="endnotes.xml"/>)",
        {{"word/footnotes.xml", part("footnotes", separator + note("footnote", "footnoteRef", 1, "Source") +
                                                      note("footnote", "footnoteRef", 2, "Second"))},
         {"word/endnotes.xml", part("endnotes", note("endnote", "endnoteRef", 1, "Closing"))}}};
    const std::string body =
        R"(<w:p><w:r><w:t>Claim</w:t></w:r><w:r><w:footnoteReference w:id="1"/></w:r><w:r><w:t xml:space="preserve"> and more</w:t></w:r>)"
        R"(<w:r><w:footnoteReference w:id="2"/></w:r></w:p>)" + para("Middle") +
        R"(<w:p><w:r><w:t>Last</w:t></w:r><w:r><w:endnoteReference w:id="1"/></w:r></w:p>)" + "<w:sectPr>" + page_size(400, 400) + "</w:sectPr>";
    const auto words = typeset(docx_bytes(body, default_styles(), 0, parts));
    EXPECT_EQ(pages, 1);
    ASSERT_EQ(words.count("Source"), 1u);
    ASSERT_EQ(words.count("Second"), 1u);
    ASSERT_EQ(words.count("Closing"), 1u);
    EXPECT_EQ(words.count("SEPARATOR"), 0u);
    const WordBox source = words.find("Source")->second, second = words.find("Second")->second;
    // At the foot of the page, above the bottom margin, in order.
    EXPECT_GT(source.y0, 400 - 72 - 60);
    EXPECT_LT(second.y1, 400 - 72 + 1);
    EXPECT_GT(second.y0, source.y0);
    // The endnote follows the text.
    EXPECT_GT(words.find("Closing")->second.y0, words.find("Last")->second.y1);
    EXPECT_LT(words.find("Closing")->second.y1, source.y0);
    // Marks in the text and in the notes: 1 and 2, and i for the endnote.
    EXPECT_EQ(words.count("1"), 2u);
    EXPECT_EQ(words.count("2"), 2u);
    EXPECT_EQ(words.count("i"), 2u);
    EXPECT_LT(words.find("1")->second.y1, source.y0);  // the text's mark first
    for (const Warning& w : warnings) EXPECT_EQ(w.description().find("note"), std::string::npos) << w.description();
}

// An anchored drawing: `pos_h` and `pos_v` are its positionH and positionV, `graphic` its graphicData.
std::string anchored(const std::string& pos_h, const std::string& pos_v, int w_pt, int h_pt, const std::string& graphic,
                     const std::string& wrap = "<wp:wrapNone/>") {
    return fmt::format(
        R"(<w:r><w:drawing><wp:anchor xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
        R"(behindDoc="0" simplePos="0" relativeHeight="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>{}{})"
        R"(<wp:extent cx="{}" cy="{}"/>{}<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">{}</a:graphic>)"
        R"(</wp:anchor></w:drawing></w:r>)",
        pos_h, pos_v, w_pt * 12700, h_pt * 12700, wrap, graphic);
}

TEST_F(DocxPages, AnchoredBoxesStandWhereTheyAreAnchoredAndHoldWhatFits) {
    const std::string text_box =
        R"(<a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">)"
        R"(<wps:wsp xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:spPr>)"
        R"(<a:solidFill><a:srgbClr val="FFFF00"/></a:solidFill></wps:spPr><wps:txbx><w:txbxContent>)" +
        para("Boxed") + para("second") + para("third") + para("fourth") + para("hidden") +
        R"(</w:txbxContent></wps:txbx><wps:bodyPr lIns="0" tIns="0" rIns="0" bIns="0"/></wps:wsp></a:graphicData>)";
    // Right-aligned in the margins, 40 pt below its paragraph's top; 60 pt high, too low for five lines.
    const std::string box = anchored(R"(<wp:positionH relativeFrom="margin"><wp:align>right</wp:align></wp:positionH>)",
                                     R"(<wp:positionV relativeFrom="paragraph"><wp:posOffset>508000</wp:posOffset></wp:positionV>)",
                                     100, 60, text_box);
    const std::string body = "<w:p><w:r><w:t>Anchor</w:t></w:r>" + box + "</w:p>" + para("After") + "<w:sectPr>" +
                             page_size(400, 400) + "</w:sectPr>";
    const auto words = typeset(docx_bytes(body));
    ASSERT_EQ(words.count("Boxed"), 1u);
    const WordBox boxed = words.find("Boxed")->second, anchor = words.find("Anchor")->second;
    EXPECT_NEAR(boxed.x0, 400 - 72 - 100, 1.5);
    EXPECT_NEAR(boxed.y0, anchor.y0 + 40, 4);
    // The text flows as if the box were not there.
    EXPECT_LT(words.find("After")->second.y0, boxed.y0);
    const PagePicture page = pdf_page_picture(dir / "out.pdf", dir);
    EXPECT_TRUE(near_color(page.at(400 - 72 - 50, static_cast<int>(anchor.y0) + 95), Rgb{1, 1, 0}));
    // Below the box, nothing of the lines it cannot hold.
    int dark = 0;
    for (int y = static_cast<int>(anchor.y0) + 102; y < static_cast<int>(anchor.y0) + 125; ++y)
        for (int x = 400 - 72 - 100; x < 400 - 72; ++x) dark += page.at(x, y).r < 0.5;
    EXPECT_EQ(dark, 0);
}

TEST_F(DocxPages, AFootnoteInATableCellGoesToTheFootOfTheCellsPage) {
    const DocxParts parts{R"(<Relationship Id="fn" Type=")" + REL + R"(footnotes" Target="footnotes.xml"/>)",
                          {{"word/footnotes.xml", part("footnotes", note("footnote", "footnoteRef", 1, "Tabled") +
                                                                        note("footnote", "footnoteRef", 2, "Nested"))}}};
    const std::string exact = R"(<w:spacing w:after="0" w:line="240" w:lineRule="exact"/>)";
    // Twenty rows of 12 pt lines on pages that hold about twelve: the marked row is on page 2.
    std::string rows;
    for (int i = 0; i < 20; ++i) {
        std::string first = para(fmt::format("row{}", i), exact);
        if (i == 15)
            first = "<w:p><w:pPr>" + exact + R"(</w:pPr><w:r><w:t>marked</w:t></w:r><w:r><w:footnoteReference w:id="1"/></w:r></w:p>)";
        rows += "<w:tr>" + cell(first) + cell(para("x", exact)) + "</w:tr>";
    }
    // And one in a table inside a cell.
    const std::string inner = table("", 1, "<w:tr>" + cell(R"(<w:p><w:pPr>)" + exact +
                                                        R"(</w:pPr><w:r><w:t>inner</w:t></w:r><w:r><w:footnoteReference w:id="2"/></w:r></w:p>)") +
                                                   "</w:tr>");
    rows += "<w:tr>" + cell(inner + para("", exact)) + cell(para("y", exact)) + "</w:tr>";
    const std::string body = table("", 2, rows) + "<w:sectPr>" + page_size(400, 72 * 2 + 200) + "</w:sectPr>";
    const auto words = typeset(docx_bytes(body, default_styles(), 0, parts));
    ASSERT_EQ(words.count("Tabled"), 1u);
    ASSERT_EQ(words.count("Nested"), 1u);
    const WordBox marked = words.find("marked")->second, tabled = words.find("Tabled")->second;
    const WordBox nested = words.find("Nested")->second, inner_word = words.find("inner")->second;
    EXPECT_EQ(tabled.page, marked.page);
    EXPECT_EQ(marked.page, 2);
    EXPECT_EQ(nested.page, inner_word.page);
    // At the foot, above the bottom margin, in order, and below every row of the page.
    EXPECT_LT(nested.y1, 72 + 200 + 72 - 72 + 1);
    EXPECT_GT(nested.y0, tabled.y0);
    for (const auto& [w, box] : words)
        if (box.page == marked.page && (w.starts_with("row") || w == "x" || w == "y")) EXPECT_LT(box.y1, tabled.y0) << w;
    for (const Warning& w : warnings) EXPECT_EQ(w.description().find("note"), std::string::npos) << w.description();
}

// An anchored picture of `w_pt` x `h_pt` from the `image` relationship "pic".
std::string anchored_picture(const std::string& pos_h, const std::string& pos_v, int w_pt, int h_pt, const std::string& wrap) {
    const std::string graphic =
        R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
        R"(<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:blipFill><a:blip r:embed="pic"/>)"
        R"(</pic:blipFill></pic:pic></a:graphicData>)";
    return anchored(pos_h, pos_v, w_pt, h_pt, graphic, wrap);
}

const std::string LONG_TEXT =
    "Words that run on and on across the page so that the paragraph takes many lines, enough of them to pass "
    "well below the box beside it and show where the lines stand once the box is behind them, with a few more "
    "words after that to make quite sure the last lines are the full width again as they should be here.";

TEST_F(DocxPages, TextWrapsBesideASquareWrappedPictureAndGoesOnBelowATopAndBottomOne) {
    const DocxParts parts{R"(<Relationship Id="pic" Type=")" + REL + R"(image" Target="media/blue.png"/>)",
                          {{"word/media/blue.png", png(8, 8, 0, 0, 255)}}};
    const std::string at_margin = R"(<wp:positionH relativeFrom="margin"><wp:posOffset>0</wp:posOffset></wp:positionH>)";
    struct Case {
        const char* name;
        std::string pos_h, wrap;
        int offset_pt;  // below its paragraph's top
        bool beside;    // else the text goes on below it
        bool text_right;
    };
    const std::vector<Case> cases = {
        {"square, left", at_margin, R"(<wp:wrapSquare wrapText="bothSides"/>)", 0, true, true},
        {"tight, right", R"(<wp:positionH relativeFrom="margin"><wp:align>right</wp:align></wp:positionH>)",
         R"(<wp:wrapTight wrapText="bothSides"/>)", 0, true, false},
        {"square, lower down", at_margin, R"(<wp:wrapSquare wrapText="bothSides"/>)", 40, true, true},
        {"top and bottom, lower down", at_margin, "<wp:wrapTopAndBottom/>", 40, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pos_v = fmt::format(R"(<wp:positionV relativeFrom="paragraph"><wp:posOffset>{}</wp:posOffset></wp:positionV>)",
                                              c.offset_pt * 12700);
        const std::string body = "<w:p>" + anchored_picture(c.pos_h, pos_v, 100, 80, c.wrap) +
                                 R"(<w:r><w:t xml:space="preserve">)" + LONG_TEXT + "</w:t></w:r></w:p>" + "<w:sectPr>" +
                                 page_size(400, 500) + "</w:sectPr>";
        const auto words = typeset(docx_bytes(body, default_styles(), 0, parts));
        ASSERT_EQ(words.count("Words"), 1u);
        const double top = words.find("Words")->second.y0;
        // Where the picture is: blue on the page.
        const double box_x0 = c.pos_h == at_margin ? 72 : 400 - 72 - 100, box_x1 = box_x0 + 100;
        const double box_y0 = top + c.offset_pt, box_y1 = box_y0 + 80;
        const PagePicture page = pdf_page_picture(dir / "out.pdf", dir);
        EXPECT_TRUE(near_color(page.at(static_cast<int>(box_x0) + 50, static_cast<int>(box_y0) + 40), Rgb{0, 0, 1}));
        int beside = 0, above = 0, below_full = 0;
        for (const auto& [w, b] : words) {
            ASSERT_EQ(b.page, 1) << w;
            // No word on the picture.
            const bool meets = b.y1 > box_y0 + 1 && b.y0 < box_y1 - 1;
            if (meets) {
                EXPECT_TRUE(b.x0 >= box_x1 + 8 || b.x1 <= box_x0 - 8) << w << " at " << b.x0 << "," << b.y0;
                ++beside;
                if (c.text_right) EXPECT_GE(b.x0, box_x1 + 8) << w;
            }
            if (b.y1 <= box_y0 + 1) ++above;
            if (b.y0 >= box_y1 && b.x0 < 80) ++below_full;  // lines below start at the margin again
        }
        EXPECT_EQ(beside > 0, c.beside);
        EXPECT_GT(below_full, 0);
        if (c.offset_pt > 0) EXPECT_GT(above, 0);  // the text starts at its paragraph's top, above the picture
    }
}

TEST_F(DocxPages, AnInlineTextBoxHoldsWhatFitsAndAlignedTablesStandAtTheirSide) {
    const std::string text_box =
        R"(<w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">)"
        R"(<wp:extent cx="1270000" cy="508000"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
        R"(<a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">)"
        R"(<wps:wsp xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:spPr/><wps:txbx><w:txbxContent>)" +
        para("Inside") + para("second") + para("third") + para("cut") +
        R"(</w:txbxContent></wps:txbx><wps:bodyPr lIns="0" tIns="0" rIns="0" bIns="0"/></wps:wsp></a:graphicData></a:graphic>)"
        R"(</wp:inline></w:drawing></w:r></w:p>)";
    const std::string exact = R"(<w:spacing w:after="0" w:line="240" w:lineRule="exact"/>)";
    auto aligned = [&](const char* jc, const char* word) {
        return fmt::format(R"(<w:tbl><w:tblPr><w:jc w:val="{}"/></w:tblPr><w:tblGrid><w:gridCol w:w="2000"/></w:tblGrid>)", jc) +
               "<w:tr>" + cell(para(word, exact)) + "</w:tr></w:tbl>";
    };
    const std::string body = para("Before") + text_box + para("Below") + aligned("right", "Righted") +
                             aligned("center", "Centred") + aligned("left", "Lefted") + "<w:sectPr>" + page_size(400, 500) +
                             "</w:sectPr>";
    const auto words = typeset(docx_bytes(body));
    ASSERT_EQ(words.count("Inside"), 1u);
    ASSERT_EQ(words.count("Below"), 1u);
    const WordBox inside = words.find("Inside")->second;
    // The box is 100 x 40 pt: two lines of its four show, and the text goes on below it.
    EXPECT_GT(inside.y0, words.find("Before")->second.y1);
    EXPECT_EQ(words.count("second"), 1u);
    EXPECT_EQ(words.count("cut"), 0u);
    EXPECT_GE(words.find("Below")->second.y0, inside.y0 + 40 - 1);
    for (const Warning& w : warnings) EXPECT_EQ(w.description().find("text box"), std::string::npos) << w.description();
    // One 100 pt column: flush right, centred and flush left in the 256 pt of text.
    const double pad = 5.4;
    EXPECT_NEAR(words.find("Righted")->second.x0, 400 - 72 - 100 + pad, 1.5);
    EXPECT_NEAR(words.find("Centred")->second.x0, 72 + 78 + pad, 1.5);
    EXPECT_LT(words.find("Lefted")->second.x0, 72 + 1);
}

TEST_F(DocxPages, APictureWithOnlyATabBesideItMakesNoLineOfItsOwn) {
    const DocxParts parts{R"(<Relationship Id="pic" Type=")" + REL + R"(image" Target="media/blue.png"/>)",
                          {{"word/media/blue.png", png(8, 8, 0, 0, 255)}}};
    const std::string picture =
        R"(<w:p><w:pPr><w:spacing w:after="0"/></w:pPr><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">)"
        R"(<wp:extent cx="508000" cy="508000"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
        R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
        R"(<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:blipFill><a:blip r:embed="pic"/>)"
        R"(</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing><w:tab/></w:r></w:p>)";
    const auto words = typeset(docx_bytes(para("Top", R"(<w:spacing w:after="0"/>)") + picture + para("Next"), default_styles(), 0, parts));
    ASSERT_EQ(words.count("Next"), 1u);
    // The 40 pt picture, then the next line at once.
    const double gap = words.find("Next")->second.y0 - words.find("Top")->second.y1;
    EXPECT_GT(gap, 40);
    EXPECT_LT(gap, 40 + 8);
}

TEST_F(DocxPages, ColumnsBeforeAContinuousSectionShareTheirTextEvenly) {
    const std::string exact = R"(<w:spacing w:after="0" w:line="240" w:lineRule="exact"/>)";
    std::string body;
    const std::string columns = R"(<w:cols w:num="2" w:space="720"/>)";
    for (int i = 0; i < 5; ++i) body += para(fmt::format("line{}", i), exact);
    body += para("line5", exact + "<w:sectPr>" + page_size(400, 500) + columns + "</w:sectPr>");
    // After a column break, a paragraph keeps its space before at the column's top.
    body += para("First", exact) +
            R"(<w:p><w:pPr><w:spacing w:before="480" w:after="0" w:line="240" w:lineRule="exact"/><w:sectPr><w:type w:val="continuous"/>)" +
            page_size(400, 500) + columns + R"(</w:sectPr></w:pPr><w:r><w:br w:type="column"/></w:r><w:r><w:t>Spaced</w:t></w:r></w:p>)";
    body += para("Following") + R"(<w:sectPr><w:type w:val="continuous"/>)" + page_size(400, 500) + "</w:sectPr>";
    const auto words = typeset(docx_bytes(body));
    EXPECT_EQ(pages, 1);
    const double right_column = 72 + (256 - 36) / 2.0 + 36;
    for (int i = 0; i < 6; ++i) {
        const WordBox w = words.find(fmt::format("line{}", i))->second;
        EXPECT_NEAR(w.x0, i < 3 ? 72 : right_column, 2) << i;
    }
    EXPECT_NEAR(words.find("line3")->second.y0, words.find("line0")->second.y0, 1);
    const WordBox first = words.find("First")->second, spaced = words.find("Spaced")->second;
    EXPECT_NEAR(first.y0, words.find("line2")->second.y0 + 12, 1);
    EXPECT_NEAR(spaced.x0, right_column, 2);
    EXPECT_NEAR(spaced.y0, first.y0 + 24, 1.5);
    // The next section starts below the longer column, at the full width.
    const WordBox following = words.find("Following")->second;
    EXPECT_GT(following.y0, spaced.y1);
    EXPECT_NEAR(following.x0, 72, 1);
}

TEST_F(DocxPages, BalancedColumnsDoNotNeedRoomForTheSpaceAfterTheirLastParagraphs) {
    // Lines of 12 pt with 20 pt after: two in the left column and one in the right are 44 pt high,
    // all three in the left one 76 pt, and 96 pt with the space after the last.
    const std::string spaced = R"(<w:spacing w:before="0" w:after="400" w:line="240" w:lineRule="exact"/>)";
    const std::string columns = R"(<w:cols w:num="2" w:space="720"/>)";
    // 340 pt of room: a search that counted the space after would settle on all three in one column.
    const std::string body = para("First", spaced) + para("Second", spaced) +
                             para("Third", spaced + "<w:sectPr>" + page_size(400, 484) + columns + "</w:sectPr>") +
                             para("Following") + R"(<w:sectPr><w:type w:val="continuous"/>)" + page_size(400, 484) + "</w:sectPr>";
    const auto words = typeset(docx_bytes(body));
    EXPECT_EQ(pages, 1);
    const double right_column = 72 + (256 - 36) / 2.0 + 36;
    EXPECT_NEAR(words.find("First")->second.x0, 72, 1);
    EXPECT_NEAR(words.find("Second")->second.x0, 72, 1);
    EXPECT_NEAR(words.find("Third")->second.x0, right_column, 2);
    EXPECT_NEAR(words.find("Third")->second.y0, words.find("First")->second.y0, 1);
}

TEST_F(DocxPages, ColumnsBeginBelowTheSpaceBeforeOfTheirFirstParagraph) {
    const std::string columns = R"(<w:cols w:num="2" w:space="720"/>)";
    const std::string body = para("Opening", R"(<w:spacing w:before="720" w:after="0"/>)") +
                             R"(<w:p><w:pPr><w:spacing w:before="0" w:after="0"/></w:pPr><w:r><w:br w:type="column"/></w:r>)"
                             R"(<w:r><w:t>Across</w:t></w:r></w:p>)" +
                             "<w:sectPr>" + page_size(400, 500) + columns + "</w:sectPr>";
    const auto words = typeset(docx_bytes(body));
    const WordBox opening = words.find("Opening")->second, across = words.find("Across")->second;
    // The 36 pt before the first paragraph is kept at the document's start, above both columns.
    EXPECT_NEAR(opening.y0, 72 + 36, 1.5);
    EXPECT_NEAR(across.x0, 72 + (256 - 36) / 2.0 + 36, 2);
    EXPECT_NEAR(across.y0, opening.y0, 0.5);
}

// The tops of the words of `names`, from the document the body makes.
class DocxLines : public DocxPages {
protected:
    std::vector<double> tops(const std::string& bytes, const std::vector<std::string>& names) {
        const auto words = typeset(bytes);
        std::vector<double> out;
        for (const auto& n : names) {
            EXPECT_EQ(words.count(n), 1u) << n;
            out.push_back(words.count(n) ? words.find(n)->second.y0 : 0);
        }
        return out;
    }
};

const std::string SINGLE = R"(<w:spacing w:before="0" w:after="0" w:line="240" w:lineRule="auto"/>)";

TEST_F(DocxLines, AnEmptyParagraphIsAsHighAsItsMarksFont) {
    // An empty run, as word processors save an empty paragraph; the mark's size is in the paragraph's w:rPr.
    auto empty = [&](int half_points) {
        return fmt::format(R"(<w:p><w:pPr>{}<w:rPr><w:sz w:val="{}"/></w:rPr></w:pPr><w:r><w:rPr/></w:r></w:p>)", SINGLE,
                           half_points);
    };
    const auto small = tops(docx_bytes(para("Top", SINGLE) + empty(22) + para("Below", SINGLE)), {"Top", "Below"});
    const auto large = tops(docx_bytes(para("Top", SINGLE) + empty(72) + para("Below", SINGLE)), {"Top", "Below"});
    // 36 pt instead of 11 pt: the empty line is 25 pt of the font's height taller.
    EXPECT_NEAR((large[1] - large[0]) - (small[1] - small[0]), 25 * 1.36, 2);
}

TEST_F(DocxLines, WithoutLeadingLinesLeaveOutTheFontsLineGap) {
    // Liberation Serif has a line gap of 0.042 em; at 40 pt that is 1.7 pt a line.
    const std::string serif = R"(<w:rPr><w:rFonts w:ascii="Liberation Serif" w:hAnsi="Liberation Serif"/><w:sz w:val="80"/></w:rPr>)";
    auto line = [&](const std::string& t) {
        return "<w:p><w:pPr>" + SINGLE + "</w:pPr><w:r>" + serif + "<w:t>" + t + "</w:t></w:r></w:p>";
    };
    const std::string body = line("one") + line("two") + line("three");
    auto settings = [](const std::string& compat) {
        return DocxParts{R"(<Relationship Id="s1" Type=")" + REL + R"(settings" Target="settings.xml"/>)",
                         {{"word/settings.xml", R"(<?xml version="1.0"?><w:settings )" + W_NS + "><w:compat>" + compat +
                                                    "</w:compat></w:settings>"}}};
    };
    const auto with_gap = tops(docx_bytes(body, default_styles(), 0, settings("")), {"one", "three"});
    const auto without = tops(docx_bytes(body, default_styles(), 0, settings("<w:noLeading/>")), {"one", "three"});
    EXPECT_NEAR((with_gap[1] - with_gap[0]) / 2, 40 * 1.149, 0.3);
    EXPECT_NEAR((without[1] - without[0]) / 2, 40 * 1.107, 0.3);
}

TEST_F(DocxLines, ACellsOwnMarginsComeOverTheTables) {
    const std::string no_margins = R"(<w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="0" w:type="dxa"/>)"
                                   R"(<w:bottom w:w="0" w:type="dxa"/><w:right w:w="0" w:type="dxa"/></w:tblCellMar>)";
    auto doc = [&](const std::string& tcpr) {
        const std::string rows = "<w:tr>" + cell(para("Upper", SINGLE), tcpr) + cell(para("Beside", SINGLE)) + "</w:tr>" +
                                 "<w:tr>" + cell(para("Lower", SINGLE)) + cell(para("Other", SINGLE)) + "</w:tr>";
        return docx_bytes(table(no_margins, 2, rows));
    };
    const auto plain = typeset(doc(""));
    const auto padded = typeset(doc(R"(<w:tcMar><w:left w:w="720" w:type="dxa"/><w:bottom w:w="400" w:type="dxa"/></w:tcMar>)"));
    auto at = [](const auto& words, const char* w) { return words.find(w)->second; };
    // 20 pt below the first cell's text make its row taller; 36 pt at its left move its text, not its neighbour's.
    EXPECT_NEAR(at(padded, "Lower").y0 - at(padded, "Upper").y0, at(plain, "Lower").y0 - at(plain, "Upper").y0 + 20, 0.5);
    EXPECT_NEAR(at(padded, "Upper").y0, at(plain, "Upper").y0, 0.1);
    EXPECT_NEAR(at(padded, "Upper").x0, at(plain, "Upper").x0 + 36, 0.5);
    EXPECT_NEAR(at(padded, "Beside").x0, at(plain, "Beside").x0, 0.1);
    EXPECT_NEAR(at(padded, "Lower").x0, at(plain, "Lower").x0, 0.1);
}

TEST_F(DocxLines, AParagraphHoldingOnlyASectionsPropertiesTakesNoLineAfterText) {
    const std::string section = R"(<w:p><w:pPr><w:sectPr><w:type w:val="continuous"/></w:sectPr></w:pPr></w:p>)";
    // The last section goes on on the same page.
    const std::string last = R"(<w:sectPr><w:type w:val="continuous"/></w:sectPr>)";
    const auto joined = tops(docx_bytes(para("First", SINGLE) + para("Second", SINGLE)), {"First", "Second"});
    const auto split = tops(docx_bytes(para("First", SINGLE) + section + para("Second", SINGLE) + last), {"First", "Second"});
    EXPECT_NEAR(split[1] - split[0], joined[1] - joined[0], 0.1);
    // One with text of its own is a line like any other.
    const std::string with_text = R"(<w:p><w:pPr>)" + SINGLE + R"(<w:sectPr><w:type w:val="continuous"/></w:sectPr></w:pPr>)"
                                  R"(<w:r><w:t>Closing</w:t></w:r></w:p>)";
    const auto kept =
        tops(docx_bytes(para("First", SINGLE) + with_text + para("Second", SINGLE) + last), {"First", "Closing", "Second"});
    EXPECT_NEAR(kept[2] - kept[0], 2 * (joined[1] - joined[0]), 0.5);
    // Nor does a bare one that closes a section beginning with a table: it keeps an empty line.
    const std::string rows = "<w:tr>" + cell(para("Cell", SINGLE)) + "</w:tr>";
    const std::string single_section = "<w:p><w:pPr>" + SINGLE + R"(<w:sectPr><w:type w:val="continuous"/></w:sectPr></w:pPr></w:p>)";
    const auto after_table =
        tops(docx_bytes(table("", 1, rows) + single_section + para("Second", SINGLE) + last), {"Cell", "Second"});
    const auto table_only = tops(docx_bytes(table("", 1, rows) + para("Second", SINGLE) + last), {"Cell", "Second"});
    EXPECT_NEAR(after_table[1] - after_table[0], table_only[1] - table_only[0] + (joined[1] - joined[0]), 0.5);
}

TEST_F(DocxLines, APictureInABoxKeepsItsSpaceAfterAndTheDescentOfTheTabsBesideIt) {
    const DocxParts parts{R"(<Relationship Id="pic" Type=")" + REL + R"(image" Target="media/blue.png"/>)",
                          {{"word/media/blue.png", png(8, 8, 0, 0, 255)}}};
    // A 20 pt picture in a paragraph of its own, with what stands beside it in Liberation Serif of `size` pt.
    auto picture = [](const std::string& after, const std::string& beside, int size = 22) {
        return R"(<w:p><w:pPr><w:spacing w:before="0" w:after=")" + after + R"(" w:line="240" w:lineRule="auto"/></w:pPr>)"
               R"(<w:r><w:rPr><w:rFonts w:ascii="Liberation Serif" w:hAnsi="Liberation Serif"/><w:sz w:val=")" +
               std::to_string(size * 2) + R"("/></w:rPr><w:drawing>)"
               R"(<wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">)"
               R"(<wp:extent cx="254000" cy="254000"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
               R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
               R"(<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:blipFill><a:blip r:embed="pic"/>)"
               R"(</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>)" + beside + "</w:r></w:p>";
    };
    // In a text box of its own.
    auto boxed = [&](const std::string& paragraphs) {
        const std::string text_box =
            R"(<w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">)"
            R"(<wp:extent cx="2540000" cy="2540000"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
            R"(<a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">)"
            R"(<wps:wsp xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:spPr/><wps:txbx><w:txbxContent>)" +
            paragraphs +
            R"(</w:txbxContent></wps:txbx><wps:bodyPr lIns="0" tIns="0" rIns="0" bIns="0"/></wps:wsp></a:graphicData></a:graphic>)"
            R"(</wp:inline></w:drawing></w:r></w:p>)";
        return docx_bytes(text_box, default_styles(), 0, parts);
    };
    auto gap = [&](const std::string& after, const std::string& beside) {
        const auto t = tops(boxed(para("Top", SINGLE) + picture(after, beside) + para("Below", SINGLE)), {"Top", "Below"});
        return t[1] - t[0];
    };
    const double alone = gap("0", "");
    EXPECT_NEAR(gap("400", ""), alone + 20, 0.5);
    // 22 pt Liberation Serif reaches 0.216 of its size below the baseline the picture stands on.
    EXPECT_NEAR(gap("0", "<w:tab/>"), alone + 22 * 0.216, 0.5);
    // Each picture's line has its own font's descent.
    const auto two = tops(boxed(para("Top", SINGLE) + picture("0", "<w:tab/>", 22) + para("Middle", SINGLE) +
                                picture("0", "<w:tab/>", 60) + para("Below", SINGLE)),
                          {"Top", "Middle", "Below"});
    EXPECT_NEAR((two[2] - two[1]) - (two[1] - two[0]), (60 - 22) * 0.216, 0.5);
}

}  // namespace
}  // namespace zk::office
