// Delimited text, cell typing and display, the writers' layouts and the
// guards against oversized workbooks.
#include <zip.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/sheet/internal.hpp"
#include "core/sheet/sheet.hpp"
#include "core/xml/zip_part.hpp"
#include "tests/sheet/sheet_test_util.hpp"
#include "tests/support/process.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace sheet_test;

// Each case gives a raw field, whether it stood in quotes, and the tag of the cell it must become.
// A quoted field never becomes a number in these cases, so "42" in quotes stays text. Unquoted
// text stays text as well when it has leading zeros (007), an explicit plus, a space at either
// end, or a value too large for a double (1e999). An empty field is an empty cell, quoted or not.
TEST(CellFromText, TypesFieldsByTheRules) {
    struct Case {
        const char* text;
        bool quoted;
        const char* want;
    };
    const Case cases[] = {
        {"42", false, "N:42"},     {"007", false, "T:007"},   {"-007", false, "T:-007"}, {"0", false, "N:0"},
        {"-0.5", false, "N:-0.5"}, {"0.5", false, "N:0.5"},   {"+5", false, "T:+5"},     {" 5", false, "T: 5"},
        {"5 ", false, "T:5 "},     {"1e3", false, "N:1000"},  {"1e999", false, "T:1e999"}, {"inf", false, "T:inf"},
        {"NaN", false, "T:NaN"},   {"42", true, "T:42"},      {"0e1", false, "T:0e1"},   {"", false, "E"},
        {"", true, "E"},           {"1.2.3", false, "T:1.2.3"}, {"--5", false, "T:--5"}, {"-", false, "T:-"},
        {".5", false, "N:0.5"},    {"1e", false, "T:1e"},
    };
    // tag() compares the kind and the displayed text, so 1e3 must arrive as N:1000 and .5 as
    // N:0.5; the spelling in the input is not kept for numbers.
    for (const auto& c : cases) EXPECT_EQ(tag(cell_from_text(c.text, c.quoted)), c.want) << c.text;
}

// A quote opens a quoted field only at the field's start: "ab"cd joins to abcd, while ab"cd keeps
// its quote as a plain character. Inside quotes a doubled quote stands for one, and delimiters and
// line ends are ordinary text. A quote that is never closed runs to the end of the input.
TEST(Delimited, ParsesQuotesLineEndsAndDelimiters) {
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        std::string text;
        Rows want;
    };
    // LF, CR and CRLF each end one row, and a line end at the very end opens no further row: "a\n"
    // is one row, "\n" is one row with one empty cell, and empty input has no rows at all. A
    // leading byte order mark is dropped, and the invalid byte FF becomes the replacement
    // character U+FFFD.
    const Case cases[] = {
        {"a,\"b\"\"c\"\n", {{"T:a", "T:b\"c"}}},
        {"\"ab\"cd,x", {{"T:abcd", "T:x"}}},
        {"ab\"cd,x", {{"T:ab\"cd", "T:x"}}},
        {"\"a,b\nc\",1", {{"T:a,b\nc", "N:1"}}},
        {"a\nb\rc\r\nd", {{"T:a"}, {"T:b"}, {"T:c"}, {"T:d"}}},
        {"a\n", {{"T:a"}}},
        {"", {}},
        {"\n", {{"E"}}},
        {"a,b,\n", {{"T:a", "T:b", "E"}}},
        {"a;b,c\n", {{"T:a;b", "T:c"}}},          // one semicolon, one comma: comma
        {"a\tb\tc;d\n", {{"T:a", "T:b", "T:c;d"}}},  // two tabs beat one semicolon
        {"a;b;c,d\n", {{"T:a", "T:b", "T:c,d"}}},
        {"\xEF\xBB\xBFx,1", {{"T:x", "N:1"}}},
        {"\"open,\nend", {{"T:open,\nend"}}},
        {"a\xFF" "b", {{"T:a\xEF\xBF\xBD" "b"}}},
        {"\"\"", {{"E"}}},
        {"x\n\n", {{"T:x"}, {"E"}}},
    };
    // With false as the last argument the delimiter is worked out from the text. The "s" is the
    // sheet's name, which tags() does not look at.
    for (const auto& c : cases) EXPECT_EQ(tags(parse_delimited(c.text, "s", false)), c.want) << c.text;
    // With true the tab is the delimiter whatever else the text holds, so the comma stays inside
    // the first cell.
    EXPECT_EQ(tags(parse_delimited("a,b\tc", "s", true)), (Rows{{"T:a,b", "T:c"}}));
}

