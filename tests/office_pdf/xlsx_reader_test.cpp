// The XLSX reader's markup: cells shown with their formats and styles, on
// the sheet's own column widths and row heights, and the warning for
// formulas saved without their result.
#include <gtest/gtest.h>

#include <cmath>

#include "core/office_pdf/office_convert.hpp"
#include "core/office_pdf/typesetter.hpp"
#include "tests/support/pdf_pages.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/workbooks.hpp"

namespace zk::office {
namespace {

using namespace zk::test;

const std::string STYLES = style_sheet(
    R"(<numFmt numFmtId="164" formatCode="hh:mm"/><numFmt numFmtId="165" formatCode="yyyy-mm-dd"/>)",
    R"(<font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><color rgb="FF0000FF"/><name val="Calibri"/></font>)",
    R"(<fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)"
    R"(<fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/></patternFill></fill>)",
    R"(<border/><border><left style="thin"><color rgb="FFFF0000"/></left><bottom style="thick"/></border>)",
    R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>)"
    R"(<xf numFmtId="10" fontId="1" fillId="0" borderId="0"/>)"   // 1: 0.00%, bold blue
    R"(<xf numFmtId="164" fontId="0" fillId="2" borderId="1"/>)"  // 2: hh:mm, yellow, lines
    R"(<xf numFmtId="4" fontId="0" fillId="0" borderId="0"/>)"    // 3: #,##0.00
    R"(<xf numFmtId="165" fontId="0" fillId="0" borderId="0"/>)"  // 4: a date
    R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"><alignment horizontal="center" vertical="center"/></xf>)");

std::string text_cell(const std::string& ref, const std::string& text, int style = 0) {
    return R"(<c r=")" + ref + R"(" t="inlineStr" s=")" + std::to_string(style) + R"("><is><t>)" + text + "</t></is></c>";
}
std::string number_cell(const std::string& ref, const std::string& v, int style = 0) {
    return R"(<c r=")" + ref + R"(" s=")" + std::to_string(style) + R"("><v>)" + v + "</v></c>";
}

std::string numbers_sheet() {
    return worksheet(
        "<row r=\"1\">" + number_cell("A1", "0.256", 1) + number_cell("B1", "0.5416", 2) + number_cell("C1", "1234567.891", 3) +
            number_cell("D1", "45000", 4) + "</row>" +
            "<row r=\"2\">" + text_cell("A2", "a heading that runs on") + "</row>" +
            "<row r=\"3\" ht=\"30\" customHeight=\"1\">" + number_cell("A3", "0.333333333333333") + text_cell("B3", "mid", 5) +
            "</row>" + "<row r=\"5\">" + text_cell("A5", "merged") + "</row>",
        R"(<sheetFormatPr baseColWidth="8" defaultRowHeight="15"/><cols><col min="2" max="2" width="20" customWidth="1"/>)"
        R"(<col min="3" max="3" width="14" customWidth="1"/><col min="4" max="4" width="4" customWidth="1"/></cols>)",
        R"(<mergeCells><mergeCell ref="A5:B6"/></mergeCells>)");
}

std::string text_of(const TableCell& c) {
    if (c.blocks.empty()) return {};
    const auto* p = std::get_if<Paragraph>(&c.blocks.front().item);
    if (!p || p->runs.empty()) return {};
    return p->runs.front().text;
}

const Paragraph& para_of(const TableCell& c) { return std::get<Paragraph>(c.blocks.front().item); }

class XlsxReader : public TempDirTest {
protected:
    // The workbook read and printed to `name`.pdf; its words.
    std::multimap<std::string, WordBox> printed(const std::string& name, const WorkbookParts& parts,
                                                ReadResult* result = nullptr) {
        write_workbook(dir / (name + ".xlsx"), parts);
        auto read = read_xlsx(dir / (name + ".xlsx"));
        EXPECT_TRUE(read) << (read ? "" : read.error().message());
        if (!read) return {};
        auto pdf = typeset_pdf(read->doc, TypesetOptions{});
        EXPECT_TRUE(pdf) << (pdf ? "" : pdf.error());
        if (!pdf) return {};
        write_text(dir / (name + ".pdf"), *pdf);
        if (result) *result = std::move(*read);
        return pdf_words(dir / (name + ".pdf"));
    }
};

TEST_F(XlsxReader, CellsShowTheirFormatsFontsFillsAndLines) {
    write_workbook(dir / "book.xlsx", WorkbookParts{{{"Numbers", numbers_sheet()}}, STYLES, {}});
    auto read = read_xlsx(dir / "book.xlsx");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(read->warnings.empty());
    ASSERT_EQ(read->doc.sections.size(), 1u);
    const Section& s = read->doc.sections[0];
    // A4 with the usual sheet margins, no header or footer.
    EXPECT_NEAR(s.page.width, 595.28, 0.01);
    EXPECT_EQ(s.page.margin_left, 54);
    EXPECT_EQ(s.page.margin_top, 72);
    EXPECT_TRUE(s.header.empty() && s.footer.empty());
    ASSERT_EQ(s.body.size(), 1u);
    const Table& t = std::get<Table>(s.body[0].item);
    EXPECT_FALSE(t.borders);
    // Column widths: characters of the default font's digits; the base
    // width of 8 gets five pixels of margins, 54.15 points as the office suite prints it.
    ASSERT_EQ(t.col_widths.size(), 4u);
    EXPECT_NEAR(t.col_widths[0], 54.15, 0.01);
    EXPECT_NEAR(t.col_widths[1], 20 * 6.3, 0.01);
    ASSERT_EQ(t.rows.size(), 6u);

    const TableRow& r1 = t.rows[0];
    ASSERT_EQ(r1.cells.size(), 4u);
    EXPECT_EQ(text_of(r1.cells[0]), "25.60%");
    EXPECT_EQ(text_of(r1.cells[1]), "12:59");
    EXPECT_EQ(text_of(r1.cells[2]), "1,234,567.89");
    EXPECT_EQ(text_of(r1.cells[3]), "###");  // a date too wide for its column
    const RunStyle& bold = para_of(r1.cells[0]).runs[0].style;
    EXPECT_TRUE(bold.bold);
    EXPECT_EQ(bold.family, "Calibri");
    EXPECT_EQ(bold.color, (Color{0, 0, 1}));
    EXPECT_EQ(para_of(r1.cells[0]).align, Align::Right);
    EXPECT_EQ(r1.cells[1].fill, (Color{1, 1, 0}));
    ASSERT_TRUE(r1.cells[1].borders.left && r1.cells[1].borders.bottom);
    EXPECT_EQ(r1.cells[1].borders.left->color, (Color{1, 0, 0}));
    EXPECT_EQ(r1.cells[1].borders.bottom->width, 2.25);
    EXPECT_FALSE(r1.cells[1].borders.top);
    EXPECT_EQ(r1.cells[0].valign, Anchor::Bottom);
    EXPECT_NEAR(r1.min_height, 15, 0.01);

    // Text wider than its cell runs on, on one line, over the empty cells to
    // its right up to the band's edge. Empty cells at its end are left out.
    const TableRow& r2 = t.rows[1];
    ASSERT_EQ(r2.cells.size(), 1u);
    EXPECT_EQ(r2.cells[0].span, 1);
    EXPECT_TRUE(r2.cells[0].clip_text);
    EXPECT_NEAR(r2.cells[0].spill_right, t.col_widths[1] + t.col_widths[2] + t.col_widths[3], 0.01);
    EXPECT_EQ(r2.cells[0].spill_left, 0);
    EXPECT_TRUE(para_of(r2.cells[0]).no_wrap);
    EXPECT_EQ(para_of(r2.cells[0]).align, Align::Left);

    // General drops digits to fit its column; a row keeps its own height.
    const TableRow& r3 = t.rows[2];
    EXPECT_EQ(text_of(r3.cells[0]), "0.333333");
    EXPECT_NEAR(r3.min_height, 30, 0.01);
    EXPECT_EQ(para_of(r3.cells[1]).align, Align::Center);
    EXPECT_EQ(r3.cells[1].valign, Anchor::Middle);

    // A merged range is one cell over its rows and columns.
    const TableRow& r5 = t.rows[4];
    ASSERT_GE(r5.cells.size(), 1u);
    EXPECT_EQ(text_of(r5.cells[0]), "merged");
    EXPECT_EQ(r5.cells[0].span, 2);
    EXPECT_EQ(r5.cells[0].row_span, 2);
    EXPECT_TRUE(t.rows[5].cells[0].merged_away);
    EXPECT_EQ(t.rows[5].cells[0].span, 2);

    auto pdf = typeset_pdf(read->doc, TypesetOptions{});
    ASSERT_TRUE(pdf) << pdf.error();
}

// Formulas saved without a result are evaluated and shown in their cells'
// formats; those outside the common subset, and cycles, stay empty and are
// reported by sheet.
TEST_F(XlsxReader, FormulasWithoutResultsAreEvaluatedOrReported) {
    const std::string calculated = worksheet(R"(<row r="1"><c r="A1"><f>1+1</f><v>2</v></c></row>)");
    const std::string uncalculated = worksheet(
        R"(<row r="1"><c r="A1" s="3"><v>1234.5</v></c><c r="B1" s="3"><f>A1*2</f><v></v></c></row>)"
        R"(<row r="2"><c r="A2"><f>A1+B1+Done!A1</f></c><c r="B2" s="4"><f>DATE(2024,1,31)</f></c>)"
        R"(<c r="C2" t="str"><f>IF(A1&gt;1000,"large","small")</f></c></row>)"
        R"(<row r="3"><c r="A3"><f>B3+1</f></c><c r="B3"><f>A3*2</f></c></row>)",
        R"(<cols><col min="1" max="3" width="12" customWidth="1"/></cols>)");
    const std::string one = worksheet(R"(<row r="1"><c r="A1"><f>NOW()</f></c></row>)");
    ReadResult read;
    const auto words = printed("formulas", WorkbookParts{{{"Done", calculated}, {"Sums", uncalculated}, {"Clock", one}}, STYLES, {}},
                               &read);
    ASSERT_EQ(read.warnings.size(), 2u);
    EXPECT_EQ(read.warnings[0].kind, WarningKind::PartialRendering);
    EXPECT_EQ(read.warnings[0].description(),
              "[Sums] partial rendering of formulas: 2 cells were saved without their result and are left empty");
    EXPECT_EQ(read.warnings[1].description(),
              "[Clock] partial rendering of formulas: 1 cell was saved without its result and is left empty");
    for (const char* shown : {"2,469.00", "3705.5", "2024-01-31", "large"}) EXPECT_EQ(words.count(shown), 1u) << shown;
}

TEST_F(XlsxReader, BandsOfColumnsAndEmptyPages) {
    // Wide columns go in bands across pages, each page a table of its own;
    // a band whose columns are empty below the first rows stops there, and
    // hidden parts are not printed.
    std::string rows;
    for (int r = 1; r <= 3; ++r) {
        rows += "<row r=\"" + std::to_string(r) + "\"" + (r == 2 ? " hidden=\"1\"" : "") + ">";
        for (int c = 0; c < 10; ++c) rows += number_cell(std::string(1, static_cast<char>('A' + c)) + std::to_string(r), std::to_string(r * 100 + c));
        rows += "</row>";
    }
    for (int r = 4; r <= 60; ++r) rows += "<row r=\"" + std::to_string(r) + "\">" + number_cell("A" + std::to_string(r), "1") + "</row>";
    const std::string sheet =
        worksheet(rows, R"(<cols><col min="1" max="2" width="15" customWidth="1"/><col min="3" max="3" width="15" hidden="1"/><col min="4" max="10" width="15" customWidth="1"/></cols>)",
                  R"(<pageSetup orientation="landscape" paperSize="1"/>)");
    write_workbook(dir / "wide.xlsx", WorkbookParts{{{"Wide", sheet}}, STYLES, {}});
    auto read = read_xlsx(dir / "wide.xlsx");
    ASSERT_TRUE(read) << read.error().message();
    const Section& s = read->doc.sections.at(0);
    EXPECT_EQ(s.page.width, 792);  // Letter, landscape
    std::vector<const Table*> bands;
    for (const Block& b : s.body)
        if (const auto* t = std::get_if<Table>(&b.item)) bands.push_back(t);
    // 36 rows of 12.8 points fill a page; row 2 is hidden.
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_EQ(bands[0]->col_widths.size() + bands[2]->col_widths.size(), 9u);
    EXPECT_EQ(bands[0]->rows.size(), 36u);
    EXPECT_EQ(bands[1]->rows.size(), 23u);
    EXPECT_EQ(bands[2]->rows.size(), 2u);
    EXPECT_EQ(text_of(bands[0]->rows[0].cells[2]), "103");  // column C is hidden
}

// An order list as openpyxl writes it (no column widths, rows of 15
// points, long notes in the last column), printed as the office suite
// prints it; the numbers were measured from its PDF of the same workbook.
TEST_F(XlsxReader, OpenpyxlOrderListPrintsTheOfficeSuitesPages) {
    const auto book = dir / "orders.xlsx";
    const auto made = test::run({"/usr/bin/python3", "-c",
                                 "import datetime, random, sys, openpyxl\n"
                                 "words = ('alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november '\n"
                                 "         'oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu').split()\n"
                                 "rng = random.Random(30)\n"
                                 "wb = openpyxl.Workbook(write_only=True); ws = wb.create_sheet('Orders')\n"
                                 "ws.append(['Order', 'Customer', 'Date', 'Quantity', 'Price', 'Total', 'Status', 'Note'])\n"
                                 "for r in range(1, 101):\n"
                                 "    q = rng.randint(1, 500); p = round(rng.uniform(0.5, 999), 2)\n"
                                 "    note = ' '.join(rng.choice(words) for _ in range(rng.randint(2, 14))).capitalize() if r % 3 else ''\n"
                                 "    ws.append([f'SO-{r:06d}', f'{rng.choice(words).title()} {rng.choice(words).title()} Ltd',\n"
                                 "               datetime.date(2024, 1, 1) + datetime.timedelta(days=r % 900), q, p, round(q * p, 2),\n"
                                 "               rng.choice(['open', 'shipped', 'paid', 'returned']), note])\n"
                                 "wb.save(sys.argv[1])\n",
                                 book.string()});
    if (made.code != 0) GTEST_SKIP() << "python3-openpyxl is not installed: " << made.err;
    auto read = read_xlsx(book);
    ASSERT_TRUE(read) << read.error().message();
    std::vector<const Table*> pages;
    for (const Block& b : read->doc.sections.at(0).body)
        if (const auto* t = std::get_if<Table>(&b.item)) pages.push_back(t);
    // Three bands of eight columns of 54.15 points (the notes run on into
    // the second and third); 46 rows of 15 points a page; the third band
    // prints only the page its one long note reaches.
    ASSERT_EQ(pages.size(), 7u);
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i < 6) EXPECT_EQ(pages[i]->col_widths.size(), 8u) << "page " << i + 1;
        EXPECT_NEAR(pages[i]->col_widths.front(), 54.15, 0.01);
    }
    EXPECT_EQ(pages[0]->rows.size(), 46u);
    EXPECT_EQ(pages[1]->rows.size(), 46u);
    EXPECT_EQ(pages[2]->rows.size(), 9u);
    EXPECT_NEAR(pages[0]->rows[0].min_height, 15, 0.01);

    auto pdf = typeset_pdf(read->doc, TypesetOptions{});
    ASSERT_TRUE(pdf) << pdf.error();
    write_text(dir / "orders.pdf", *pdf);
    EXPECT_EQ(pdf_page_count(dir / "orders.pdf"), 7);
    const auto words = pdf_words(dir / "orders.pdf");
    const WordBox order = words.find("Order")->second, customer = words.find("Customer")->second;
    EXPECT_NEAR(customer.x0 - order.x0, 54.11, 0.3);
    EXPECT_NEAR(words.find("SO-000002")->second.y0 - words.find("SO-000001")->second.y0, 15, 0.05);
    // The second band starts with the first note going on where it left
    // the first page, from the left margin, its line a point above the
    // bottom of its 15-point row below the 72-point margin.
    bool on_band_two = false;
    for (auto [it, end] = words.equal_range("Alpha"); it != end; ++it)
        on_band_two = on_band_two || (it->second.page == 4 && std::abs(it->second.x0 - 0.91) < 1 &&
                                      std::abs(it->second.y1 - (72 + 30 - 1)) < 0.5);
    EXPECT_TRUE(on_band_two);
    bool last_page = false;
    for (auto [it, end] = words.equal_range("papa"); it != end; ++it)
        // The office suite's line is a little wider: 2 points more over the note.
        last_page = last_page || (it->second.page == 7 && std::abs(it->second.x0 - 39.22) < 3);
    EXPECT_TRUE(last_page) << "the long note's end on the third band's one page";
    // Some 300 texts a page, written a font and a cut at a time, not a cell at a time.
    const std::string qdf = run_program("qpdf", {"--qdf", "--object-streams=disable", (dir / "orders.pdf").string(), "-"}).out;
    size_t text_objects = 0;
    for (size_t at = 0; (at = qdf.find("\nBT\n", at)) != std::string::npos; ++at) ++text_objects;
    EXPECT_GT(text_objects, 7u);
    EXPECT_LT(text_objects, 7u * 12);
}

