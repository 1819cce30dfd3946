// Excel binary workbooks: a small BIFF12 writer makes the fixtures, since no
// tool at hand writes the format.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/sheet/internal.hpp"
#include "core/sheet/sheet.hpp"
#include "tests/sheet/sheet_test_util.hpp"
#include "tests/support/package_mutation.hpp"

namespace zk {
namespace {

using namespace sheet_test;

// Record types of the fixture.
enum : std::uint32_t {
    // Types above 127 need two bytes in the stream: 129 is written as 81 01.
    ROW_HDR = 0, CELL_BLANK = 1, CELL_RK = 2, CELL_ERROR = 3, CELL_BOOL = 4, CELL_REAL = 5, CELL_ST = 6,
    CELL_ISST = 7, FMLA_STRING = 8, FMLA_NUM = 9, SST_ITEM = 19, CELL_RSTRING = 62, FMT = 44, XF = 47, BEGIN_SHEET = 129,
    END_SHEET = 130, BEGIN_BOOK = 131, BEGIN_BUNDLE_SHS = 143, END_BUNDLE_SHS = 144, BEGIN_SHEET_DATA = 145,
    END_SHEET_DATA = 146, BUNDLE_SH = 156, BEGIN_SST = 159, BEGIN_FMTS = 615, BEGIN_CELL_XFS = 617,
    END_CELL_XFS = 618, BEGIN_CELL_STYLE_XFS = 626, END_CELL_STYLE_XFS = 627,
};

// The length counts UTF-16 units, not characters or bytes, so an emoji adds two.
std::string wide(std::u16string_view s) {
    std::string out = u32(static_cast<std::uint32_t>(s.size()));
    for (char16_t c : s) out += u16(c);
    return out;
}
// Seven bits a byte, low bits first, with the top bit set while more follow: 300 becomes AC 02.
// The loop runs at least once, so 0 still gives one byte.
std::string varint(std::uint32_t v) {
    std::string out;
    do {
        const auto low = static_cast<char>(v & 0x7F);
        v >>= 7;
        out += static_cast<char>(low | (v ? 0x80 : 0));
    } while (v);
    return out;
}
// A record is its type, the size of its body and the body. The size is taken from the body, so
// damaged sizes have to be made by hand.
std::string rec(std::uint32_t type, const std::string& body = {}) { return varint(type) + varint(body.size()) + body; }

std::string row_hdr(std::uint32_t row) { return rec(ROW_HDR, u32(row) + u32(0) + u16(0x12C) + std::string(3, '\0')); }
// Each cell starts with its zero-based column and its index into the cell XFs. The row is not
// repeated; it comes from the row header before it.
std::string cell(std::uint32_t type, std::uint32_t col, std::uint32_t xf, const std::string& value) {
    return rec(type, u32(col) + u32(xf) + value);
}
// An RK number keeps two flag bits at the bottom: bit 1 marks an integer and bit 0 a division by
// 100. 42 becomes 42*4+2=170.
std::string rk_int(std::int32_t v) { return u32(static_cast<std::uint32_t>(v << 2) | 0x02); }

// The cells of a worksheet part, wrapped in its sheet and sheet-data records.
std::string worksheet(const std::string& data) {
    return rec(BEGIN_SHEET) + rec(BEGIN_SHEET_DATA) + data + rec(END_SHEET_DATA) + rec(END_SHEET);
}

const std::u16string LONG_TEXT(300, u'x');  // a record longer than 127 bytes takes a two-byte size

// Puts each supported cell record at least once into rows 2 to 4, from column 2 on, so that
// offsets are tested too. The RK value (150<<2)|3 has both flags set and reads as 150/100=1.5. XF
// 1 turns a number into a date; XF 2 is a duration format.
std::string first_sheet() {
    // These bytes follow the stored result of a formula cell. The reader should take the result
    // and pass over them; the 3 is the length of the token bytes after it.
    const std::string formula_tokens = u16(0) + u32(3) + std::string("\x1E\x07\x00", 3) + u32(0);
    return worksheet(row_hdr(2) + cell(CELL_ISST, 2, 0, u32(0)) + cell(CELL_ST, 3, 0, wide(u"inl\u00E9ne \U0001F600")) +
                     cell(CELL_RK, 4, 0, rk_int(42)) + cell(CELL_REAL, 5, 0, f64(2.5)) + cell(CELL_BLANK, 6, 0, "") +
                     row_hdr(3) + cell(CELL_BOOL, 2, 0, "\x01") + cell(CELL_ERROR, 3, 0, std::string(1, '\x07')) +
                     cell(FMLA_NUM, 4, 0, f64(7) + formula_tokens) + cell(CELL_REAL, 5, 1, f64(45292.5)) +
                     cell(CELL_RK, 6, 2, u32((150u << 2) | 0x03)) + row_hdr(4) +
                     cell(FMLA_STRING, 3, 0, wide(u"fs") + formula_tokens) + cell(CELL_RK, 4, 1, rk_int(45292)) +
                     cell(CELL_RSTRING, 5, 0, "\x01" + wide(u"rich") + u32(1) + u16(0) + u16(1)));
}

// The defaults form a sound workbook, so a test replaces only the sheet it wants to damage.
struct Parts {
    std::string sheet1 = first_sheet();
    std::string sheet2 = worksheet(row_hdr(0) + cell(CELL_ISST, 0, 0, u32(0)) + cell(CELL_ST, 1, 0, wide(LONG_TEXT)));
};

// Sheet order and names come from these records, and the relationship ids are deliberately out of
// order: Data is rId3 and Zweite rId1. A reader that went by id or part name would mix them up.
std::string workbook_bin() {
    auto bundle = [](std::uint32_t tab, std::u16string_view rid, std::u16string_view name) {
        return rec(BUNDLE_SH, u32(0) + u32(tab) + wide(rid) + wide(name));
    };
    return rec(BEGIN_BOOK) + rec(BEGIN_BUNDLE_SHS) + bundle(1, u"rId3", u"Data") + bundle(2, u"rId1", u"Zweite") +
           bundle(3, u"rId4", u"Chart") + rec(END_BUNDLE_SHS);
}

std::string styles_bin() {
    // The first field is the parent style and the second the number format. The cell XFs 0, 1 and
    // 2 thus mean general, date and [h]:mm.
    auto xf = [](std::uint32_t parent, std::uint32_t fmt) {
        return rec(XF, u16(parent) + u16(fmt) + std::string(12, '\0'));
    };
    // The style XF with a date format must not shift the cell XFs.
    return rec(BEGIN_FMTS, u32(1)) + rec(FMT, u16(164) + wide(u"[h]:mm")) + rec(BEGIN_CELL_STYLE_XFS, u32(1)) +
           xf(0xFFFF, 14) + rec(END_CELL_STYLE_XFS) + rec(BEGIN_CELL_XFS, u32(3)) + xf(0, 0) + xf(0, 14) + xf(0, 164) +
           rec(END_CELL_XFS);
}

std::string xlsb_package(const Parts& p) {
    const std::string types =
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="bin" ContentType="application/vnd.ms-excel.sheet.binary.macroEnabled.main"/></Types>)";
    const std::string root_rels =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.bin"/></Relationships>)";
    const std::string R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The ids cross over: rId1 leads to sheet2.bin and rId3 to sheet1.bin. rId4 is a chart sheet
    // whose part is not in the package, so it must be passed over and not opened.
    const std::string book_rels =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type=")" + R + R"(worksheet" Target="worksheets/sheet2.bin"/>)"
        R"(<Relationship Id="rId3" Type=")" + R + R"(worksheet" Target="worksheets/sheet1.bin"/>)"
        R"(<Relationship Id="rId4" Type=")" + R + R"(chartsheet" Target="chartsheets/sheet1.bin"/>)"
        R"(<Relationship Id="rId5" Type=")" + R + R"(sharedStrings" Target="sharedStrings.bin"/>)"
        R"(<Relationship Id="rId6" Type=")" + R + R"(styles" Target="styles.bin"/></Relationships>)";
    const std::string sst = rec(BEGIN_SST, u32(3) + u32(1)) + rec(SST_ITEM, std::string(1, '\0') + wide(u"shared"));
    const std::string book = workbook_bin(), styles = styles_bin();
    return *sheet_detail::zip_in_memory({{"[Content_Types].xml", types, false},
                                         {"_rels/.rels", root_rels, false},
                                         {"xl/workbook.bin", book, false},
                                         {"xl/_rels/workbook.bin.rels", book_rels, false},
                                         {"xl/worksheets/sheet1.bin", p.sheet1, false},
                                         {"xl/worksheets/sheet2.bin", p.sheet2, false},
                                         {"xl/sharedStrings.bin", sst, false},
                                         {"xl/styles.bin", styles, false}});
}