// The sheet takes its name from the file name without the last extension, and the extension also
// decides how the text is split.
TEST(Delimited, ReadWorkbookNamesAndSniffsByExtension) {
    TempDir dir;
    // Two semicolons in a .txt file make the semicolon the delimiter, which gives three cells.
    auto txt = read_workbook(dir.write("notes.txt", "a;b;c\n"));
    ASSERT_TRUE(txt);
    ASSERT_EQ(txt->size(), 1u);
    EXPECT_EQ((*txt)[0].name, "notes");
    EXPECT_EQ((*txt)[0].rows[0].size(), 3u);
    // The extension is matched without regard to case. The text has semicolons and a comma but no
    // tab, so as TSV it must stay a single cell; working out the delimiter would have split it.
    auto tsv = read_workbook(dir.write("t.v1.TSV", "a,b;c;d\n"));
    ASSERT_TRUE(tsv);
    EXPECT_EQ((*tsv)[0].name, "t.v1");
    EXPECT_EQ(tags((*tsv)[0]), (std::vector<std::vector<std::string>>{{"T:a,b;c;d"}}));
    // A missing file reports the system's own error text, not a complaint about the format.
    auto missing = read_workbook(dir.path() / "missing.csv");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    // Unknown content under an unknown extension is refused; it is not read as delimited text as a
    // last resort.
    auto garbage = read_workbook(dir.write("junk.bin", "not a workbook at all"));
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error(), "Cannot detect file format");
}

TEST(Display, FormatsNumbersAndDates) {
    EXPECT_EQ(format_number(3), "3");
    // Negative zero is displayed without its sign, whereas shortest_decimal keeps it. The ODS
    // writer test relies on both: the value attribute holds -0 and the visible paragraph 0.
    EXPECT_EQ(format_number(-0.0), "0");
    // The digits are the fewest that read back to the same double, which is why 0.1 stays 0.1 and
    // a third stops after sixteen threes.
    EXPECT_EQ(format_number(1.0 / 3), "0.3333333333333333");
    EXPECT_EQ(format_number(1e15), "1000000000000000");
    // Large and small magnitudes are written out in full and never switch to an exponent here:
    // 1e21 is a one and 21 zeros, and 1e-7 is 0.0000001.
    EXPECT_EQ(format_number(1e21), "1" + std::string(21, '0'));
    EXPECT_EQ(format_number(1e-7), "0.0000001");
    EXPECT_EQ(format_number(0.1), "0.1");
    EXPECT_EQ(format_number(-12.5), "-12.5");
    EXPECT_EQ(shortest_decimal(-0.0), "-0");

    // Day 0 is 1899-12-30, and later serials count real calendar days from there.
    EXPECT_EQ(format_serial_date(0, false, ' '), "1899-12-30");
    EXPECT_EQ(format_serial_date(1, false, ' '), "1899-12-31");
    // Excel itself shows serial 60 as 29 February 1900, a day that never existed. Counting real
    // days gives 28 February for 60 and 1 March for 61, so from 61 on the dates agree with Excel.
    EXPECT_EQ(format_serial_date(60, false, ' '), "1900-02-28");
    EXPECT_EQ(format_serial_date(61, false, ' '), "1900-03-01");
    EXPECT_EQ(format_serial_date(25569, false, ' '), "1970-01-01");
    EXPECT_EQ(format_serial_date(45292, false, ' '), "2024-01-01");
    // The fraction is the part of the day gone by, so .5 is noon. The last argument is the
    // character between date and time: a space for display, T for ISO output.
    EXPECT_EQ(format_serial_date(45292.5, true, ' '), "2024-01-01 12:00:00");
    EXPECT_EQ(format_serial_date(45292.5, true, 'T'), "2024-01-01T12:00:00");
    // 0.9999999 of a day is 86399.99 seconds, which rounds to 86400. The result is shown as
    // 24:00:00 on the same day and does not carry into the next date.
    EXPECT_EQ(format_serial_date(0.9999999, true, ' '), "1899-12-30 24:00:00");
    // A negative serial is split by rounding down: -0.5 is day -1 plus half a day, hence noon on
    // 29 December and not a negative time.
    EXPECT_EQ(format_serial_date(-0.5, true, ' '), "1899-12-29 12:00:00");
    EXPECT_EQ(cell_display_text(Cell::boolean(true)), "TRUE");
    EXPECT_EQ(cell_display_text(Cell::date(45292.25, true)), "2024-01-01 06:00:00");
}