// Rows without a height of their own keep the sheet's default, whatever
// their text: a larger font or wrapped lines do not make them taller. A
// sheet that gives no default has rows of 12.8 points.
// A date with day and month names shows where its text, measured in the
// cell's font, fits the column less its padding, as the office suite
// decides: "Thursday, July 4, 2024" (112.7 pt) fits 20 characters (126 pt)
// and not 18 (113.4 pt); "1 February 2025" (84.2 pt) fits 14 (88.2 pt),
// "February 1, 2025" (87.2 pt) does not.
TEST_F(XlsxReader, DatesWithNamesShowWhereTheirMeasuredTextFits) {
    const std::string styles = style_sheet(
        R"(<numFmt numFmtId="164" formatCode="dddd, mmmm d, yyyy"/><numFmt numFmtId="165" formatCode="d mmmm yyyy"/>)"
        R"(<numFmt numFmtId="166" formatCode="mmmm d, yyyy"/>)",
        R"(<font><sz val="11"/><name val="Calibri"/></font>)", R"(<fill><patternFill patternType="none"/></fill>)",
        "<border/>",
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/><xf numFmtId="164" fontId="0" fillId="0" borderId="0"/>)"
        R"(<xf numFmtId="165" fontId="0" fillId="0" borderId="0"/><xf numFmtId="166" fontId="0" fillId="0" borderId="0"/>)");
    // 2024-07-04 and 2025-02-01 as serial days.
    const std::string rows = "<row r=\"1\">" + number_cell("A1", "45477", 1) + number_cell("B1", "45477", 1) + "</row>" +
                             "<row r=\"2\">" + number_cell("A2", "45689", 2) + number_cell("B2", "45689", 3) + "</row>";
    const std::string cols =
        R"(<cols><col min="1" max="1" width="18" customWidth="1"/><col min="2" max="2" width="20" customWidth="1"/></cols>)";
    ReadResult read;
    const auto words = printed("dates", WorkbookParts{{{"Dates", worksheet(rows, cols)}}, styles, {}}, &read);
    const Table& t = std::get<Table>(read.doc.sections.at(0).body.at(0).item);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(text_of(t.rows[0].cells.at(0)), "###");
    EXPECT_EQ(text_of(t.rows[0].cells.at(1)), "Thursday, July 4, 2024");
    EXPECT_EQ(text_of(t.rows[1].cells.at(0)), "1 February 2025");
    EXPECT_EQ(text_of(t.rows[1].cells.at(1)), "February 1, 2025");
    EXPECT_EQ(words.count("Thursday,"), 1u);
}

