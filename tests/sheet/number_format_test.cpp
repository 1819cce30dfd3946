// Number format codes against the texts the office suite shows for the
// same values and codes (taken from its own export of a workbook of them).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/sheet/number_format.hpp"

namespace zk {
namespace {

struct Case {
    double value;
    std::string_view code;
    std::string_view shown;
};

TEST(NumberFormat, ShowsValuesAsTheOfficeSuiteDoes) {
    static const Case CASES[] = {
        {0.256, std::string_view("0.0%"), "25.6%"},
        {0.256, std::string_view("0%"), "26%"},
        {0.256, std::string_view("0.00%"), "25.60%"},
        {-0.256, std::string_view("0.0%"), "-25.6%"},
        {0.256, builtin_format_code(9), "26%"},
        {0.256, builtin_format_code(10), "25.60%"},
        {1234567.891, std::string_view("#,##0.00"), "1,234,567.89"},
        {1234567.891, std::string_view("#,##0"), "1,234,568"},
        {-1234567.891, std::string_view("#,##0.00"), "-1,234,567.89"},
        {1234.5, builtin_format_code(3), "1,235"},
        {1234.5, builtin_format_code(4), "1,234.50"},
        {0.5, builtin_format_code(1), "1"},
        {2.5, builtin_format_code(1), "3"},
        {3.5, builtin_format_code(1), "4"},
        {-2.5, builtin_format_code(1), "-3"},
        {1.005, builtin_format_code(2), "1.01"},
        {1234.5, std::string_view("0.000"), "1234.500"},
        {0, std::string_view("#,##0.00"), "0.00"},
        {-0.001, std::string_view("0.00"), "0.00"},
        {-0.001, std::string_view("#,##0"), "0"},
        {0.123, std::string_view("#.##"), ".12"},
        {12, std::string_view("#.##"), "12"},
        {12, std::string_view("0.##"), "12"},
        {1234567, std::string_view("#,##0,"), "1,235"},
        {1234567, std::string_view("#,##0.0,,"), "1.2"},
        {1234567, std::string_view("0.0,,\"M\""), "1.2M"},
        {45000, builtin_format_code(14), "3/15/2023"},
        {45000.75, builtin_format_code(14), "3/15/2023"},
        {45000, builtin_format_code(15), "15-Mar-23"},
        {45000, builtin_format_code(16), "15-Mar"},
        {45000, builtin_format_code(17), "Mar-23"},
        {0.75, builtin_format_code(18), "6:00 PM"},
        {0.7512, builtin_format_code(19), "6:01:43 PM"},
        {0.75, builtin_format_code(20), "18:00"},
        {0.7512, builtin_format_code(21), "18:01:43"},
        {45000.5, builtin_format_code(22), "3/15/2023 12:00"},
        {0.0208, builtin_format_code(45), "29:57"},
        {1.5, builtin_format_code(46), "36:00:00"},
        {0.0208, builtin_format_code(47), "29:57.1"},
        {45000.123, std::string_view("yyyy-mm-dd"), "2023-03-15"},
        {45000.5, std::string_view("yyyy-mm-dd hh:mm:ss"), "2023-03-15 12:00:00"},
        {45000.5, std::string_view("dd/mm/yyyy"), "15/03/2023"},
        {45000, std::string_view("d mmmm yyyy"), "15 March 2023"},
        {45000, std::string_view("dddd, mmmm d, yyyy"), "Wednesday, March 15, 2023"},
        {45000, std::string_view("ddd mmm yy"), "Wed Mar 23"},
        {45000, std::string_view("mmmmm"), "M"},
        {0.5416, std::string_view("hh:mm"), "12:59"},
        {0.5416, std::string_view("h:mm AM/PM"), "12:59 PM"},
        {0.0416, std::string_view("h:mm AM/PM"), "12:59 AM"},
        {0.5416, std::string_view("h:mm A/P"), "12:59 p"},
        {1.75, std::string_view("[h]:mm:ss"), "42:00:00"},
        {2.5, std::string_view("[h]:mm"), "60:00"},
        {0.01, std::string_view("[mm]:ss"), "14:24"},
        {0.0001, std::string_view("[ss]"), "09"},
        {0.000012, std::string_view("hh:mm:ss.00"), "00:00:01.04"},
        {0.5, std::string_view("mm:ss"), "00:00"},
        {45000.9999999, std::string_view("yyyy-mm-dd hh:mm"), "2023-03-16 00:00"},
        {45000.99999, std::string_view("yyyy-mm-dd hh:mm:ss"), "2023-03-15 23:59:59"},
        {1234.5, std::string_view("\"$\"#,##0.00"), "$1,234.50"},
        {-1234.5, std::string_view("\"$\"#,##0.00"), "-$1,234.50"},
        {-1234.5, builtin_format_code(7), "($1,234.50)"},
        {-1234.5, builtin_format_code(8), "($1,234.50)"},
        {1234.5, builtin_format_code(5), "$1,235 "},
        {-1234.5, builtin_format_code(6), "($1,235)"},
        {1234.5, std::string_view("[$€-407] #,##0.00"), "€ 1,234.50"},
        {1234.5, std::string_view("#,##0.00 [$€-407]"), "1,234.50 €"},
        {-1234.5, std::string_view("[$$-409]#,##0.00;[Red]-[$$-409]#,##0.00"), "-$1,234.50"},
        {1234.5, std::string_view("#,##0.00 \"EUR\""), "1,234.50 EUR"},
        {1234.5, std::string_view("\\€#,##0.00"), "€1,234.50"},
        {-5, std::string_view("0;(0)"), "(5)"},
        {5, std::string_view("0;(0)"), "5"},
        {0, std::string_view("0;(0);\"zero\""), "zero"},
        {0, std::string_view("0;-0;\"-\""), "-"},
        {-5, std::string_view("0;-0;\"-\""), "-5"},
        {5, std::string_view("\"plus \"0;\"minus \"0;\"nil\";\"text: \"@"), "plus 5"},
        {-5, std::string_view("\"plus \"0;\"minus \"0;\"nil\";\"text: \"@"), "minus 5"},
        {5, std::string_view("0\\ \\k\\g"), "5 kg"},
        {5, std::string_view("0\" kg\""), "5 kg"},
        {12.5, std::string_view("_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"?\?_);_(@_)"), " 12.50 "},
        {-12.5, std::string_view("_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"?\?_);_(@_)"), " (12.50)"},
        {0, std::string_view("_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"?\?_);_(@_)"), " -   "},
        {12.5, std::string_view("_-* #,##0.00\\ \"€\"_-;\\-* #,##0.00\\ \"€\"_-;_-* \"-\"??\\ \"€\"_-;_-@_-"), " 12.50 € "},
        {0.5, std::string_view("# ?/?"), " 1/2"},
        {1.25, std::string_view("# ?/?"), "1 1/4"},
        {3.14159, std::string_view("# ?\?/??"), "3 14/99"},
        {0.333, std::string_view("?/?"), "1/3"},
        {2.75, std::string_view("# ?/4"), "2 3/4"},
        {12345.678, std::string_view("0.00E+00"), "1.23E+04"},
        {0.000123, std::string_view("0.00E+00"), "1.23E-04"},
        {12345.678, std::string_view("##0.0E+0"), "12.3E+3"},
        {12345.678, builtin_format_code(11), "1.23E+04"},
        {150, std::string_view("[>100]\"big\";[<=100]\"small\""), "big"},
        {50, std::string_view("[>100]\"big\";[<=100]\"small\""), "small"},
        {150, std::string_view("[Red][>100]0;[Blue]0"), "150"},
        {5, std::string_view("[Red]0;[Blue]-0"), "5"},
        {-5, std::string_view("[Red]0;[Blue]-0"), "-5"},
        {123, std::string_view("00000"), "00123"},
        {123.456, std::string_view("000.0"), "123.5"},
        {1234.5, std::string_view("General"), "1234.5"},
        {-0.5, std::string_view("General"), "-0.5"},
        {0.1, std::string_view("General"), "0.1"},
        {0.333333333333333, std::string_view("General"), "0.333333333333333"},
        {1234, std::string_view("0\"x\"0"), "123x4"},
        {5, std::string_view("\"a\\b\"0"), "a\\b5"},
        {42, std::string_view("[$-409]0"), "42"},
        {45000, std::string_view("[$-409]mmmm d, yyyy"), "March 15, 2023"},
        {45000, std::string_view("[$-F800]dddd, mmmm dd, yyyy"), "Wednesday, March 15, 2023"},
        {0.5, std::string_view("[$-F400]h:mm:ss AM/PM"), "12:00:00 PM"},
        {-45000, std::string_view("yyyy-mm-dd"), "1776-10-15"},
        {1, std::string_view("yyyy-mm-dd"), "1899-12-31"},
        {60, std::string_view("yyyy-mm-dd"), "1900-02-28"},
        {61, std::string_view("yyyy-mm-dd"), "1900-03-01"},
        {0, std::string_view("yyyy-mm-dd"), "1899-12-30"},
        {0.25, std::string_view("0%;-0%;\"-\""), "25%"},
        {45000.5, std::string_view("m/d/yyyy h:mm"), "3/15/2023 12:00"},
        {45000, std::string_view("yy"), "23"},
        {45000, std::string_view("m"), "3"},
        {0.5, std::string_view("m"), "12"},
        {0.5, std::string_view("h:m"), "12:0"},
        {0.51, std::string_view("[h]:mm:ss.0"), "12:14:24.0"},
        {-0.5, std::string_view("[h]:mm"), "-12:00"},
        {-1.5, std::string_view("0"), "-2"},
        {-0.4, std::string_view("0"), "0"},
        {0.4, std::string_view("0;-0"), "0"},
        {-0.4, std::string_view("0;-0"), "-0"},
        {-0.4, std::string_view("0.0;(0.0)"), "(0.4)"},
        {1000000, std::string_view("#,##0.00,\"K\""), "1,000.00K"},
        {0.5, std::string_view("0.0%%"), "50.0%%"},
        {5, std::string_view("#"), "5"},
        {0, std::string_view("#"), ""},
        {0, std::string_view("#.#"), ""},
        {0, std::string_view("0.#"), "0"},
        {12, std::string_view("#,#"), "12"},
        {1234, std::string_view("#,#"), "1,234"},
        // A four-byte character after a padding or a fill is one character.
        {5, std::string_view("_\xF0\x9F\x98\x80" "0*\xF0\x9F\x98\x80\"x\""), " 5x"},
    };
    for (const Case& c : CASES)
        EXPECT_EQ(NumberFormat(c.code).show(c.value).text, c.shown) << c.value << " with " << c.code;
}

TEST(NumberFormat, TextCellsTakeTheTextSection) {
    struct TextCase {
        std::string_view text, code, shown;
    };
    static const TextCase CASES[] = {
        {"hello", std::string_view("\"plus \"0;\"minus \"0;\"nil\";\"text: \"@"), "text: hello"},
        {"hello", std::string_view("@\" suffix\""), "hello suffix"},
        {"hello", std::string_view("0.00"), "hello"},
    };
    for (const TextCase& c : CASES) EXPECT_EQ(NumberFormat(c.code).show_text(c.text).text, c.shown) << c.code;
}

TEST(NumberFormat, SectionColoursAndKinds) {
    EXPECT_EQ(NumberFormat("[Red]0;[Blue]-0").show(-5).color, 0x0000FFu);
    EXPECT_EQ(NumberFormat("[Red]0;[Blue]-0").show(5).color, 0xFF0000u);
    EXPECT_EQ(NumberFormat("[color3]0").show(5).color, 0xFF0000u);
    EXPECT_FALSE(NumberFormat("0.00").show(5).color);
    EXPECT_TRUE(NumberFormat("yyyy-mm-dd").shows_date());
    EXPECT_TRUE(NumberFormat("[h]:mm").shows_date());
    EXPECT_FALSE(NumberFormat("0.00\"h\"").shows_date());
    EXPECT_TRUE(NumberFormat().is_general());
    EXPECT_TRUE(NumberFormat("general").is_general());
    EXPECT_FALSE(NumberFormat("0").is_general());
    EXPECT_TRUE(builtin_format_code(23).empty());
}

TEST(NumberFormat, GeneralFitsItsColumn) {
    // Nine characters is what a column of the default width holds.
    static const Case CASES[] = {
        {1.0 / 3, "", "0.3333333"},      {0.1 + 0.2, "", "0.3"},         {123456789012.0, "", "1.235E+11"},
        {1e-5, "", "0.00001"},           {1e15, "", "1E+15"},            {123456789.123, "", "123456789"},
        {-1.0 / 3, "", "-0.3333333"},    {1234567.891, "", "1234567.9"}, {0.000123456, "", "0.0001235"},
        {1e-10, "", "1E-10"},            {3, "", "3"},
    };
    for (const Case& c : CASES) EXPECT_EQ(general_number_text(c.value, 9), c.shown) << c.value;
    EXPECT_EQ(general_number_text(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(general_number_text(1e15), "1000000000000000");
    EXPECT_EQ(general_number_text(-0.5), "-0.5");
}

TEST(NumberFormat, OddCodesStillShowSomething) {
    for (std::string_view code : {"", "\"", "[", "[>", "0;;;;;0", "\\", "_", "*", "E+", "0/", "/0", "[h", "yyyy\"",
                                  "#,##0.00E+00,,", "?/?????????", "0.0000000000000000000000000000", "[<1e400]0"}) {
        const NumberFormat f(code);
        for (double v : {0.0, -1.5, 1e300, -1e-300, 123.456}) (void)f.show(v);
        (void)f.show_text("x");
    }
    EXPECT_EQ(NumberFormat("0.00").show(1e300).text.size(), 304u);
}

}  // namespace
}  // namespace zk
