// The styled read of XLSX workbooks: what each cell style looks like and
// how the sheet is laid out, beside the values the plain reader gives.
#include <gtest/gtest.h>

#include "core/sheet/sheet.hpp"
#include "core/sheet/sheet_styles.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/workbooks.hpp"

namespace zk {
namespace {

using namespace zk::test;

// Builds small XLSX workbooks from XML fragments and checks what read_styled_xlsx reports for
// them. This sample book feeds the first two tests: one looks at the style list, the other at the
// layout and cells, and compares the latter with the plain read_workbook result. The last test
// covers a book without styles, one with a truncated style sheet and one whose grid is too large.
WorkbookParts styled_book() {
    // Everything here is linked by position: an xf picks its font, fill and border by zero-based
    // index, and a cell's s attribute picks the xf. Inserting an entry anywhere but at the end of
    // a list shifts what the expectations refer to.
    const std::string styles = style_sheet(
        R"(<numFmt numFmtId="164" formatCode="0.0%"/>)",
        R"(<font><sz val="11"/><name val="Calibri"/></font>)"
        R"(<font><b/><i/><sz val="14"/><color rgb="FFFF0000"/><name val="Arial"/></font>)"
        R"(<font><b val="0"/><u/><strike/><color theme="4" tint="0.5"/></font>)",
        R"(<fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)"
        R"(<fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/></patternFill></fill>)"
        R"(<fill><patternFill patternType="solid"><fgColor indexed="10"/></patternFill></fill>)",
        R"(<border><left/><right/><top/><bottom/></border>)"
        R"(<border><left style="thin"/><right style="medium"><color rgb="FF00FF00"/></right><top style="none"/><bottom style="double"/></border>)",
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>)"
        R"(<xf numFmtId="164" fontId="1" fillId="2" borderId="1"><alignment horizontal="center" vertical="top" wrapText="1" indent="2"/></xf>)"
        R"(<xf numFmtId="14" fontId="2" fillId="3" borderId="0"/>)"
        R"(<xf numFmtId="9" fontId="0" fillId="1" borderId="0"/>)");
    // The formula cells cover the different cases: no saved value (A2), a shared formula with a
    // value (B2), an empty text result (A3), an empty value (C3) and a shared formula with neither
    // text nor value (D3).
    const std::string rows =
        R"(<row r="1"><c r="A1" s="1"><v>0.256</v></c><c r="B1" s="2"><v>45000</v></c><c r="C1" s="3"/></row>)"
        R"(<row r="2" ht="30" customHeight="1"><c r="A2"><f>SUM(A1)</f></c><c r="B2"><f t="shared" si="0"/><v>3</v></c></row>)"
        R"(<row r="3" hidden="1"><c r="A3" t="str"><f>""</f><v></v></c><c r="B3" t="e"><v>#DIV/0!</v></c>)"
        R"(<c r="C3"><f>A1</f><v></v></c><c r="D3"><f t="shared" si="0"/></c></row>)";
    // The merged range is written with its corners swapped, B7:A6, to check that the reader puts
    // them in order.
    const std::string sheet = worksheet(
        rows,
        R"(<sheetFormatPr baseColWidth="10" defaultRowHeight="15"/><cols><col min="2" max="2" width="20" customWidth="1"/>)"
        R"(<col min="3" max="4" width="9" hidden="1"/></cols>)",
        R"(<mergeCells count="1"><mergeCell ref="B7:A6"/></mergeCells><pageMargins left="0.5" right="0.5" top="0.8" bottom="0.8" header="0.3" footer="0.3"/>)"
        R"(<pageSetup paperSize="1" orientation="landscape"/>)");
    return WorkbookParts{{{"Styled", sheet}}, styles, theme_with_accent("4472C4")};
}

class SheetStyles : public TempDirTest {};

TEST_F(SheetStyles, CellStylesAreReadWithTheirFontsFillsBordersAndAlignment) {
    write_workbook(dir / "book.xlsx", styled_book());
    auto book = read_styled_xlsx(dir / "book.xlsx");
    ASSERT_TRUE(book) << book.error();
    ASSERT_EQ(book->styles.size(), 4u);
    const CellStyle& plain = book->styles[0];
    EXPECT_EQ(plain.number_format, "General");
    EXPECT_EQ(plain.font.family, "Calibri");
    EXPECT_FALSE(plain.fill);

    const CellStyle& s = book->styles[1];
    EXPECT_EQ(s.number_format, "0.0%");
    EXPECT_EQ(s.font.family, "Arial");
    EXPECT_TRUE(s.font.bold && s.font.italic);
    EXPECT_EQ(s.font.size_pt, 14);
    EXPECT_EQ(s.font.color, 0xFF0000u);
    EXPECT_EQ(s.fill, 0xFFFF00u);
    ASSERT_TRUE(s.left && s.right && s.bottom);
    // The element is present with the style "none", which must count as no border.
    EXPECT_FALSE(s.top);
    // Thin, medium and double lines are 1, 2 and 3 pixels wide, at 0.75 points a pixel.
    EXPECT_EQ(s.left->width_pt, 0.75);
    EXPECT_EQ(s.right->width_pt, 1.5);
    EXPECT_EQ(s.right->color, 0x00FF00u);
    EXPECT_EQ(s.bottom->width_pt, 2.25);
    EXPECT_EQ(s.halign, CellHAlign::Center);
    EXPECT_EQ(s.valign, CellVAlign::Top);
    EXPECT_TRUE(s.wrap);
    EXPECT_EQ(s.indent, 2u);

    // A built-in format id, a theme colour lightened by its tint, a palette colour.
    const CellStyle& d = book->styles[2];
    EXPECT_EQ(d.number_format, "m/d/yyyy");
    // The element is there but has val="0", so its presence alone must not mean bold.
    EXPECT_FALSE(d.font.bold);
    EXPECT_TRUE(d.font.underline && d.font.strike);
    // The theme accent 4472C4 with a tint of 0.5 moves each channel halfway to white: 0x44 is 68,
    // and (68 + 255) / 2 rounds to 162, or 0xA2.
    EXPECT_EQ(d.font.color, 0xA2B9E2u);
    EXPECT_EQ(d.fill, 0xFF0000u);
    EXPECT_EQ(book->styles[3].number_format, "0%");
    // A pattern shows as its share of the foreground over the background.
    EXPECT_EQ(book->styles[3].fill, 0xDFDFDFu);
}

TEST_F(SheetStyles, SheetLayoutFormulasAndStyledEmptyCells) {
    write_workbook(dir / "book.xlsx", styled_book());
    auto book = read_styled_xlsx(dir / "book.xlsx");
    ASSERT_TRUE(book) << book.error();
    ASSERT_EQ(book->sheets.size(), 1u);
    const StyledSheet& sheet = book->sheets[0];
    EXPECT_EQ(sheet.name, "Styled");
    const SheetLayout& l = sheet.layout;
    // A base width leaves out the cells' margins of five pixels.
    EXPECT_EQ(l.default_col_width, 10);
    EXPECT_EQ(l.default_col_pad_pt, 3.75);
    EXPECT_EQ(l.default_row_height, 15);
    ASSERT_EQ(l.columns.size(), 2u);
    // The file counts columns from 1 and the layout from 0, so min="2" becomes 1, and max="4"
    // below becomes 3.
    EXPECT_EQ(l.columns[0].first, 1u);
    EXPECT_EQ(l.columns[0].width, 20);
    EXPECT_TRUE(l.columns[1].hidden);
    EXPECT_EQ(l.columns[1].last, 3u);
    // Row keys are zero-based too: the file's rows 2 and 3 are found at 1 and 2.
    ASSERT_TRUE(l.rows.contains(1) && l.rows.contains(2));
    EXPECT_EQ(l.rows.at(1).height, 30);
    EXPECT_TRUE(l.rows.at(2).hidden);
    ASSERT_EQ(l.merged.size(), 1u);
    // From B7:A6 come rows 5 to 6 and columns 0 to 1, the smaller index first.
    EXPECT_EQ(l.merged[0].first_row, 5u);
    EXPECT_EQ(l.merged[0].last_row, 6u);
    EXPECT_EQ(l.merged[0].first_col, 0u);
    EXPECT_EQ(l.merged[0].last_col, 1u);
    EXPECT_EQ(l.page.left, 0.5);
    EXPECT_EQ(l.page.top, 0.8);
    EXPECT_EQ(l.page.paper, 1u);
    EXPECT_TRUE(l.page.landscape);
    // A2 and C3 have no saved result and are evaluated; an empty text result
    // (A3) is one; the shared formula without its text (D3) stays empty.
    EXPECT_EQ(l.formulas_without_value, 1u);
    EXPECT_TRUE(l.unsaved_formulas.empty());

    // The cells are a flat list with their own coordinates. A null result means that the cell was
    // not stored, so each lookup is asserted before it is dereferenced.
    auto find = [&](std::uint32_t r, std::uint32_t c) -> const StyledCell* {
        for (const StyledCell& x : sheet.cells)
            if (x.row == r && x.col == c) return &x;
        return nullptr;
    };
    ASSERT_TRUE(find(0, 0) && find(0, 1) && find(0, 2));
    EXPECT_EQ(find(0, 0)->style, 1u);
    EXPECT_EQ(find(0, 0)->cell, Cell::number(0.256));
    // The file holds only the number 45000; the date format of style 2 turns it into a date.
    EXPECT_EQ(find(0, 1)->cell, Cell::date(45000, false));
    // C1 has no value but is kept for the sake of its style.
    EXPECT_TRUE(find(0, 2)->cell.is_empty());
    EXPECT_EQ(find(0, 2)->style, 3u);
    ASSERT_TRUE(find(2, 1));
    EXPECT_EQ(find(2, 1)->cell, Cell::text("#DIV/0!"));
    ASSERT_TRUE(find(1, 0) && find(2, 2));
    // SUM(A1) and a plain reference to A1 both evaluate to the 0.256 in A1.
    EXPECT_EQ(find(1, 0)->cell, Cell::number(0.256));
    EXPECT_EQ(find(2, 2)->cell, Cell::number(0.256));

    // The plain read takes the same results, with errors by their names.
    auto plain = read_workbook(dir / "book.xlsx");
    ASSERT_TRUE(plain) << plain.error();
    // The plain row also has three cells, so the styled but empty C1 counts towards its length.
    EXPECT_EQ(plain->front().rows[0].size(), 3u);
    EXPECT_EQ(plain->front().rows[2][1], Cell::text("#Div0"));
    EXPECT_EQ(plain->front().rows[1][0], Cell::number(0.256));
    EXPECT_EQ(plain->front().rows[2][2], Cell::number(0.256));
    // This is D3, the same cell that the styled read counts above.
    EXPECT_EQ(plain->front().formulas_left_empty, 1u);
}

TEST_F(SheetStyles, WorkbooksWithoutStylesOrWithBrokenOnes) {
    // The cell asks for style 7 in a book that brings no style sheet, where the list holds just
    // one default entry.
    write_workbook(dir / "bare.xlsx", WorkbookParts{{{"S", worksheet(R"(<row r="1"><c r="A1" s="7"><v>1</v></c></row>)")}}, {}, {}});
    auto bare = read_styled_xlsx(dir / "bare.xlsx");
    ASSERT_TRUE(bare) << bare.error();
    ASSERT_EQ(bare->styles.size(), 1u);
    ASSERT_EQ(bare->sheets[0].cells.size(), 1u);
    EXPECT_EQ(bare->sheets[0].cells[0].style, 0u);  // an index past the list is the default

    WorkbookParts broken = styled_book();
    // Cutting the text in half leaves XML that is not well formed, and the error has to name the
    // part that failed.
    broken.styles.resize(broken.styles.size() / 2);
    write_workbook(dir / "broken.xlsx", broken);
    auto failed = read_styled_xlsx(dir / "broken.xlsx");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("xl/styles.xml"), std::string::npos);

    // A sparse sheet whose grid would pass the cell limit is refused.
    write_workbook(dir / "sparse.xlsx",
                   WorkbookParts{{{"S", worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="XFD1048576"><v>2</v></c></row>)")}},
                                 {}, {}});
    // Only two cells are stored, but they span 1,048,576 rows by 16,384 columns, about 17 billion
    // cells.
    auto sparse = read_styled_xlsx(dir / "sparse.xlsx");
    ASSERT_FALSE(sparse);
    EXPECT_NE(sparse.error().find("30,000,000 cells"), std::string::npos);
}

}  // namespace
}  // namespace zk