using Rows = std::vector<std::vector<std::string>>;

TEST(Xlsb, ReadsCellsNamesAndPositions) {
    TempDir dir;
    const std::string bytes = xlsb_package({});
    // The same bytes have to open under .bin, so the format is recognised by content as well.
    for (const char* name : {"book.xlsb", "book.bin"}) {
        auto sheets = read_workbook(dir.write(name, bytes));
        ASSERT_TRUE(sheets) << name << ": " << sheets.error();
        ASSERT_EQ(sheets->size(), 2u) << name;
        EXPECT_EQ((*sheets)[0].name, "Data");
        EXPECT_EQ((*sheets)[1].name, "Zweite");
        // The rows are padded to seven cells, the width of the widest. The blank cell in column 6
        // comes back as E, and 1.5 under the duration format stays a number.
        EXPECT_EQ(tags((*sheets)[0]),
                  (Rows{{},
                        {},
                        {"E", "E", "T:shared", "T:inl\u00E9ne \U0001F600", "N:42", "N:2.5", "E"},
                        {"E", "E", "B:TRUE", "T:#Div0", "N:7", "D:2024-01-01 12:00:00", "N:1.5"},
                        {"E", "E", "E", "T:fs", "D:2024-01-01", "T:rich", "E"}}))
            << name;
        EXPECT_EQ(tags((*sheets)[1]), (Rows{{"T:shared", "T:" + std::string(LONG_TEXT.begin(), LONG_TEXT.end())}}));
    }
}

