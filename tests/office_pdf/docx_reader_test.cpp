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

// Packs the body XML, styles and compatibility mode into a document with docx_bytes, reads it with
// read_docx and returns the blocks of the first section only. A failed read is recorded as a
// non-fatal failure and gives an empty vector, as does a document without sections, so each test
// asserts the block count before it indexes.
std::vector<Block> body_of(const std::string& body, const std::string& styles = default_styles(), int compat_mode = 0) {
    auto read = read_docx(docx_bytes(body, styles, compat_mode));
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message());
    if (!read || read->doc.sections.empty()) return {};
    return read->doc.sections.front().body;
}

// std::get throws when the block holds the other alternative, so a wrong kind of block fails the
// test instead of being misread. The reference points into the block, so the vector from body_of
// has to outlive it.
const Paragraph& paragraph(const Block& b) { return std::get<Paragraph>(b.item); }
const Table& table_of(const Block& b) { return std::get<Table>(b.item); }
// Neither r nor c is checked and front() needs at least one block, so this can't be used on a cell
// without blocks. c is an index into the row's cells, not a grid column.
const Paragraph& in_cell(const Table& t, size_t r, size_t c) { return paragraph(t.rows[r].cells[c].blocks.front()); }

// Width and space are in points, while w:sz counts eighths of a point: w:sz="12" is compared with
// a width of 1.5.
BorderLine line(Color c, double width, double space = 0) { return BorderLine{c, width, space, false}; }
// A line explicitly switched off by "nil" or "none". It differs from an edge that was never set,
// which the tests check with has_value().
const BorderLine NONE{.none = true};
const Color BLACK{0, 0, 0};

TEST(DocxSpacing, DefaultsStylesTableStylesAndDirectFormattingInTurn) {
    // One row, three depths of the cascade: a paragraph with no style of its own, one with a named
    // style, and one with direct spacing, where w:after="60" in twentieths of a point is 3 pt.
    const std::string grid_row = "<w:tr>" + cell(para("normal")) + cell(styled("caption", "Caption")) +
                                 cell(para("direct", R"(<w:spacing w:after="60"/>)")) + "</w:tr>";
    // The paragraph outside and the table without a style are the controls: both have to keep the
    // document defaults that TableGrid overrides in the middle table.
    const auto body = body_of(para("outside") + table(R"(<w:tblStyle w:val="TableGrid"/>)", 3, grid_row) +
                              table("", 1, "<w:tr>" + cell(para("plain table")) + "</w:tr>"));
    ASSERT_EQ(body.size(), 3u);
    const Table& grid = table_of(body[1]);
    const Table& plain = table_of(body[2]);
    // The cases hold references into body, so body must stay alive and unchanged until the loop is
    // done.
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

// The default paragraph style's own spacing wins over the table style's,
// as the office suite reads it; its size of 11 or 12 pt and left alignment
// give way to the table style's. The last line of a cell's last paragraph
// takes spacing over single of a line 1.149 times the document's default
// size, whatever its own (12 pt here).
TEST(DocxSpacing, TheDefaultStylesOwnSpacingWinsOverTheTableStyles) {
    // Big sets centring and a size of 28 half-points, 14 pt, to compete with the left alignment
    // and 12 pt that Normal gets below.
    std::string styles = default_styles(
        R"(<w:style w:type="table" w:styleId="Big"><w:pPr><w:jc w:val="center"/></w:pPr><w:rPr><w:sz w:val="28"/></w:rPr></w:style>)");
    const std::string plain_normal = R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)";
    // The fixture must contain plain_normal letter for letter: if find returns npos, replace
    // throws std::out_of_range. The new Normal has a line of 360/240 = 1.5 and a size of 24
    // half-points = 12 pt.
    styles.replace(styles.find(plain_normal), plain_normal.size(),
                   R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:pPr>)"
                   R"(<w:spacing w:line="360" w:lineRule="auto"/><w:jc w:val="left"/></w:pPr><w:rPr><w:sz w:val="24"/></w:rPr></w:style>)");
    // Two paragraphs share the cell because only the last one is given a last_spacing_base; the
    // first shows the value staying 0.
    const std::string row = "<w:tr>" + cell(para("first") + para("last")) + "</w:tr>";
    const auto body = body_of(table(R"(<w:tblStyle w:val="TableGrid"/>)", 1, row) +
                                  table(R"(<w:tblStyle w:val="Big"/>)", 1, "<w:tr>" + cell(para("big")) + "</w:tr>"),
                              styles);
    ASSERT_EQ(body.size(), 2u);
    const Table& grid = table_of(body[0]);
    const Paragraph& first = paragraph(grid.rows[0].cells[0].blocks[0]);
    const Paragraph& last = paragraph(grid.rows[0].cells[0].blocks[1]);
    // Normal's own 1.5 survives although TableGrid brings 1.0, which is what a cell paragraph gets
    // in the test above, where Normal sets no spacing.
    EXPECT_DOUBLE_EQ(first.line_spacing, 1.5);
    EXPECT_DOUBLE_EQ(first.space_after, 0);  // the table style's, over the defaults
    EXPECT_DOUBLE_EQ(first.last_spacing_base, 0);
    // 1.149 × 11 = 12.639 pt, which is 252.78 twentieths; rounded to 253 that gives 12.65.
    EXPECT_DOUBLE_EQ(last.last_spacing_base, 12.65);  // 1.149 times 11 pt, in twentieths
    const Paragraph& big = in_cell(table_of(body[1]), 0, 0);
    EXPECT_EQ(big.align, Align::Center);
    ASSERT_FALSE(big.runs.empty());
    EXPECT_DOUBLE_EQ(big.runs.front().style.size_pt, 14);
}