TEST(WriteDelimited, QuotesWhatNeedsItAndDropsTrailingEmpties) {
    // The first row holds one text for each character that may force quotes: comma, quote, LF, CR
    // and tab. The next three rows cover empty cells at the end, no cells, and a single empty
    // cell.
    const std::vector<SheetRow> rows = {
        {Cell::text("a,b"), Cell::text("say \"hi\""), Cell::text("l\nf"), Cell::text("c\rr"), Cell::text("t\tb")},
        {Cell::text("a"), Cell::empty(), Cell::text("b"), Cell::empty(), Cell::empty()},
        {},
        {Cell::empty()},
        {Cell::number(3), Cell::number(0.1), Cell::boolean(true), Cell::boolean(false), Cell::date(45292.5, true)},
    };
    // Only the delimiter in use forces quotes, so the tab stays bare here. Empty cells are dropped
    // at the end of a row but kept between values: a, empty, b, empty, empty becomes "a,,b". A row
    // with nothing left still writes its CRLF, so the rows below keep their position.
    EXPECT_EQ(write_delimited(rows, ','),
              "\"a,b\",\"say \"\"hi\"\"\",\"l\nf\",\"c\rr\",t\tb\r\n"
              "a,,b\r\n\r\n\r\n"
              "3,0.1,TRUE,FALSE,2024-01-01 12:00:00\r\n");
    // With a tab as delimiter the roles swap: the comma goes out bare and the text with the tab is
    // quoted.
    EXPECT_EQ(write_delimited({rows[0]}, '\t'), "a,b\t\"say \"\"hi\"\"\"\t\"l\nf\"\t\"c\rr\"\t\"t\tb\"\r\n");
    EXPECT_EQ(write_delimited({}, ','), "");
}

// The ampersand has to be replaced first. Done after the others, it would hit the ampersands they
// had just put in, and "<" would end up as "&amp;lt;".
TEST(EscapeXml, FollowsTheFixedOrder) {
    EXPECT_EQ(escape_xml("a<b&c"), "a&lt;b&amp;c");
    // The apostrophe is left as it is, so the result fits text and attributes in double quotes,
    // but not attributes in single quotes.
    EXPECT_EQ(escape_xml("\"'>"), "&quot;'&gt;");
    // Input counts as plain text, so something that already looks like an entity is escaped once
    // more and reads back as it was typed.
    EXPECT_EQ(escape_xml("&amp;"), "&amp;amp;");
}

// Builds sheets that have a name and no rows, which is all xlsx_sheet_names needs in these tests.
std::vector<Sheet> named(std::vector<std::string> names) {
    std::vector<Sheet> out;
    for (auto& n : names) out.push_back(Sheet{std::move(n), {}});
    return out;
}

// Names must fit 31 UTF-16 units and differ from each other without regard to case. Cleaning comes
// first, then cutting, then numbering, and a number must fit within the 31 units too.
TEST(XlsxNames, CleansCutsAndNumbers) {
    const std::string forty(40, 'x');
    const std::string thirty_one(31, 'n');
    // 30 letters and one character outside the BMP: two UTF-16 units, so it no longer fits.
    const std::string astral = std::string(30, 'a') + "\xF0\x9F\x98\x80";
    // Forbidden characters become underscores one for one, so the seven in "[]:*?/\" give seven.
    // Outer apostrophes are stripped, and a name with nothing left becomes "Sheet". The second
    // name of 31 n loses four letters to make room for " (2)". The emoji would bring its name to
    // 32 units and is dropped whole, since half a surrogate pair is not valid text. An apostrophe
    // inside a name stays.
    EXPECT_EQ(xlsx_sheet_names(named({"Q1/Q2", "'quoted'", forty, "''", "[]:*?/\\", "Data", "DATA", thirty_one,
                                      thirty_one, astral, "x'" + std::string(29, 'y') + "'z"})),
              (std::vector<std::string>{"Q1_Q2", "quoted", std::string(31, 'x'), "Sheet", "_______", "Data", "DATA (2)",
                                        thirty_one, std::string(27, 'n') + " (2)", std::string(30, 'a'),
                                        "x'" + std::string(29, 'y')}));
    // Names that differ only in case share one count, yet each keeps its own spelling: a, A (2), a
    // (3).
    EXPECT_EQ(xlsx_sheet_names(named({"a", "A", "a"})), (std::vector<std::string>{"a", "A (2)", "a (3)"}));
    // A number already taken by a given name is skipped. "b (2)" comes first in the list, so the
    // second b has to go straight to 3.
    EXPECT_EQ(xlsx_sheet_names(named({"b (2)", "b", "B", "b"})),
              (std::vector<std::string>{"b (2)", "b", "B (3)", "b (4)"}));
}