// A narrower column of the same dates.
TEST_F(XlsxReader, DatesWithNamesTooWideForTheirColumnShowHashes) {
    const std::string styles = style_sheet(
        R"(<numFmt numFmtId="165" formatCode="d mmmm yyyy"/><numFmt numFmtId="166" formatCode="mmmm d, yyyy"/>)",
        R"(<font><sz val="11"/><name val="Calibri"/></font>)", R"(<fill><patternFill patternType="none"/></fill>)",
        "<border/>",
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/><xf numFmtId="165" fontId="0" fillId="0" borderId="0"/>)"
        R"(<xf numFmtId="166" fontId="0" fillId="0" borderId="0"/>)");
    const std::string rows = "<row r=\"1\">" + number_cell("A1", "45689", 1) + "</row><row r=\"2\">" +
                             number_cell("A2", "45689", 2) + "</row>";
    write_workbook(dir / "narrow.xlsx",
                   WorkbookParts{{{"Dates", worksheet(rows, R"(<cols><col min="1" max="1" width="14" customWidth="1"/></cols>)")}},
                                 styles, {}});
    auto read = read_xlsx(dir / "narrow.xlsx");
    ASSERT_TRUE(read) << read.error().message();
    const Table& t = std::get<Table>(read->doc.sections.at(0).body.at(0).item);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(text_of(t.rows[0].cells.at(0)), "1 February 2025");
    EXPECT_EQ(text_of(t.rows[1].cells.at(0)), "###");
}