TEST(Xlsb, DamagedPartsGiveClearErrors) {
    struct Case {
        const char* what;
        std::string sheet1;
        std::string want;
    };
    const std::string grid = "xl/worksheets/sheet1.bin: a cell lies outside the sheet grid";
    const std::string cut = "xl/worksheets/sheet1.bin: a record is cut short";
    // In the first case the 18-byte cell record is cut to 10. The short body has 6 bytes where
    // column, XF and string index need 12. Column 16384 and row 1<<20 are the first outside the
    // grid, and string 9 is asked of a table with one entry.
    const Case cases[] = {
        {"stream ends inside a record",
         rec(BEGIN_SHEET) + rec(BEGIN_SHEET_DATA) + row_hdr(0) + cell(CELL_REAL, 0, 0, f64(1)).substr(0, 10), cut},
        {"size with no end byte", first_sheet() + "\x01\xFF\xFF\xFF\xFF", cut},
        {"body shorter than its fields", worksheet(row_hdr(0) + rec(CELL_ISST, u32(0) + u16(0))), cut},
        {"column past the grid", worksheet(row_hdr(0) + cell(CELL_RK, 16384, 0, rk_int(1))), grid},
        {"row past the grid", worksheet(row_hdr(1u << 20) + cell(CELL_RK, 0, 0, rk_int(1))), grid},
        {"missing shared string", worksheet(row_hdr(0) + cell(CELL_ISST, 0, 0, u32(9))),
         "xl/worksheets/sheet1.bin: a cell refers to a missing shared string"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // A fresh set for each case, so only the first sheet is damaged and the error must name
        // its part.
        Parts parts;
        parts.sheet1 = c.sheet1;
        auto sheets = read_workbook(dir.write("bad.xlsb", xlsb_package(parts)));
        ASSERT_FALSE(sheets) << c.what;
        EXPECT_EQ(sheets.error(), c.want) << c.what;
    }
}

// Mutation driver: the package and its binary parts damaged under a fixed
// seed; every mutant is read or refused with a message.
TEST(Xlsb, MutantsAreReadOrRefused) {
    TempDir dir;
    const std::string whole = xlsb_package({});
    const test::ZipEntries parts = test::zip_entries(whole);
    ASSERT_FALSE(parts.empty());
    // Fragments handed to the mutator: well-formed records with extreme values, such as the last
    // row of the grid, a huge string index and a text that claims 0x7FFFFFFF units but holds none.
    const std::string tokens[] = {rec(BEGIN_SHEET_DATA), row_hdr(0xFFFFF), cell(CELL_ISST, 2, 0, u32(0xFFFFFFFF)),
                                  varint(0xFFFFFFF), rec(CELL_ST, u32(0) + u32(0) + u32(0x7FFFFFFF)), "\xFF\xFF\xFF\xFF"};
    // The generator's sequence is fixed by the C++ standard, so the same seed draws the same
    // numbers on every platform.
    std::mt19937 rng(2704);
    for (int i = 0; i < 1500; ++i) {
        auto sheets = read_workbook(dir.write("m.xlsb", test::mutate_package(whole, parts, rng, tokens)));
        // Either outcome is accepted, but a refusal needs a message and a success at least one
        // sheet. A crash or a runaway allocation would end the test itself.
        if (!sheets) EXPECT_FALSE(sheets.error().empty());
        else EXPECT_FALSE(sheets->empty());
    }
}

}  // namespace
}  // namespace zk