// Thousands of tables with one name: each name is found once, not by a
// scan of every number already given against every name already taken.
TEST(XlsxNames, ManyEqualNames) {
    std::vector<std::string> given(20000, "Data");
    // Every odd index gets the upper-case spelling, so all 20000 names fall into one group and the
    // last, at index 19999, is DATA (20000).
    for (std::size_t i = 1; i < given.size(); i += 2) given[i] = "DATA";
    const auto names = xlsx_sheet_names(named(given));
    ASSERT_EQ(names.size(), given.size());
    EXPECT_EQ(names[0], "Data");
    EXPECT_EQ(names[1], "DATA (2)");
    EXPECT_EQ(names[2], "Data (3)");
    EXPECT_EQ(names.back(), "DATA (20000)");
    // Here the numbering also has to shorten the name: " (3000)" takes seven of the 31 units and
    // leaves 24 for the letters. The room left shrinks as the number gains digits.
    EXPECT_EQ(xlsx_sheet_names(named(std::vector<std::string>(3000, std::string(31, 'x')))).back(),
              std::string(24, 'x') + " (3000)");
}

// An ODS of 4,000 tables of one name becomes an XLSX of 4,000 sheets; a
// set cancel flag stops the conversion with nothing written.
TEST(SheetConversion, ManyTablesOfOneNameAndCancel) {
    TempDir dir;
    // One numeric cell per table keeps the data tiny, so the work lies in the number of sheets and
    // their names.
    std::vector<Sheet> tables(4000, Sheet{"T", {{Cell::number(1)}}});
    const fs::path ods = dir.path() / "tables.ods", xlsx = dir.path() / "tables.xlsx";
    ASSERT_TRUE(write_sheets(tables, ods, SheetFormat::Ods));
    // The ODS carries the same name 4000 times; only the XLSX side needs distinct names, so the
    // numbering up to T (4000) shows in the file read back.
    ASSERT_TRUE(convert_sheet(ods, xlsx, SheetFormat::Xlsx));
    auto back = read_workbook(xlsx);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->size(), 4000u);
    EXPECT_EQ(back->back().name, "T (4000)");

    // The flag is set before the call, so the conversion has to stop at a check of its own and
    // must not have created the target by then.
    std::atomic<bool> cancel{true};
    const fs::path stopped = dir.path() / "stopped.xlsx";
    auto r = convert_sheet(ods, stopped, SheetFormat::Xlsx, &cancel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cancelled");
    EXPECT_FALSE(fs::exists(stopped));
    // The writer itself looks at the flag as well.
    auto w = write_sheets(tables, stopped, SheetFormat::Xlsx, &cancel);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), "cancelled");
    EXPECT_FALSE(fs::exists(stopped));
}

TEST(OdsWriter, ContentFollowsTheLayout) {
    // The first sheet mixes the cases where value and visible text differ: negative zero, line
    // breaks inside and at the end of a text, an empty row, both date forms and markup characters.
    // The second has no rows.
    std::vector<Sheet> sheets = {
        {"R&D <1>", {{Cell::number(-0.0), Cell::empty(), Cell::text("a\nb"), Cell::text("end\n")},
                     {},
                     {Cell::boolean(false), Cell::date(45292, false), Cell::date(45292.5, true), Cell::text("x<&>\"'")}}},
        {"empty", {}},
    };
    const std::string xml = ods_content_xml(sheets);
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
                                "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                                "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "));
    EXPECT_NE(xml.find("office:version=\"1.2\"><office:automatic-styles>"), std::string::npos);
    // The value attribute holds the exact value and the paragraph what a user sees: -0 against 0,
    // and T against a space in the date with time. Each line of a text becomes its own paragraph,
    // so "end\n" gives a second, empty one. The empty row is still written, or the rows after it
    // would move up. Styles ce1, ce2 and ce3 go to booleans, dates and dates with time.
    const std::string body =
        "<table:table table:name=\"R&amp;D &lt;1&gt;\"><table:table-row>"
        "<table:table-cell office:value-type=\"float\" office:value=\"-0\"><text:p>0</text:p></table:table-cell>"
        "<table:table-cell/>"
        "<table:table-cell office:value-type=\"string\"><text:p>a</text:p><text:p>b</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>end</text:p><text:p></text:p></table:table-cell>"
        "</table:table-row><table:table-row></table:table-row><table:table-row>"
        "<table:table-cell table:style-name=\"ce1\" office:value-type=\"boolean\" office:boolean-value=\"false\"><text:p>FALSE</text:p></table:table-cell>"
        "<table:table-cell table:style-name=\"ce2\" office:value-type=\"date\" office:date-value=\"2024-01-01\"><text:p>2024-01-01</text:p></table:table-cell>"
        "<table:table-cell table:style-name=\"ce3\" office:value-type=\"date\" office:date-value=\"2024-01-01T12:00:00\"><text:p>2024-01-01 12:00:00</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>x&lt;&amp;&gt;&quot;'</text:p></table:table-cell>"
        "</table:table-row></table:table><table:table table:name=\"empty\"></table:table>"
        "</office:spreadsheet></office:body></office:document-content>";
    EXPECT_NE(xml.find(body), std::string::npos) << xml;
}

