// Mutation driver for the XLSX reader and the typesetter behind it: the
// worksheet and style parts of a workbook with formats, fonts, fills,
// lines, merges, widths and heights, and its print area, mutated under a fixed seed; every
// mutant is read and laid out or refused with a message, never a crash.
#include <gtest/gtest.h>

#include <random>

#include "core/office_pdf/office_convert.hpp"
#include "core/office_pdf/typesetter.hpp"
#include "tests/office_pdf/mutant_check.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/workbooks.hpp"

namespace zk::office {
namespace {

using namespace zk::test;

// Drives read_xlsx with damaged workbooks built in memory and written to the test's temporary
// directory. Three valid parts, a worksheet, a style sheet and a defined name, are the seeds; each
// round damages at least one of them, writes the workbook, reads it back and hands the result to
// check_mutant, which also keeps the count tested at the end.
class XlsxMutation : public TempDirTest {};

TEST_F(XlsxMutation, EveryMutantIsLaidOutOrRefused) {
    // Cells pick these xf entries by position from 0: A1 with s="1" shows -0.256 as a red -25.6%,
    // and B1 with s="2" shows 1.75 days as 42:00.
    const std::string styles = style_sheet(
        R"(<numFmt numFmtId="164" formatCode="0.0%;[Red]-0.0%"/><numFmt numFmtId="165" formatCode="[h]:mm"/>)",
        R"(<font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="30"/><color theme="4" tint="-0.25"/></font>)",
        R"(<fill><patternFill patternType="none"/></fill><fill><patternFill patternType="darkGray"><fgColor indexed="12"/></patternFill></fill>)",
        R"(<border/><border><left style="thick"/><top style="hair"><color rgb="FF123456"/></top></border>)",
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/><xf numFmtId="164" fontId="1" fillId="1" borderId="1"/>)"
        R"(<xf numFmtId="165" fontId="0" fillId="0" borderId="1"><alignment horizontal="right" wrapText="1" indent="3"/></xf>)");
    const std::string rows =
        R"(<row r="1" ht="40" customHeight="1"><c r="A1" s="1"><v>-0.256</v></c><c r="B1" s="2"><v>1.75</v></c>)"
        R"(<c r="C1" t="inlineStr" s="2"><is><t>wrapped text in a cell</t></is></c></row>)"
        R"(<row r="2"><c r="A2" t="inlineStr"><is><t>runs on over the next cells</t></is></c><c r="D2" s="1"/></row>)"
        R"(<row r="3" hidden="1"><c r="B3"><f>A1</f></c></row>)";
    // The merge B2:C4 takes in the hidden row 3 and a row 4 that has no row element.
    const std::string sheet = worksheet(
        rows, R"(<sheetFormatPr defaultRowHeight="15"/><cols><col min="1" max="3" width="12"/><col min="5" max="5" hidden="1"/></cols>)",
        R"(<mergeCells><mergeCell ref="B2:C4"/></mergeCells><printOptions horizontalCentered="1"/>)"
        R"(<pageMargins left="0.3" right="0.3" top="0.5" bottom="0.5"/>)");
    // localSheetId counts sheets from 0, so this area belongs to the one sheet, whose name must
    // stay "S" as written below.
    const std::string names = R"(<definedName name="_xlnm.Print_Area" localSheetId="0">'S'!$A$1:$C$3</definedName>)";
    // Many of these are well formed but out of range: s="99" where three cell formats exist,
    // localSheetId="7" with one sheet, a merge of 16384 by 9 cells, a range given backwards.
    const std::string tokens[] = {R"(<mergeCell ref="A1:XFD9"/>)", R"( ht="-5")", R"( width="1e308")", R"( s="99")",
                                  R"(<c r="Z99"><v>1</v></c>)", R"( customHeight="1")", R"( hidden="1")", "<row>",
                                  R"( indent="999")", R"(<numFmt numFmtId="1" formatCode="?/?????"/>)", R"( tint="9")",
                                  R"( sz="0")", R"(<f/>)", R"( paperSize="8" orientation="landscape")",
                                  "!$XFD$1048576:$A$1", R"( localSheetId="7")", ",$B$2"};
    std::mt19937 rng(29);
    int laid_out = 0;
    for (int i = 0; i < 600; ++i) {
        // Of 600 rounds, 200 mutate the styles and 120 the names, 40 of them both (i = 14 is the
        // first); the other 320 mutate the sheet.
        const bool in_styles = i % 3 == 2;
        const bool in_names = i % 5 == 4;
        WorkbookParts parts{{{"S", in_styles || in_names ? sheet : mutate(sheet, rng, tokens)}},
                            in_styles ? mutate(styles, rng, tokens) : styles,
                            theme_with_accent("4472C4"),
                            in_names ? mutate(names, rng, tokens) : names};
        write_workbook(dir / "m.xlsx", parts);
        auto read = read_xlsx(dir / "m.xlsx");
        check_mutant(read, i % 4 == 0, laid_out);
    }
    // Without this floor the test would pass even if every mutant were refused and the typesetter
    // never ran.
    EXPECT_GT(laid_out, 20);
}

}  // namespace
}  // namespace zk::office