TEST_F(XlsxReader, RowsKeepTheDefaultHeightForTheirText) {
    const std::string styles = style_sheet(
        "", R"(<font><sz val="11"/><name val="Calibri"/></font><font><sz val="20"/><name val="Calibri"/></font>)",
        R"(<fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)", "<border/>",
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/><xf numFmtId="0" fontId="1" fillId="0" borderId="0"/>)"
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" applyAlignment="1"><alignment wrapText="1"/></xf>)");
    std::string rows;
    for (int r = 1; r <= 12; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"" + (r == 9 ? " ht=\"30\" customHeight=\"1\"" : "") + ">" + text_cell("A" + n, "R" + n);
        if (r == 3) rows += text_cell("B3", "Big", 1);
        if (r == 7) rows += text_cell("B7", "wrapped text that goes on over several lines in its cell", 2);
        rows += "</row>";
    }
    const std::string given = worksheet(rows, R"(<sheetFormatPr baseColWidth="8" defaultRowHeight="15"/>)");
    ReadResult read;
    const auto words = printed("rows", WorkbookParts{{{"Given", given}, {"Default", worksheet(rows)}}, styles, {}}, &read);
    // Measured from the office suite's PDF: lines 15 points apart, 30 to
    // row 9's at the foot of its 30 points; rows of 12.8 without a default.
    auto top = [&](const std::string& w) {
        for (auto [it, end] = words.equal_range(w); it != end; ++it)
            if (it->second.page == 1) return it->second.y0;
        ADD_FAILURE() << w;
        return 0.0;
    };
    for (int r = 1; r < 12; ++r)
        EXPECT_NEAR(top("R" + std::to_string(r + 1)) - top("R" + std::to_string(r)), r == 8 ? 30 : 15, 0.05) << "row " << r;
    // A line too tall for its row keeps its own height and stands at the
    // foot of the row less the cell's point, its top reaching above the row.
    const WordBox big = words.find("Big")->second;
    EXPECT_NEAR(big.y1, 72 + 3 * 15 - 1, 0.3);
    EXPECT_GT(big.y1 - big.y0, 20);
    ASSERT_EQ(read.doc.sections.size(), 2u);
    const Table& plain = std::get<Table>(read.doc.sections[1].body.at(0).item);
    ASSERT_EQ(plain.rows.size(), 12u);
    for (size_t r = 0; r < plain.rows.size(); ++r) {
        EXPECT_TRUE(plain.rows[r].fixed);
        EXPECT_NEAR(plain.rows[r].min_height, r == 8 ? 30 : 12.8, 0.02) << "row " << r + 1;
    }
}