TEST(OdsWriter, KeepsSpacesAndTabsAReaderWouldCollapse) {
    // An OpenDocument reader collapses runs of white space and drops it at the edges of a
    // paragraph. The leading and the trailing space and the double space therefore become text:s
    // elements and the tab a text:tab, while the single space between c and d can stay a plain
    // character.
    const std::string xml = ods_content_xml({{"s", {{Cell::text(" a  b\tc d ")}}}});
    EXPECT_NE(xml.find("<text:p><text:s/>a<text:s text:c=\"2\"/>b<text:tab/>c d<text:s/></text:p>"), std::string::npos) << xml;
}

TEST(OdsWriter, PackageHasThreeEntriesMimetypeStoredFirst) {
    auto bytes = ods_package({{"s", {{Cell::number(1)}}}});
    ASSERT_TRUE(bytes) << bytes.error();
    // A ZIP local header is 30 bytes long and the entry's name follows it, so finding the name at
    // offset 30 proves that mimetype comes first. OpenDocument wants it there, uncompressed, so
    // that the type can be told from the leading bytes.
    EXPECT_EQ(bytes->substr(30, 8), "mimetype");
    auto pkg = ZipPackage::open_bytes(*bytes);
    ASSERT_TRUE(pkg);
    EXPECT_EQ(pkg->names(), (std::vector<std::string>{"mimetype", "META-INF/manifest.xml", "content.xml"}));
    EXPECT_EQ(*pkg->read("mimetype"), "application/vnd.oasis.opendocument.spreadsheet");
    // The manifest is fixed text, so its length is pinned; a wanted change to it has to update
    // this number.
    EXPECT_EQ(pkg->read("META-INF/manifest.xml")->size(), 369u);

    zip_error_t err;
    // The package is opened again with libzip to see what ZipPackage is not asked for here:
    // compression method and time stamp. The 0 leaves the buffer with the caller, so bytes must
    // outlive the archive handle.
    zip_source_t* src = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &err);
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
    ASSERT_NE(z, nullptr);
    for (zip_uint64_t i = 0; i < 3; ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(z, i, 0, &st), 0);
        // Only entry 0, the mimetype, is stored; the other two are deflated.
        EXPECT_EQ(st.comp_method, i == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << i;
        // ZIP time stamps carry no time zone and libzip converts them as local time, so localtime
        // gives the stored date back in any zone. 1 January 1980 is the earliest date the format
        // can hold, and a fixed stamp keeps the output free of the current time.
        const std::tm* tm = std::localtime(&st.mtime);
        EXPECT_EQ(tm->tm_year + 1900, 1980);
        EXPECT_EQ(tm->tm_yday, 0);
    }
    // Closes the archive without writing and releases the source along with it.
    zip_discard(z);
}