TEST(DocxSpacing, LineRules) {
    // The unit of w:line depends on the rule: 240ths of a line for "auto", twentieths of a point
    // for "exact" and "atLeast". The same 360 is therefore 1.5 lines in the first paragraph and 18
    // pt in the second.
    const auto body = body_of(para("auto", R"(<w:spacing w:line="360" w:lineRule="auto"/>)") +
                              para("exact", R"(<w:spacing w:line="360" w:lineRule="exact"/>)") +
                              para("least", R"(<w:spacing w:line="480" w:lineRule="atLeast"/>)"));
    ASSERT_EQ(body.size(), 3u);
    EXPECT_DOUBLE_EQ(paragraph(body[0]).line_spacing, 1.5);
    // A height of 0 means that no fixed or least height applies and the factor in line_spacing
    // decides.
    EXPECT_DOUBLE_EQ(paragraph(body[0]).line_height, 0);
    EXPECT_DOUBLE_EQ(paragraph(body[1]).line_spacing, 1);
    EXPECT_DOUBLE_EQ(paragraph(body[1]).line_height, 18);
    EXPECT_TRUE(paragraph(body[1]).line_exact);
    // 480/20 = 24 pt. Both point-based rules fill line_height, so line_exact is what tells a
    // minimum from a fixed height.
    EXPECT_DOUBLE_EQ(paragraph(body[2]).line_height, 24);
    EXPECT_FALSE(paragraph(body[2]).line_exact);
}

TEST(DocxSpacing, ContextualSpacingOnlyBetweenParagraphsOfOneStyle) {
    const auto body = body_of(styled("Title", "Title") + styled("one", "ListBullet") + styled("two", "ListBullet") +
                              styled("three", "ListBullet") + para("after the list") + para("another") +
                              styled("four", "ListBullet"));
    ASSERT_EQ(body.size(), 7u);
    // The first two bullets lose their space because a bullet follows; the third keeps 10 before a
    // paragraph of another style. "after the list" and "another" share a style yet keep 10, so a
    // matching style alone isn't enough: the style must also ask for contextual spacing.
    const double expected_after[] = {15, 0, 0, 10, 10, 10, 10};
    // No style here yields space before, so these zeros can't show it being dropped; the Spaced
    // paragraphs below do that.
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
    // 240 twentieths are 12 pt, kept here because "lead" has another style. The next paragraph
    // follows one of its own style and drops to 0.
    EXPECT_DOUBLE_EQ(paragraph(spaced[1]).space_before, 12);
    EXPECT_DOUBLE_EQ(paragraph(spaced[2]).space_before, 0);
}

TEST(DocxTables, LinesOfTheStyleTheTableAndTheCells) {
    // The table's own borders are merged edge by edge over those of TableGrid: the top is replaced
    // by a red line of 16/8 = 2 pt, insideV is switched off, and the edges not named keep the
    // style's 0.5 pt.
    const std::string tblpr = R"(<w:tblStyle w:val="TableGrid"/><w:tblBorders>)"
                              R"(<w:top w:val="single" w:sz="16" w:color="FF0000"/><w:insideV w:val="nil"/></w:tblBorders>)";
    const std::string first = cell(para("a"), R"(<w:tcBorders><w:bottom w:val="none"/>)"
                                              R"(<w:left w:val="single" w:sz="12" w:color="00FF00"/></w:tcBorders>)"
                                              R"(<w:shd w:val="clear" w:color="auto" w:fill="D9E2F3"/>)");
    // The second cell has a shading element whose fill is "auto", which has to read as no fill
    // rather than as a colour.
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
    // An edge the cell doesn't mention stays without a value; the table's red top line isn't
    // copied into the cell.
    EXPECT_FALSE(a.borders.top.has_value());
    ASSERT_TRUE(a.fill.has_value());
    // The last byte of D9E2F3 is F3, 243, scaled to the range 0 to 1.
    EXPECT_NEAR(a.fill->b, 243 / 255.0, 1e-9);
    EXPECT_FALSE(t.rows[0].cells[1].fill.has_value());
    // A table without a style has only its own lines.
    const Table& own = table_of(body[1]);
    // For a double line the width covers both strokes and the gap: w:sz="4" is 0.5 pt, and three
    // times that is 1.5.
    EXPECT_EQ(own.lines.outer.top, line(BLACK, 1.5));
    EXPECT_FALSE(own.lines.outer.bottom.has_value());
    EXPECT_FALSE(own.borders);
}