// Wrapped text in a row too low for it, in a narrow column: where the
// row's height was set by hand its lines are in the PDF (cut to the cell),
// all of them, or of text set from the top the first four; where it was
// fitted only the lines that reach into the row (office suite's prints).
TEST_F(XlsxReader, WrappedTextCutToItsRowKeepsTheSuitesLines) {
    const std::string styles = style_sheet(
        "", R"(<font><sz val="11"/><name val="Calibri"/></font>)",
        R"(<fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)", "<border/>",
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>)"
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" applyAlignment="1"><alignment wrapText="1" vertical="top"/></xf>)"
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" applyAlignment="1"><alignment wrapText="1" vertical="bottom"/></xf>)");
    auto row = [](int r, const std::string& attrs, int style) {
        const std::string n = std::to_string(r);
        std::string text;
        for (int k = 1; k <= 6; ++k) text += (k > 1 ? " w" : "w") + std::to_string(k) + "r" + n;
        return "<row r=\"" + n + "\" " + attrs + ">" + text_cell("A" + n, text, style) + "</row>" +
               "<row r=\"" + std::to_string(r + 1) + "\" ht=\"120\" customHeight=\"1\"/>";
    };
    const std::string sheet =
        worksheet(row(1, R"(ht="15" customHeight="1")", 1) + row(3, R"(ht="15")", 1) + row(5, R"(ht="15" customHeight="1")", 2),
                  R"(<cols><col min="1" max="1" width="5" customWidth="1"/></cols>)");
    const auto words = printed("cut", WorkbookParts{{{"Cut", sheet}}, styles, {}});
    for (int k = 1; k <= 6; ++k) {
        const std::string w = "w" + std::to_string(k);
        EXPECT_EQ(words.contains(w + "r1"), k <= 4) << k;
        EXPECT_EQ(words.contains(w + "r3"), k == 1) << k;
        EXPECT_TRUE(words.contains(w + "r5")) << k;
    }
}

// A row's height as the office suite prints it, measured from its PDFs:
// in whole hundredths of a millimetre, and where the package says a
// spreadsheet program that keeps rows in screen pixels wrote it, in whole
// pixels of 0.75 pt first, each rounded down.
TEST_F(XlsxReader, RowsArePrintedInTheSuitesUnits) {
    const char* heights[] = {"20", "15.73", "15.76", "8.99", "0.8"};
    const double plain[] = {19.984, 15.676, 15.732, 8.929, 0.794};
    const double pixels[] = {19.474, 14.995, 15.732, 8.249, 0.737};
    std::string rows;
    for (int r = 1; r <= 5; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\" ht=\"" + heights[r - 1] + "\" customHeight=\"1\">" +
                text_cell("A" + n, "R" + n) + "</row>";
    }
    const std::string app = R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)"
                            R"(<Application>Microsoft Excel</Application></Properties>)";
    for (const bool said : {false, true}) {
        auto entries = workbook_entries(WorkbookParts{{{"Rows", worksheet(rows)}}, STYLES, {}});
        if (said) entries.emplace_back("docProps/app.xml", app);
        write_zip(dir / "rows.xlsx", entries);
        auto read = read_xlsx(dir / "rows.xlsx");
        ASSERT_TRUE(read) << read.error().message();
        const Table& t = std::get<Table>(read->doc.sections.at(0).body.at(0).item);
        ASSERT_EQ(t.rows.size(), 5u);
        for (size_t r = 0; r < 5; ++r)
            EXPECT_NEAR(t.rows[r].min_height, said ? pixels[r] : plain[r], 0.001) << heights[r] << (said ? " in pixels" : "");
    }
}

// Text that does not wrap stays on one line over the empty cells beside it,
// keeps its row's height, is cut by a cell that shows something, and at the
// page's edge goes on on the next band's page (measured from the office
// suite's PDF of the same sheet: "millennium" from 451.8 on the first page,
// from -1.7 on the second).
TEST_F(XlsxReader, UnwrappedTextRunsOverEmptyNeighboursOnOneLine) {
    const std::string rows = "<row r=\"1\">" + text_cell("A1", "the quick brown fox jumps over the lazy dog") + "</row>" +
                             "<row r=\"2\">" + text_cell("A2", "short") + text_cell("H2", "millennium") + "</row>" +
                             "<row r=\"3\">" + text_cell("A3", "WWWWWWWWWWWWWWWWWWWW") + R"(<c r="B3" s="2"/>)" + "</row>" +
                             "<row r=\"4\">" + text_cell("A4", "centred", 5) + "</row>";
    const std::string sheet = worksheet(rows, R"(<cols><col min="1" max="8" width="9" customWidth="1"/></cols>)");
    const auto words = printed("long", WorkbookParts{{{"Long", sheet}}, STYLES, {}});
    EXPECT_EQ(pdf_page_count(dir / "long.pdf"), 2);
    ASSERT_TRUE(words.count("quick"));

    const WordBox first = words.find("quick")->second;
    for (const char* w : {"the", "brown", "fox", "jumps", "over", "lazy", "dog"}) {
        ASSERT_TRUE(words.count(w)) << w;
        EXPECT_NEAR(words.find(w)->second.y0, first.y0, 0.5) << w;
    }
    EXPECT_GT(words.find("dog")->second.x0, first.x0 + 150);  // well past column A
    ASSERT_TRUE(words.count("short"));
    EXPECT_LT(words.find("short")->second.y0 - first.y0, 16) << "the first row keeps its height";
    ASSERT_EQ(words.count("millennium"), 2u) << "the last column's word on both pages";
    auto [mill, mill_end] = words.equal_range("millennium");
    EXPECT_EQ(mill->second.page, 1);
    EXPECT_NEAR(mill->second.x0, 451.8, 1);
    ++mill;
    EXPECT_EQ(mill->second.page, 2);
    EXPECT_NEAR(mill->second.x0, -1.7, 1);
    // The filled cell beside the W's shows only its fill.
    const PagePicture page = pdf_page_picture(dir / "long.pdf", dir);
    // The W's are cut where the filled cell starts, so only their start is printed.
    const auto ws = words.lower_bound("WWWW");
    ASSERT_TRUE(ws != words.end() && ws->first.starts_with("WWWW"));
    const WordBox w = ws->second;
    const int b_left = static_cast<int>(w.x0) + 60, y = static_cast<int>((w.y0 + w.y1) / 2);
    int dark = 0;
    for (int x = b_left + 4; x < b_left + 50; ++x) dark += page.at(x, y).b < 0.5 && page.at(x, y).r < 0.5;
    EXPECT_EQ(dark, 0);
}