TEST(ConvertSheet, CsvTakesTheFirstSheetAndFailuresLeaveNothing) {
    TempDir dir;
    const auto in = dir.write("in.csv", "a,1\r\n\"q,\"\"\",TRUE\r\n");
    ASSERT_TRUE(convert_sheet(in, dir.path() / "out.tsv", SheetFormat::Tsv));
    std::ifstream f(dir.path() / "out.tsv", std::ios::binary);
    // In the TSV the comma no longer calls for quotes, but the quote inside the field does, so the
    // field stays quoted and its quote doubled.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "a\t1\r\n\"q,\"\"\"\tTRUE\r\n");

    // An XLSX cell beyond the grid fails with the writer's text; nothing is left behind.
    std::vector<Sheet> wide = {{"w", {SheetRow(16385, Cell::empty())}}};
    // The value sits at zero-based column 16384, the first one past XFD.
    wide[0].rows[0].back() = Cell::number(1);
    auto r = write_sheets(wide, dir.path() / "w.xlsx", SheetFormat::Xlsx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).");
    // Every cell is empty here, yet the row is refused for its width alone, with a different
    // message from the one for a value outside the grid.
    std::vector<Sheet> too_wide = {{"w", {SheetRow(65537, Cell::empty())}}};
    EXPECT_EQ(write_sheets(too_wide, dir.path() / "w.xlsx", SheetFormat::Xlsx).error(), "too many columns for XLSX");
    // One character more than a cell may hold; the text is refused, not cut.
    std::vector<Sheet> long_text = {{"w", {{Cell::text(std::string(32768, 'x'))}}}};
    EXPECT_EQ(write_sheets(long_text, dir.path() / "w.xlsx", SheetFormat::Xlsx).error(),
              "String exceeds Excel's limit of 32,767 characters.");
    // Only in.csv and out.tsv may be left. This also catches a temporary file forgotten under
    // another name, which a check for w.xlsx alone would miss.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);

    // The input is missing, so the conversion must fail without creating the output file.
    auto bad = convert_sheet(dir.path() / "none.csv", dir.path() / "x.ods", SheetFormat::Ods);
    ASSERT_FALSE(bad);
    EXPECT_FALSE(fs::exists(dir.path() / "x.ods"));
}

// A workbook written by openpyxl holds formulas without results: the
// converters take the evaluator's results and name the cells left empty.
TEST(ConvertSheet, FormulasWithoutResultsAreEvaluated) {
    TempDir dir;
    const fs::path book = dir.path() / "sums.xlsx";
    // Sums holds 1+2=3, then the sum of 1, 2, 3 and 4, which is 10, then A! and a function nobody
    // knows. The formula on Other reads Sums!C2, so it can only be right if results pass between
    // sheets: 10*2=20.
    const auto made = test::run({"/usr/bin/python3", "-c",
                                 "import sys, openpyxl\n"
                                 "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Sums'\n"
                                 "ws.append([1, 2, '=A1+B1'])\n"
                                 "ws.append([3, 4, '=SUM(A1:B2)'])\n"
                                 "ws.append(['a', '=UPPER(A3)&\"!\"', '=NOSUCHFUNCTION(A1)'])\n"
                                 "ws2 = wb.create_sheet('Other'); ws2['A1'] = '=Sums!C2*2'\n"
                                 "wb.save(sys.argv[1])\n",
                                 book.string()});
    // Any failure of the script skips the test, so a machine without the Python module does not
    // report an error.
    if (made.code != 0) GTEST_SKIP() << "python3-openpyxl is not installed: " << made.err;
    auto notes = convert_sheet(book, dir.path() / "out.csv", SheetFormat::Csv);
    ASSERT_TRUE(notes) << notes.error();
    // Only the unknown function is left without a result, and the note names the sheet and the
    // count.
    EXPECT_EQ(*notes, std::vector<std::string>{"[Sums] 1 cell was saved without its result and is left empty"});
    std::ifstream csv(dir.path() / "out.csv", std::ios::binary);
    // The unresolved cell is the last of its row, so as an empty cell it vanishes from the CSV and
    // leaves "a,A!".
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(csv), {}), "1,2,3\r\n3,4,10\r\na,A!\r\n");

    // Through ODS and back, on every sheet.
    ASSERT_TRUE(convert_sheet(book, dir.path() / "out.ods", SheetFormat::Ods));
    auto back = read_workbook(dir.path() / "out.ods");
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->size(), 2u);
    // Compared as cells and not as text, so the results must have gone through the ODS as numbers.
    EXPECT_EQ((*back)[0].rows[1][2], Cell::number(10));
    EXPECT_EQ((*back)[1].rows[0][0], Cell::number(20));
}