TEST(DocxTables, TablesStandOutByTheirCellMarginBeforeThe2013Layout) {
    // The indent of 720 twentieths is 36 pt, and TableGrid supplies the cell margin of 5.4 pt that
    // the older modes subtract.
    const std::string tbl = table(R"(<w:tblStyle w:val="TableGrid"/><w:tblInd w:w="720" w:type="dxa"/>)", 1,
                                  "<w:tr>" + cell(para("a")) + "</w:tr>");
    struct Case {
        int mode;
        double indent;
    };
    // Modes 0 and 14 move the table's edge left by the margin, to 30.6 pt; from the 2013 layout,
    // mode 15, the edge itself sits at 36.
    for (const Case c : {Case{0, 36 - 5.4}, Case{14, 36 - 5.4}, Case{15, 36}}) {
        const auto body = body_of(tbl, default_styles(), c.mode);
        ASSERT_EQ(body.size(), 1u);
        EXPECT_NEAR(table_of(body[0]).indent, c.indent, 1e-9) << c.mode;
    }
}

TEST(DocxTables, VerticalMergesBecomeOneCellOverItsRows) {
    // A continuation can be written without a value or with "continue"; the third row uses the
    // long form, so A's merge has to accept both.
    const std::string restart = R"(<w:vMerge w:val="restart"/>)", cont = R"(<w:vMerge/>)";
    const std::string wide = R"(<w:gridSpan w:val="2"/>)";
    // A runs down three rows, while the double-width B stops after two, because C and D fill its
    // columns in the third row.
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
    // The second number is the position in the row's cells: B covers grid columns 1 and 2 but is
    // cell 1. Continued cells stay in the row, marked merged_away with a row_span of 1, so
    // positions don't shift. X is cell 1 of row 4 because the left-out column takes cell 0, and
    // that lines it up with its continuation in row 5.
    const Expect cases[] = {
        {0, 0, 3, false}, {0, 1, 2, false}, {1, 0, 1, true},  {1, 1, 1, true},  {2, 0, 1, true},
        {2, 1, 1, false}, {3, 1, 1, false}, {4, 1, 2, false}, {4, 2, 1, false}, {5, 1, 1, true},
    };
    for (const Expect& e : cases) {
        const TableCell& c = t.rows[e.row].cells[e.cell];
        EXPECT_EQ(c.row_span, e.row_span) << e.row << "," << e.cell;
        EXPECT_EQ(c.merged_away, e.merged_away) << e.row << "," << e.cell;
    }
    // The column span is kept apart from row_span, so B is two columns wide and two rows high.
    EXPECT_EQ(t.rows[0].cells[1].span, 2);
    // The left-out column is an empty cell without lines.
    const TableCell& gap = t.rows[4].cells[0];
    EXPECT_TRUE(gap.blocks.empty());
    // The edges are set to NONE instead of being left without a value, so the gap itself says that
    // it has no lines.
    EXPECT_EQ(gap.borders.top, NONE);
    EXPECT_EQ(gap.borders.left, NONE);
}