// Whether text that runs on reaches the next band of columns, and so prints
// its page, the office suite decides by its own measure of the text: each
// glyph's advance in whole pixels of a 600 dpi device, 92 to the em at 11
// points. A line of d's comes out wider by it, one of t's narrower, than
// their widths as set (at 91.67 pixels to the em) say; each ends within a
// fraction of a letter of the second band, which starts 453.6 points on
// (eight columns of 56.7).
TEST_F(XlsxReader, RunOnTextTakesTheNextBandByThePixelsOfItsGlyphs) {
    const struct {
        std::string text;
        int pages;
    } cases[] = {
        {std::string(66, 'd') + "l", 2},  // 454.3 points wide by the office suite's measure, 449.3 as set
        {std::string(114, 't'), 1},       // 451.4, where its width as set at 92 pixels to the em is 454.3
    };
    for (const auto& c : cases) {
        const std::string sheet = worksheet("<row r=\"1\">" + text_cell("A1", c.text) + "</row>",
                                            R"(<cols><col min="1" max="8" width="9" customWidth="1"/></cols>)");
        const std::string name = "run-on-" + c.text.substr(0, 1);
        printed(name, WorkbookParts{{{"Run on", sheet}}, STYLES, {}});
        EXPECT_EQ(pdf_page_count(dir / (name + ".pdf")), c.pages) << c.text;
    }
}

// Formatting that goes on unchanged far down a column, as templates leave
// it, is not printed; a short formatted block is.
TEST_F(XlsxReader, LongRunsOfFormattingAtAColumnsEndAreNotPrinted) {
    std::string rows = "<row r=\"1\">" + text_cell("A1", "Card") + "</row>";
    for (int r = 2; r <= 400; ++r) {
        rows += "<row r=\"" + std::to_string(r) + "\">" + R"(<c r="B)" + std::to_string(r) + R"(" s="2"/>)";
        if (r <= 10) rows += R"(<c r="C)" + std::to_string(r) + R"(" s="2"/>)";
        rows += "</row>";
    }
    const std::string sheet = worksheet(rows, {}, R"(<headerFooter><oddFooter>&amp;C&amp;K000000Page &amp;KFFFFFF&amp;P</oddFooter></headerFooter>)");
    write_workbook(dir / "template.xlsx", WorkbookParts{{{"T", sheet}}, STYLES, {}});
    auto read = read_xlsx(dir / "template.xlsx");
    ASSERT_TRUE(read) << read.error().message();
    const auto& t = std::get<Table>(read->doc.sections.at(0).body.at(0).item);
    EXPECT_EQ(t.rows.size(), 10u);  // C's block ends at row 10; B's run to row 400 is left out
    EXPECT_EQ(t.col_widths.size(), 3u);
    const auto& foot = std::get<Paragraph>(read->doc.sections.at(0).footer.at(0).item);
    EXPECT_EQ(foot.runs.at(0).text, "Page ");  // the colour codes are not text
}

// An accounting format's fill spreads the text over the cell: the currency
// sign at its left edge, the number at its right.
TEST_F(XlsxReader, AccountingFillsSpreadTheTextOverTheCell) {
    const std::string styles = style_sheet(
        R"x(<numFmt numFmtId="164" formatCode="_(&quot;$&quot;* #,##0.00_);_(&quot;$&quot;* \(#,##0.00\);_(&quot;$&quot;* &quot;-&quot;??_);_(@_)"/>)x",
        R"(<font><sz val="11"/><name val="Calibri"/></font>)", R"(<fill><patternFill patternType="none"/></fill>)", "<border/>",
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/><xf numFmtId="164" fontId="0" fillId="0" borderId="0"/>)");
    const std::string sheet = worksheet(R"(<row r="1"><c r="A1" s="1"><v>1234.5</v></c></row>)",
                                        R"(<cols><col min="1" max="1" width="30" customWidth="1"/></cols>)");
    ReadResult read;
    const auto words = printed("money", WorkbookParts{{{"M", sheet}}, styles, {}}, &read);
    ASSERT_EQ(words.count("$"), 1u);
    ASSERT_EQ(words.count("1,234.50"), 1u);
    const double left = read.doc.sections.at(0).page.margin_left;
    const double width = 30 * 0.5727 * 11;
    EXPECT_LT(words.find("$")->second.x0, left + 10);
    EXPECT_GT(words.find("1,234.50")->second.x1, left + width - 15);
}

// Text turned upwards stands on its side, and its row grows to hold it.
// A merged cell covers the rows of its range that show: the hidden ones
// take no room, so its text stands at the foot of the last row shown.
TEST_F(XlsxReader, MergesOverHiddenRowsCoverOnlyTheRowsShown) {
    std::string rows;
    for (int r = 1; r <= 6; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"" + (r == 3 ? " hidden=\"1\"" : "") + ">" + text_cell("A" + n, "R" + n) +
                (r == 1 ? text_cell("B1", "Verdict") : "") + "</row>";
    }
    ReadResult read;
    const auto words = printed("hidden-merge", WorkbookParts{{{"M", worksheet(rows, R"(<sheetFormatPr defaultRowHeight="15"/>)",
                                                                               R"(<mergeCells><mergeCell ref="B1:B4"/></mergeCells>)")}},
                                                             STYLES, {}},
                               &read);
    const Table& t = std::get<Table>(read.doc.sections.at(0).body.at(0).item);
    ASSERT_EQ(t.rows.size(), 5u);
    EXPECT_EQ(t.rows[0].cells.at(1).row_span, 3);
    EXPECT_NEAR(words.find("Verdict")->second.y1, words.find("R4")->second.y1, 0.05);
}

TEST_F(XlsxReader, TurnedTextStandsOnItsSide) {
    const std::string styles = style_sheet({}, R"(<font><sz val="11"/><name val="Calibri"/></font>)",
                                           R"(<fill><patternFill patternType="none"/></fill>)", "<border/>",
                                           R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>)"
                                           R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"><alignment textRotation="90"/></xf>)");
    const std::string sheet = worksheet("<row r=\"1\">" + text_cell("A1", "Upright", 0) + text_cell("B1", "Sideways", 1) +
                                        "</row><row r=\"2\">" + text_cell("A2", "Next") + "</row>");
    const auto words = printed("turned", WorkbookParts{{{"T", sheet}}, styles, {}});
    ASSERT_EQ(words.count("Sideways"), 1u);
    const WordBox side = words.find("Sideways")->second;
    EXPECT_GT(side.y1 - side.y0, 2 * (side.x1 - side.x0));
    // The next row's line ends a row lower (12.8 points) than the turned text.
    EXPECT_GT(words.find("Next")->second.y1, side.y1 + 12);
}

