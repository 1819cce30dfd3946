// The DOCX reader into the layout markup: spacing through the style
// cascade, contextual spacing, table and cell lines, fills, vertical merges
// and paragraph rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/office_pdf/office_convert.hpp"
#include "tests/office_pdf/docx_fixture.hpp"

namespace zk::office {
namespace {

using namespace zk::test;

std::vector<Block> body_of(const std::string& body, const std::string& styles = default_styles()) {
    auto read = read_docx(docx_bytes(body, styles));
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message());
    if (!read || read->doc.sections.empty()) return {};
    return read->doc.sections.front().body;
}

const Paragraph& paragraph(const Block& b) { return std::get<Paragraph>(b.item); }
const Table& table_of(const Block& b) { return std::get<Table>(b.item); }
const Paragraph& in_cell(const Table& t, size_t r, size_t c) { return paragraph(t.rows[r].cells[c].blocks.front()); }

BorderLine line(Color c, double width, double space = 0) { return BorderLine{c, width, space, false}; }
const BorderLine NONE{.none = true};
const Color BLACK{0, 0, 0};

TEST(DocxSpacing, DefaultsStylesTableStylesAndDirectFormattingInTurn) {
    const std::string grid_row = "<w:tr>" + cell(para("normal")) + cell(styled("caption", "Caption")) +
                                 cell(para("direct", R"(<w:spacing w:after="60"/>)")) + "</w:tr>";
    const auto body = body_of(para("outside") + table(R"(<w:tblStyle w:val="TableGrid"/>)", 3, grid_row) +
                              table("", 1, "<w:tr>" + cell(para("plain table")) + "</w:tr>"));
    ASSERT_EQ(body.size(), 3u);
    const Table& grid = table_of(body[1]);
    const Table& plain = table_of(body[2]);
    struct Case {
        const char* what;
        const Paragraph& p;
        double after, line;
    };
    const Case cases[] = {
        {"document defaults", paragraph(body[0]), 10, 1.15},
        // The table style comes over the default paragraph style...
        {"table style over the default style", in_cell(grid, 0, 0), 0, 1.0},
        // ...under any other paragraph style, whose own values win.
        {"paragraph style over the table style", in_cell(grid, 0, 1), 6, 1.0},
        {"direct formatting over both", in_cell(grid, 0, 2), 3, 1.0},
        {"the default table style sets no spacing", in_cell(plain, 0, 0), 10, 1.15},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.p.space_after, c.after) << c.what;
        EXPECT_NEAR(c.p.line_spacing, c.line, 1e-9) << c.what;
    }
    // Cell margins come from the style chain: 108 twips aside, none above.
    EXPECT_DOUBLE_EQ(grid.pad_x, 5.4);
    EXPECT_DOUBLE_EQ(grid.pad_y, 0);
}

TEST(DocxSpacing, ContextualSpacingOnlyBetweenParagraphsOfOneStyle) {
    const auto body = body_of(styled("Title", "Title") + styled("one", "ListBullet") + styled("two", "ListBullet") +
                              styled("three", "ListBullet") + para("after the list") + para("another") +
                              styled("four", "ListBullet"));
    ASSERT_EQ(body.size(), 7u);
    const double expected_after[] = {15, 0, 0, 10, 10, 10, 10};
    const double expected_before[] = {0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < body.size(); ++i) {
        EXPECT_DOUBLE_EQ(paragraph(body[i]).space_after, expected_after[i]) << i;
        EXPECT_DOUBLE_EQ(paragraph(body[i]).space_before, expected_before[i]) << i;
    }
    // Space before goes too between paragraphs of the style, not elsewhere.
    const std::string before = R"(<w:style w:type="paragraph" w:styleId="Spaced"><w:pPr><w:spacing w:before="240"/>)"
                               R"(<w:contextualSpacing/></w:pPr></w:style>)";
    const auto spaced = body_of(para("lead") + styled("a", "Spaced") + styled("b", "Spaced"), default_styles(before));
    ASSERT_EQ(spaced.size(), 3u);
    EXPECT_DOUBLE_EQ(paragraph(spaced[1]).space_before, 12);
    EXPECT_DOUBLE_EQ(paragraph(spaced[2]).space_before, 0);
}