// Our XLSX and ODS read back to the same cells, positions and names.
TEST(ConvertSheet, OwnXlsxAndOdsReadBack) {
    TempDir dir;
    // The first sheet starts with an empty row and two empty columns, so its first value is at C2;
    // a reader that packed cells together would put it at A1.
    std::vector<Sheet> sheets = {
        {"First", {{}, {Cell::empty(), Cell::empty(), Cell::number(1.5), Cell::text("x y")},
                   {Cell::empty(), Cell::empty(), Cell::boolean(true), Cell::date(45292, false)}}},
        {"Second", {{Cell::date(45292.5, true), Cell::text("l1\nl2")}}},
    };
    ASSERT_TRUE(write_sheets(sheets, dir.path() / "o.xlsx", SheetFormat::Xlsx));
    ASSERT_TRUE(write_sheets(sheets, dir.path() / "o.ods", SheetFormat::Ods));
    auto x = read_workbook(dir.path() / "o.xlsx");
    ASSERT_TRUE(x) << x.error();
    ASSERT_EQ(x->size(), 2u);
    EXPECT_EQ((*x)[0].name, "First");
    // In XLSX a date is a number with a date format, so a D tag here means that the writer's style
    // and the reader's format lookup agree.
    EXPECT_EQ(tags((*x)[0]), (std::vector<std::vector<std::string>>{
                                 {}, {"E", "E", "N:1.5", "T:x y"}, {"E", "E", "B:TRUE", "D:2024-01-01"}}));
    EXPECT_EQ(tags((*x)[1]), (std::vector<std::vector<std::string>>{{"D:2024-01-01 12:00:00", "T:l1\nl2"}}));
    auto o = read_workbook(dir.path() / "o.ods");
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ((*o)[1].name, "Second");
    // OpenDocument dates arrive as ISO text.
    EXPECT_EQ(tags((*o)[0]), (std::vector<std::vector<std::string>>{
                                 {}, {"E", "E", "N:1.5", "T:x y"}, {"E", "E", "B:TRUE", "T:2024-01-01"}}));
    // The text is the ISO value with its T, not the displayed paragraph with a space; the line
    // break returns from two paragraphs.
    EXPECT_EQ(tags((*o)[1]), (std::vector<std::vector<std::string>>{{"T:2024-01-01T12:00:00", "T:l1\nl2"}}));
}

// Wraps hand-written table markup in a minimal package with no manifest, so these tests also rely
// on the reader getting by without one. It allows repeat counts that would be too large to build
// as cells.
std::string ods_with_content(const std::string& table_xml) {
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>" +
        table_xml + "</office:spreadsheet></office:body></office:document-content>";
    return *sheet_detail::zip_in_memory({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", true},
                                         {"content.xml", content, false}});
}

TEST(Limits, OdsRepeatsOfEmptyCellsAreNotExpanded) {
    TempDir dir;
    // The usual tail of an office suite's sheet: blank cells and rows repeated to the grid's edge.
    const auto ok = dir.write("tail.ods", ods_with_content(
        "<table:table table:name=\"T\">"
        "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
        "<table:table-cell table:number-columns-repeated=\"16383\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048575\"><table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell office:value-type=\"string\" table:number-columns-repeated=\"2\"><text:p>r</text:p>"
        "<office:annotation><text:p>comment</text:p></office:annotation></table:table-cell></table:table-row>"
        "</table:table>"));
    auto sheets = read_workbook(ok);
    ASSERT_TRUE(sheets) << sheets.error();
    const Sheet& s = (*sheets)[0];
    // One row, 1048575 blank ones and three repeated ones make 1048579. The blank rows have to be
    // counted, or the last three would move up.
    ASSERT_EQ(s.rows.size(), 1048579u);
    // The 16383 blanks after the value are not expanded. Rows are two cells wide, the width the
    // repeated r needs, and row 5 with its 16384 blanks is no wider.
    EXPECT_EQ(s.rows[0].size(), 2u);
    // The last row's second cell is the repeated copy. The annotation's own paragraph must not
    // leak into the text, which would then hold the comment too.
    EXPECT_EQ(tag(s.rows[1048578][1]), "T:r");
    EXPECT_EQ(s.rows[5], (SheetRow{Cell::empty(), Cell::empty()}));

    // A value repeated to billions of cells stops with a clear error.
    const auto huge = dir.write("huge.ods", ods_with_content(
        "<table:table table:name=\"T\"><table:table-row table:number-rows-repeated=\"1000000\">"
        "<table:table-cell office:value-type=\"float\" office:value=\"1\" table:number-columns-repeated=\"16384\"/>"
        "</table:table-row></table:table>"));
    // 1000000 rows of 16384 values are over 16 billion cells, so the reader has to multiply the
    // repeats and refuse before it allocates.
    auto refused = read_workbook(huge);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), sheet_detail::too_many_cells_message());

    // Few cells, but each a copy of a long text: terabytes if expanded.
    const auto wide_text = dir.write("text.ods", ods_with_content(
        "<table:table table:name=\"T\"><table:table-row table:number-rows-repeated=\"100\">"
        "<table:table-cell office:value-type=\"string\" table:number-columns-repeated=\"16384\"><text:p>" +
        std::string(100000, 'x') + "</text:p></table:table-cell></table:table-row></table:table>"));
    // 100 rows of 16384 cells are 1638400 cells, fewer than the tail sheet above holds. With
    // 100000 characters in each they come to some 164 billion, so the length of the text has to
    // count toward the limit, not just the number of cells.
    auto refused_text = read_workbook(wide_text);
    ASSERT_FALSE(refused_text);
    EXPECT_EQ(refused_text.error(), sheet_detail::too_many_cells_message());
}