TEST_F(XlsxReader, PageHeaderAndFooterFromTheirCodes) {
    const std::string sheet = worksheet(
        R"(<row r="1"><c r="A1"><v>1</v></c></row>)", {},
        R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.25"/>)"
        R"(<headerFooter><oddHeader>&amp;C&amp;A</oddHeader><oddFooter>&amp;L&amp;"Arial,Bold"&amp;12Left &amp;&amp; more&amp;RPage &amp;P of &amp;N</oddFooter></headerFooter>)");
    write_workbook(dir / "hf.xlsx", WorkbookParts{{{"Budget", sheet}}, STYLES, {}});
    auto read = read_xlsx(dir / "hf.xlsx");
    ASSERT_TRUE(read) << read.error().message();
    const Section& s = read->doc.sections.at(0);
    EXPECT_NEAR(s.page.header_distance, 0.3 * 72, 1e-9);
    EXPECT_NEAR(s.page.footer_distance, 0.25 * 72, 1e-9);
    ASSERT_EQ(s.header.size(), 1u);
    const auto& head = std::get<Paragraph>(s.header[0].item);
    EXPECT_EQ(head.align, Align::Center);
    ASSERT_EQ(head.runs.size(), 1u);
    EXPECT_EQ(head.runs[0].text, "Budget");
    ASSERT_EQ(s.footer.size(), 1u);
    const auto& foot = std::get<Table>(s.footer[0].item);
    ASSERT_EQ(foot.rows.at(0).cells.size(), 3u);
    EXPECT_EQ(text_of(foot.rows[0].cells[0]), "Left & more");
    const auto& right = para_of(foot.rows[0].cells[2]);
    EXPECT_EQ(right.align, Align::Right);
    ASSERT_EQ(right.runs.size(), 4u);
    EXPECT_EQ(right.runs[0].text, "Page ");
    EXPECT_TRUE(right.runs[1].page_number);
    EXPECT_EQ(right.runs[2].text, " of ");
    EXPECT_TRUE(right.runs[3].page_count);
    auto pdf = typeset_pdf(read->doc, TypesetOptions{});
    ASSERT_TRUE(pdf) << pdf.error();
    write_text(dir / "hf.pdf", *pdf);
    const auto words = pdf_words(dir / "hf.pdf");
    ASSERT_EQ(words.count("of"), 1u);
    EXPECT_EQ(words.count("1"), 3u);  // the cell, the page and the number of pages
}

// A print area the workbook names is all that is printed, its text cut at
// the area's edge; a sheet centred between the side margins is printed so.
TEST_F(XlsxReader, PrintAreaAndCentringFromThePageSetup) {
    const std::string rows = "<row r=\"1\">" + text_cell("A1", "outside") + "</row><row r=\"2\">" + text_cell("B2", "left") +
                             text_cell("C2", "Inside words that run on past the area") + "</row><row r=\"3\">" +
                             number_cell("D3", "42") + text_cell("F3", "beyond") + "</row><row r=\"9\">" +
                             text_cell("C9", "below") + "</row>";
    const std::string centred =
        R"(<printOptions horizontalCentered="true"/><pageMargins left="1" right="1" top="1" bottom="1" header="0.5" footer="0.5"/>)";
    const WorkbookParts parts{{{"Whole", worksheet(rows, {}, centred)}, {"Area", worksheet(rows)}},
                              STYLES,
                              {},
                              R"(<definedName name="_xlnm.Print_Area" localSheetId="1">'Area'!$C$2:$D$3</definedName>)"};
    ReadResult read;
    const auto words = printed("area", parts, &read);
    ASSERT_EQ(read.doc.sections.size(), 2u);
    // The first sheet: all of it, in the middle of the page's width.
    const auto& whole = std::get<Table>(read.doc.sections[0].body.at(0).item);
    EXPECT_EQ(whole.align, Align::Center);
    double width = 0;
    for (double w : whole.col_widths) width += w;
    const WordBox outside = words.find("outside")->second;
    EXPECT_EQ(outside.page, 1);
    EXPECT_NEAR(outside.x0, (595.28 - width) / 2 + 1.4, 0.5);
    // The second: only C2:D3, from the left margin, its long text cut at D's end.
    const auto& area = std::get<Table>(read.doc.sections[1].body.at(0).item);
    EXPECT_EQ(area.align, Align::Left);
    EXPECT_EQ(area.col_widths.size(), 2u);
    EXPECT_EQ(area.rows.size(), 2u);
    std::optional<WordBox> inside;
    for (auto [it, end] = words.equal_range("Inside"); it != end; ++it)
        if (it->second.page == 2) inside = it->second;
    ASSERT_TRUE(inside);
    EXPECT_NEAR(inside->x0, 72 * 0.75 + 1.4, 0.5);
    const TableCell& runs_on = area.rows.at(0).cells.at(0);
    EXPECT_TRUE(runs_on.clip_text);
    EXPECT_DOUBLE_EQ(runs_on.spill_right, area.col_widths[1]);  // cut at D's end
    EXPECT_EQ(words.count("42"), 2u);
    for (const char* gone : {"outside", "left", "beyond", "below"}) {
        EXPECT_EQ(words.count(gone), 1u) << gone;  // the first sheet's only
        EXPECT_EQ(words.find(gone)->second.page, 1) << gone;
    }
}

