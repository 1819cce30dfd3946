/*
 * Pins down how parse_page_list turns text such as `3,1-2@90` into zero-based pages with turns, or
 * into a fault that names the field it came from. `shown` brings either result into one line of
 * text, so a single table can hold lists and faults side by side. The second test covers the
 * budget that limits how many pages the lists of one edit may name together; calls that share a
 * budget draw it down, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "ops/pdf_edits/page_list.hpp"

namespace zk {
namespace {

// "3,1@90" for pages 3 and 1 turned 90, or the fault as shown.
std::string shown(const EditResult<std::vector<PageEntry>>& r) {
    if (!r) return r.error().display();
    std::string out;
    for (const auto& e : *r) {
        if (!out.empty()) out += ',';
        // Pages are shown counted from 1 and a turn of 0 is left out, so `2@360` reads back as
        // plain 2.
        out += e.turn == 0 ? fmt::format("{}", e.page + 1) : fmt::format("{}@{}", e.page + 1, e.turn);
    }
    return out;
}

TEST(PageList, TextsToPagesAndTurnsOrTheFault) {
    struct Case {
        std::string text;
        std::size_t count;
        bool turns;
        std::string want;
    };
    // The rows also fix which fault wins: a turn is read before its page (`x@45` faults the 45), a
    // range's start is checked before its end is read (`11-x`), and entries go left to right
    // (`1,3,x,0` stops at x). Of the large turns, -9223372036854775710 leaves -270 over 360 and
    // gives 90, while 9223372036854775810 is above the largest signed 64-bit value and is refused.
    const Case cases[] = {
        {"3,1-2,5-", 6, true, "3,1,2,5,6"},
        {"3,1-2,5-", 10, true, "3,1,2,5,6,7,8,9,10"},
        {"1,2@90,2", 10, true, "1,2@90,2"},
        {"5-3", 10, true, "5,4,3"},
        {"-", 4, true, "1,2,3,4"},
        {"-2", 4, true, "1,2"},
        {" 2 , ,4 ", 10, true, "2,4"},
        {"1,,2", 10, false, "1,2"},
        {"2,2,2", 10, true, "2,2,2"},
        {"3 - 1", 10, false, "3,2,1"},
        {"+3,1-+2", 10, false, "3,1,2"},
        {"\u00a02\u3000", 10, false, "2"},
        {"", 10, true, ""},
        {" ,, ", 10, true, ""},
        {"", 0, true, ""},
        {"2@-90", 10, true, "2@270"},
        {"2@450", 10, true, "2@90"},
        {"2@360,2@+180", 10, true, "2,2@180"},
        {"1-2 @ -270", 10, true, "1@90,2@90"},
        {"2@-9223372036854775710", 10, true, "2@90"},
        {"2@45", 10, true, "`pages`: `45` is not a turn: use 90, 180 or 270"},
        {"2@", 10, true, "`pages`: `` is not a turn: use 90, 180 or 270"},
        {"2@9.0", 10, true, "`pages`: `9.0` is not a turn: use 90, 180 or 270"},
        {"2@+-90", 10, true, "`pages`: `+-90` is not a turn: use 90, 180 or 270"},
        {"2@9223372036854775810", 10, true, "`pages`: `9223372036854775810` is not a turn: use 90, 180 or 270"},
        {"x@45", 10, true, "`pages`: `45` is not a turn: use 90, 180 or 270"},
        {"x@90", 10, true, "`pages`: `x@90` is not a page or a range"},
        {"@90", 10, true, "`pages`: `@90` is not a page or a range"},
        {"0", 10, true, "`pages`: page 0 does not exist (pages 1 to 10)"},
        {"11", 10, true, "`pages`: page 11 does not exist (pages 1 to 10)"},
        {"-0", 10, true, "`pages`: page 0 does not exist (pages 1 to 10)"},
        {"18446744073709551615", 10, true, "`pages`: page 18446744073709551615 does not exist (pages 1 to 10)"},
        {"18446744073709551616", 10, true, "`pages`: `18446744073709551616` is not a page or a range"},
        {"x", 10, true, "`pages`: `x` is not a page or a range"},
        {"1-2-3", 10, true, "`pages`: `1-2-3` is not a page or a range"},
        {" 1 2 ", 10, true, "`pages`: `1 2` is not a page or a range"},
        {"1.0", 10, true, "`pages`: `1.0` is not a page or a range"},
        {"+", 10, true, "`pages`: `+` is not a page or a range"},
        {"5-x", 10, true, "`pages`: `5-x` is not a page or a range"},
        {"11-x", 10, true, "`pages`: page 11 does not exist (pages 1 to 10)"},
        {"1,3,x,0", 10, true, "`pages`: `x` is not a page or a range"},
        {"-", 0, true, "`pages`: the PDF has no pages"},
        {"3-", 0, true, "`pages`: page 3 does not exist (pages 1 to 0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(parse_page_list("pages", c.text, c.count, c.turns)), c.want) << '"' << c.text << '"';

    // With turns off an @ is a fault of its own, and the fault carries the field name the caller
    // passed.
    EXPECT_EQ(shown(parse_page_list("remove", "1, 2@90", 10, false)), "`remove`: `2@90`: no turn here");
    EXPECT_EQ(shown(parse_page_list("areas", "9", 3, false)), "`areas`: page 9 does not exist (pages 1 to 3)");
}

// Lists of one edit name at most 64 pages for each page of the PDF
// together, ranges counted page by page; the next entry is refused before
// it is spelled out.
TEST(PageList, ListsLongerThanAnyUseAreRefused) {
    const auto repeated = [](std::string_view entry, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += fmt::format("{}{}", i ? "," : "", entry);
        return out;
    };
    const std::string too_many = "`pages`: the lists name more than 640 pages: at most 64 for each page of the PDF";
    // 64 times 10 pages is exactly the 640 allowed; anything beyond is refused, whether it comes
    // as a single page, within a backward range or as entries with a turn.
    EXPECT_EQ(parse_page_list("pages", repeated("1-10", 64), 10, true)->size(), 640u);
    EXPECT_EQ(shown(parse_page_list("pages", repeated("1-10", 64) + ",3", 10, true)), too_many);
    EXPECT_EQ(shown(parse_page_list("pages", repeated("10-1", 65), 10, true)), too_many);
    EXPECT_EQ(shown(parse_page_list("pages", repeated("2@90", 641), 10, true)), too_many);
    // A document without pages still gets the budget of one page.
    EXPECT_EQ(page_list_budget(0), 64u);

    // One budget over several lists.
    std::size_t budget = page_list_budget(10);
    ASSERT_TRUE(parse_page_list("pages", repeated("1-10", 60), 10, true, budget));
    EXPECT_EQ(budget, 40u);
    ASSERT_TRUE(parse_page_list("remove", repeated("1-10", 4), 10, false, budget));
    EXPECT_EQ(shown(parse_page_list("rotate", "5", 10, false, budget)),
              "`rotate`: the lists name more than 640 pages: at most 64 for each page of the PDF");
}

}  // namespace
}  // namespace zk