TEST(Limits, SparseXlsxCornersAreRefused) {
    TempDir dir;
    const std::string types =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    const std::string wb_rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    const std::string wb =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // Everything but the cells is the same for both workbooks below, so the lambda takes only the
    // rows and builds the package around them.
    auto make = [&](const std::string& cells) {
        const std::string ws = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
                               cells + "</sheetData></worksheet>";
        return *sheet_detail::zip_in_memory({{"[Content_Types].xml", types, false},
                                             {"_rels/.rels", rels, false},
                                             {"xl/workbook.xml", wb, false},
                                             {"xl/_rels/workbook.xml.rels", wb_rels, false},
                                             {"xl/worksheets/sheet1.xml", ws, false}});
    };
    // Two values in opposite corners span 16384 x 1048576 cells, over 17 billion. The file is
    // tiny, so the limit must look at the area the cells span and not at the file's size or the
    // number of values.
    auto corners = read_workbook(dir.write("c.xlsx", make("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                                          "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>")));
    ASSERT_FALSE(corners);
    EXPECT_EQ(corners.error(), sheet_detail::too_many_cells_message());

    auto inline_and_errors = read_workbook(dir.write("i.xlsx", make(
        "<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><r><t>a_x000D_</t></r><r><t>b</t></r><rPh><t>skip</t></rPh></is></c>"
        "<c t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c t=\"b\"><v>1</v></c><c t=\"d\"><v>2024-01-01</v></c></row>")));
    ASSERT_TRUE(inline_and_errors) << inline_and_errors.error();
    // C3 puts two empty rows and two empty cells in front. The text runs are joined, _x000D_ is
    // decoded to a carriage return and the phonetic text is left out. The cells after it give no
    // reference, so each follows its neighbour. The error becomes the text #Div0, and an ISO date
    // stays text.
    EXPECT_EQ(tags((*inline_and_errors)[0]),
              (std::vector<std::vector<std::string>>{{}, {}, {"E", "E", "T:a\rb", "T:#Div0", "B:TRUE", "T:2024-01-01"}}));
}

// A format code is judged by its letters, but only by those that act as date or time fields;
// letters in quotes, in colours or in an exponent must not count.
TEST(FormatKinds, DatesAndDurationsFromFormatCodes) {
    using sheet_detail::FormatKind;
    using sheet_detail::format_code_kind;
    EXPECT_EQ(format_code_kind("General"), FormatKind::Plain);
    EXPECT_EQ(format_code_kind("0.00E+00"), FormatKind::Plain);
    // The d and y of the quoted word are literal text; taken as day and year they would turn a
    // plain count into a date.
    EXPECT_EQ(format_code_kind("#,##0 \"days\""), FormatKind::Plain);
    // The d of the colour name must not count as a day either.
    EXPECT_EQ(format_code_kind("[Red]0.0"), FormatKind::Plain);
    EXPECT_EQ(format_code_kind("YYYY-MM-DD"), FormatKind::Date);
    // The bracket here holds a currency or locale tag, so it is skipped and the rest decides.
    EXPECT_EQ(format_code_kind("[$-409]mmm d"), FormatKind::Date);
    // Hours in brackets mean elapsed time that may pass 24, so the value is not a point on the
    // calendar.
    EXPECT_EQ(format_code_kind("[HH]:MM:SS"), FormatKind::Duration);
    // Built-in formats are known by number alone and need no code in the file: 14 is a short date,
    // 46 elapsed hours, 2 a number with two decimals.
    EXPECT_EQ(sheet_detail::builtin_format_kind(14), FormatKind::Date);
    EXPECT_EQ(sheet_detail::builtin_format_kind(46), FormatKind::Duration);
    EXPECT_EQ(sheet_detail::builtin_format_kind(2), FormatKind::Plain);
}

}  // namespace
}  // namespace zk