// A sheet of many pages is made a page at a time while it is typeset, and
// prints as it does laid out whole, on one thread or in parts drawn on
// several and joined; the page count in the footer takes a second run over
// the same pages.
TEST_F(XlsxReader, LongSheetsAreMadePageByPage) {
    std::string rows;
    for (int r = 1; r <= 3300; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\">" + text_cell("A" + std::to_string(r), "row" + std::to_string(r)) +
                number_cell("B" + std::to_string(r), std::to_string(r * 7)) + "</row>";
    const std::string sheet = worksheet(rows, R"(<sheetFormatPr baseColWidth="8" defaultRowHeight="15"/>)",
                                        R"(<headerFooter><oddFooter>&amp;CPage &amp;P of &amp;N</oddFooter></headerFooter>)");
    write_workbook(dir / "long.xlsx", WorkbookParts{{{"Long", sheet}, {"Short", worksheet(R"(<row r="1"><c r="A1"><v>5</v></c></row>)")}}, STYLES, {}});
    auto read = read_xlsx(dir / "long.xlsx");
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_EQ(read->doc.sections.size(), 2u);
    const Section& streamed = read->doc.sections[0];
    EXPECT_TRUE(streamed.body.empty());
    ASSERT_TRUE(streamed.more_body);
    EXPECT_FALSE(read->doc.sections[1].more_body);  // a one-page sheet is laid out whole

    // The pages come again from the first one on every run.
    Document whole = read->doc;
    whole.sections[0].more_body = nullptr;
    std::vector<Block> page;
    for (std::size_t k = 0; page.clear(), streamed.more_body(k, page); ++k)
        for (Block& b : page) whole.sections[0].body.push_back(std::move(b));
    ASSERT_TRUE(streamed.more_body(0, page = {}));
    ASSERT_EQ(page.size(), 1u);  // the first page has no break before it
    const auto& first = std::get<Table>(page[0].item);
    EXPECT_EQ(first.rows.size(), 46u);  // A4 less two inches of margins, in 15-point rows
    EXPECT_EQ(text_of(first.rows[0].cells[0]), "row1");

    std::map<std::string, std::multimap<std::string, WordBox>> words;
    TypesetOptions one_thread, four_threads;
    one_thread.threads = 1;
    four_threads.threads = 4;
    for (const auto& [name, doc, options] : {std::tuple{"streamed", &read->doc, one_thread},
                                             std::tuple{"parts", &read->doc, four_threads},
                                             std::tuple{"whole", &whole, four_threads}}) {
        auto pdf = typeset_pdf(*doc, options);
        ASSERT_TRUE(pdf) << pdf.error();
        write_text(dir / (std::string(name) + ".pdf"), *pdf);
        words[name] = pdf_words(dir / (std::string(name) + ".pdf"));
    }
    const auto& streamed_words = words["streamed"];
    const int pages = static_cast<int>(streamed_words.count("of"));  // the long sheet's
    EXPECT_EQ(pages, 3300 / 46 + 1);
    EXPECT_EQ(streamed_words.count(std::to_string(pages + 1)), static_cast<size_t>(pages));  // "of N" with the short sheet's page
    for (const char* other : {"parts", "whole"}) {
        ASSERT_EQ(streamed_words.size(), words[other].size()) << other;
        auto b = words[other].cbegin();
        for (auto a = streamed_words.cbegin(); a != streamed_words.cend(); ++a, ++b) {
            ASSERT_EQ(a->first, b->first) << other;
            EXPECT_EQ(a->second.page, b->second.page) << other << ": " << a->first;
            EXPECT_NEAR(a->second.x0, b->second.x0, 1e-3) << other << ": " << a->first;
            EXPECT_NEAR(a->second.y0, b->second.y0, 1e-3) << other << ": " << a->first;
            EXPECT_NEAR(a->second.x1, b->second.x1, 1e-3) << other << ": " << a->first;
        }
    }
    // The joined parts are one sound document with its fonts in it and the
    // information of one drawn whole.
    EXPECT_EQ(run_program("qpdf", {"--check", (dir / "parts.pdf").string()}).code, 0);
    const std::string fonts = run_program("pdffonts", {(dir / "parts.pdf").string()}).out;
    EXPECT_NE(fonts.find("TrueType"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find(" no "), std::string::npos) << fonts;  // every font embedded
    EXPECT_NE(run_program("pdfinfo", {(dir / "parts.pdf").string()}).out.find("Zentaruko"), std::string::npos);
    const auto last = streamed_words.find("row3300");
    ASSERT_NE(last, streamed_words.end());
    EXPECT_EQ(last->second.page, pages);
}

TEST_F(XlsxReader, EmptyWorkbookIsOneEmptyPage) {
    write_workbook(dir / "empty.xlsx", WorkbookParts{{{"S", worksheet("")}}, STYLES, {}});
    auto read = read_xlsx(dir / "empty.xlsx");
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_EQ(read->doc.sections.size(), 1u);
    auto pdf = typeset_pdf(read->doc, TypesetOptions{});
    ASSERT_TRUE(pdf) << pdf.error();
}

}  // namespace
}  // namespace zk::office