TEST(DocxTables, TheStyleFirstRowAndBandsByTheTableLook) {
    // Shaded adds conditional formats for the first row, the odd bands and the first column to
    // TableGrid; which of them apply is up to each table's w:tblLook.
    const std::string shaded =
        R"(<w:style w:type="table" w:styleId="Shaded"><w:basedOn w:val="TableGrid"/>)"
        R"(<w:tblStylePr w:type="firstRow"><w:rPr><w:b/></w:rPr><w:tcPr><w:shd w:fill="4F81BD"/>)"
        R"(<w:tcBorders><w:bottom w:val="single" w:sz="16" w:color="000000"/></w:tcBorders></w:tcPr></w:tblStylePr>)"
        R"(<w:tblStylePr w:type="band1Horz"><w:tcPr><w:shd w:fill="D3DFEE"/></w:tcPr></w:tblStylePr>)"
        R"(<w:tblStylePr w:type="firstCol"><w:rPr><w:i/></w:rPr></w:tblStylePr></w:style>)";
    // Four rows give a header and three band rows. Only the second cell of row 1 has a fill of its
    // own, to set against the band's.
    auto rows = [] {
        std::string out;
        for (int r = 0; r < 4; ++r)
            out += "<w:tr>" + cell(para("a")) + cell(para("b"), r == 1 ? R"(<w:shd w:fill="FF0000"/>)" : "") + "</w:tr>";
        return out;
    };
    // The same rows are read with both spellings of the look: separate attributes in the first
    // table and a hexadecimal bit mask in the second.
    const auto body = body_of(
        table(R"(<w:tblStyle w:val="Shaded"/><w:tblLook w:firstRow="1" w:firstColumn="0" w:noHBand="0"/>)", 2, rows()) +
            table(R"(<w:tblStyle w:val="Shaded"/><w:tblLook w:val="0620"/>)", 2, rows()),
        default_styles(shaded));
    ASSERT_EQ(body.size(), 2u);
    const Table& banded = table_of(body[0]);
    const Color head{0x4F / 255.0, 0x81 / 255.0, 0xBD / 255.0}, band{0xD3 / 255.0, 0xDF / 255.0, 0xEE / 255.0};
    EXPECT_EQ(banded.rows[0].cells[0].fill, head);
    EXPECT_TRUE(in_cell(banded, 0, 1).runs.front().style.bold);
    EXPECT_FALSE(in_cell(banded, 0, 0).runs.front().style.italic);  // first column not shown
    // The first row's bottom line, 16/8 = 2 pt, ends up in the borders of the cell itself, not in
    // the table's lines.
    EXPECT_EQ(banded.rows[0].cells[0].borders.bottom, line(BLACK, 2));
    // Bands are counted from below the header: row 1 is the first band, row 2 the second, for
    // which Shaded defines nothing, and row 3 the first again.
    EXPECT_EQ(banded.rows[1].cells[0].fill, band);
    EXPECT_EQ(banded.rows[1].cells[1].fill, (Color{1, 0, 0}));  // the cell's own fill wins
    EXPECT_FALSE(banded.rows[2].cells[0].fill.has_value());
    EXPECT_EQ(banded.rows[3].cells[0].fill, band);
    EXPECT_FALSE(in_cell(banded, 1, 0).runs.front().style.bold);
    // 0620: the first row, no row bands, no column bands.
    const Table& plain = table_of(body[1]);
    EXPECT_EQ(plain.rows[0].cells[0].fill, head);
    // Rows 1 and 3 are the ones shaded in the first table, so their missing fill shows that the
    // mask's band bit was obeyed.
    EXPECT_FALSE(plain.rows[1].cells[0].fill.has_value());
    EXPECT_FALSE(plain.rows[3].cells[0].fill.has_value());
}

TEST(DocxParagraphs, RulesFromTheStyleAndTheParagraph) {
    // Title brings a bottom rule from its style, the second paragraph sets its own top and left,
    // and the third takes Title but cancels the rule directly.
    const auto body = body_of(styled("Title", "Title") +
                              para("boxed", R"(<w:pBdr><w:top w:val="single" w:sz="4" w:space="1" w:color="auto"/>)"
                                            R"(<w:left w:val="single" w:sz="4" w:color="auto"/></w:pBdr>)") +
                              para("no rule", R"(<w:pStyle w:val="Title"/><w:pBdr><w:bottom w:val="nil"/></w:pBdr>)"));
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(paragraph(body[0]).borders.bottom, line(Color{0x4F / 255.0, 0x81 / 255.0, 0xBD / 255.0}, 1, 4));
    EXPECT_FALSE(paragraph(body[0]).borders.top.has_value());
    // w:space is already in points and stays 1, while w:sz="4" is in eighths and becomes 0.5.
    EXPECT_EQ(paragraph(body[1]).borders.top, line(BLACK, 0.5, 1));
    EXPECT_EQ(paragraph(body[1]).borders.left, line(BLACK, 0.5));
    // The cancelled rule has to be NONE, not an edge without a value, or it couldn't be told from
    // a paragraph that never mentioned one.
    EXPECT_EQ(paragraph(body[2]).borders.bottom, NONE);
}

TEST(DocxParagraphs, WidowControlUnlessTurnedOffAndLinesKeptTogether) {
    // The first paragraph sets neither property and shows the defaults: widow control on, lines
    // not kept together. The other two each flip one of them.
    const auto body = body_of(para("default") + para("off", R"(<w:widowControl w:val="0"/>)") +
                              para("together", R"(<w:keepLines/>)"));
    ASSERT_EQ(body.size(), 3u);
    EXPECT_TRUE(paragraph(body[0]).widow_control);
    EXPECT_FALSE(paragraph(body[0]).keep_together);
    EXPECT_FALSE(paragraph(body[1]).widow_control);
    EXPECT_TRUE(paragraph(body[2]).keep_together);
}

}  // namespace
}  // namespace zk::office