TEST(DocxTables, LinesOfTheStyleTheTableAndTheCells) {
    const std::string tblpr = R"(<w:tblStyle w:val="TableGrid"/><w:tblBorders>)"
                              R"(<w:top w:val="single" w:sz="16" w:color="FF0000"/><w:insideV w:val="nil"/></w:tblBorders>)";
    const std::string first = cell(para("a"), R"(<w:tcBorders><w:bottom w:val="none"/>)"
                                              R"(<w:left w:val="single" w:sz="12" w:color="00FF00"/></w:tcBorders>)"
                                              R"(<w:shd w:val="clear" w:color="auto" w:fill="D9E2F3"/>)");
    const auto body = body_of(table(tblpr, 2, "<w:tr>" + first + cell(para("b"), R"(<w:shd w:fill="auto"/>)") + "</w:tr>") +
                              table(R"(<w:tblBorders><w:top w:val="double" w:sz="4"/></w:tblBorders>)", 1,
                                    "<w:tr>" + cell(para("c")) + "</w:tr>"));
    ASSERT_EQ(body.size(), 2u);
    const Table& t = table_of(body[0]);
    EXPECT_FALSE(t.borders);
    EXPECT_EQ(t.lines.outer.top, line(Color{1, 0, 0}, 2));
    EXPECT_EQ(t.lines.outer.left, line(BLACK, 0.5));  // "auto" is black
    EXPECT_EQ(t.lines.outer.bottom, line(BLACK, 0.5));
    EXPECT_EQ(t.lines.inside_h, line(BLACK, 0.5));
    EXPECT_EQ(t.lines.inside_v, NONE);
    const TableCell& a = t.rows[0].cells[0];
    EXPECT_EQ(a.borders.bottom, NONE);
    EXPECT_EQ(a.borders.left, line(Color{0, 1, 0}, 1.5));
    EXPECT_FALSE(a.borders.top.has_value());
    ASSERT_TRUE(a.fill.has_value());
    EXPECT_NEAR(a.fill->b, 243 / 255.0, 1e-9);
    EXPECT_FALSE(t.rows[0].cells[1].fill.has_value());
    // A table without a style has only its own lines.
    const Table& own = table_of(body[1]);
    EXPECT_EQ(own.lines.outer.top, line(BLACK, 1.5));
    EXPECT_FALSE(own.lines.outer.bottom.has_value());
    EXPECT_FALSE(own.borders);
}

TEST(DocxTables, VerticalMergesBecomeOneCellOverItsRows) {
    const std::string restart = R"(<w:vMerge w:val="restart"/>)", cont = R"(<w:vMerge/>)";
    const std::string wide = R"(<w:gridSpan w:val="2"/>)";
    const std::string rows =
        "<w:tr>" + cell(para("A"), restart) + cell(para("B"), wide + restart) + "</w:tr>" +
        "<w:tr>" + cell("<w:p/>", cont) + cell("<w:p/>", wide + cont) + "</w:tr>" +
        "<w:tr>" + cell("<w:p/>", R"(<w:vMerge w:val="continue"/>)") + cell(para("C")) + cell(para("D")) + "</w:tr>" +
        // A continuation with nothing to continue above it stays a cell.
        "<w:tr>" + cell(para("E")) + cell(para("lone"), cont) + cell(para("F")) + "</w:tr>" +
        // Columns left out at the start of a row keep the grid in step.
        R"(<w:tr><w:trPr><w:gridBefore w:val="1"/></w:trPr>)" + cell(para("X"), restart) + cell(para("Y")) + "</w:tr>" +
        "<w:tr>" + cell(para("Z")) + cell("<w:p/>", cont) + cell(para("W")) + "</w:tr>";
    const auto body = body_of(table(R"(<w:tblStyle w:val="TableGrid"/>)", 3, rows));
    ASSERT_EQ(body.size(), 1u);
    const Table& t = table_of(body[0]);
    ASSERT_EQ(t.rows.size(), 6u);
    struct Expect {
        size_t row, cell;
        int row_span;
        bool merged_away;
    };
    const Expect cases[] = {
        {0, 0, 3, false}, {0, 1, 2, false}, {1, 0, 1, true},  {1, 1, 1, true},  {2, 0, 1, true},
        {2, 1, 1, false}, {3, 1, 1, false}, {4, 1, 2, false}, {4, 2, 1, false}, {5, 1, 1, true},
    };
    for (const Expect& e : cases) {
        const TableCell& c = t.rows[e.row].cells[e.cell];
        EXPECT_EQ(c.row_span, e.row_span) << e.row << "," << e.cell;
        EXPECT_EQ(c.merged_away, e.merged_away) << e.row << "," << e.cell;
    }
    EXPECT_EQ(t.rows[0].cells[1].span, 2);
    // The left-out column is an empty cell without lines.
    const TableCell& gap = t.rows[4].cells[0];
    EXPECT_TRUE(gap.blocks.empty());
    EXPECT_EQ(gap.borders.top, NONE);
    EXPECT_EQ(gap.borders.left, NONE);
}

TEST(DocxParagraphs, RulesFromTheStyleAndTheParagraph) {
    const auto body = body_of(styled("Title", "Title") +
                              para("boxed", R"(<w:pBdr><w:top w:val="single" w:sz="4" w:space="1" w:color="auto"/>)"
                                            R"(<w:left w:val="single" w:sz="4" w:color="auto"/></w:pBdr>)") +
                              para("no rule", R"(<w:pStyle w:val="Title"/><w:pBdr><w:bottom w:val="nil"/></w:pBdr>)"));
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(paragraph(body[0]).borders.bottom, line(Color{0x4F / 255.0, 0x81 / 255.0, 0xBD / 255.0}, 1, 4));
    EXPECT_FALSE(paragraph(body[0]).borders.top.has_value());
    EXPECT_EQ(paragraph(body[1]).borders.top, line(BLACK, 0.5, 1));
    EXPECT_EQ(paragraph(body[1]).borders.left, line(BLACK, 0.5));
    EXPECT_EQ(paragraph(body[2]).borders.bottom, NONE);
}

}  // namespace
}  // namespace zk::office
