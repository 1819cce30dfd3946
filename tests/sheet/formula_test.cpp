// The formula evaluator over a small book: the common subset's operators,
// functions and coercions, references on the same and other sheets, value
// errors as results, and no result for what lies outside the subset or
// depends on itself.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "core/sheet/formula.hpp"

namespace zk {
namespace {

using Key = std::tuple<std::size_t, std::uint32_t, std::uint32_t>;

// Sheet "Data": A1 1, A2 2, A3 3.5, A4 "text", A5 TRUE, B1 "7", B2 empty, C1 a date (serial 45292, 2024-01-01).
// Sheet "Other Sheet": A1 10, A2 20.
std::map<Key, Cell> book_cells() {
    return {{{0, 0, 0}, Cell::number(1)},         {{0, 1, 0}, Cell::number(2)},      {{0, 2, 0}, Cell::number(3.5)},
            {{0, 3, 0}, Cell::text("text")},      {{0, 4, 0}, Cell::boolean(true)},  {{0, 0, 1}, Cell::text("7")},
            {{0, 0, 2}, Cell::date(45292, false)}, {{1, 0, 0}, Cell::number(10)},    {{1, 1, 0}, Cell::number(20)},
            {{0, 5, 0}, Cell::text("#DIV/0!")}};
}

FormulaBook make_book(const std::map<Key, Cell>& cells) {
    return FormulaBook({{"Data", 10, 5}, {"Other Sheet", 2, 1}}, [&cells](std::size_t s, std::uint32_t r, std::uint32_t c) {
        const auto it = cells.find({s, r, c});
        return it == cells.end() ? Cell::empty() : it->second;
    });
}

std::string shown(const std::expected<Cell, FormulaFailure>& r) {
    if (!r) return r.error() == FormulaFailure::Cycle ? "<cycle>" : "<unsupported>";
    if (const auto* n = std::get_if<Cell::Number>(&r->value)) return "n:" + std::to_string(n->value);
    if (const auto* t = std::get_if<Cell::Text>(&r->value)) return "t:" + t->value;
    if (const auto* b = std::get_if<Cell::Bool>(&r->value)) return b->value ? "TRUE" : "FALSE";
    return "<empty>";
}

std::string n(double v) { return "n:" + std::to_string(v); }

TEST(Formula, TheCommonSubset) {
    const auto cells = book_cells();
    const std::pair<const char*, std::string> cases[] = {
        {"1+2*3", n(7)},
        {"=(1+2)*3", n(9)},
        {"-2^2", n(4)},  // negation binds first, as in the office suites
        {"2^3^2", n(64)},
        {"50%", n(0.5)},
        {"10/4-1", n(1.5)},
        {"1/0", "t:#DIV/0!"},
        {"A1+A2+A3", n(6.5)},
        {"$A$1+B1", n(8)},  // numeric text counts as a number
        {"A4+1", "t:#VALUE!"},
        {"B2+1", n(1)},     // an empty cell is zero
        {"B2", n(0)},
        {"A6+1", "t:#DIV/0!"},  // a saved error travels on
        {"SUM(A1:A5)", n(6.5)},  // text and booleans in ranges do not count
        {"SUM(A1:A3,10,TRUE,\"2\")", n(19.5)},
        {"SUM(A:A)", "t:#DIV/0!"},  // the whole column holds A6's error
        {"AVERAGE(A1:A3)", n(6.5 / 3)},
        {"AVERAGE(B2:B3)", "t:#DIV/0!"},
        {"MIN(A1:A3)", n(1)},
        {"MAX(A1:A3,9)", n(9)},
        {"MAX(B2:B3)", n(0)},
        {"COUNT(A1:A5)", n(3)},
        {"COUNTA(A1:A5,B2)", n(5)},
        {"SUM('Other Sheet'!A1:A2)+data!A1", n(31)},
        {"IF(A1>0,\"yes\",\"no\")", "t:yes"},
        {"IF(A1<0,\"yes\")", "FALSE"},
        {"IF(A2=2,1/0,5)", "t:#DIV/0!"},
        {"IF(FALSE,1/0,5)", n(5)},  // only the branch taken is evaluated
        {"AND(A1>0,A5)", "TRUE"},
        {"OR(A1>5,FALSE)", "FALSE"},
        {"NOT(A1=1)", "FALSE"},
        {"AND(A4)", "t:#VALUE!"},
        {"ROUND(2.345,2)", n(2.35)},
        {"ROUND(-2.5,0)", n(-3)},
        {"ROUND(1234,-2)", n(1200)},
        {"ABS(-3)", n(3)},
        {"\"a\"&\"b\"&1&TRUE", "t:ab1TRUE"},
        {"A3&\"\"", "t:3.5"},
        {"1/3&\"\"", "t:0.333333333333333"},
        {"CONCATENATE(\"x\",A1,\"y\")", "t:x1y"},
        {"_xlfn.CONCAT(A1:A3)", "t:123.5"},
        {"LEN(\"héllo\")", n(5)},
        {"UPPER(\"mixed Case\")&LOWER(\"ABC\")", "t:MIXED CASEabc"},
        {"\"abc\"=\"ABC\"", "TRUE"},
        {"\"b\">\"a\"", "TRUE"},
        {"1<\"a\"", "TRUE"},  // numbers sort before text
        {"A1<>1", "FALSE"},
        {"B2=\"\"", "TRUE"},
        {"DATE(2024,1,1)", n(45292)},
        {"DATE(2024,14,1)", n(45689)},  // 2025-02-01
        {"DATE(2024,3,0)", n(45351)},   // the last day of February
        {"YEAR(C1)&\"-\"&MONTH(C1)&\"-\"&DAY(C1)", "t:2024-1-1"},
        {"YEAR(DATE(99,1,1))", n(1999)},
        {"VLOOKUP(1,A1:B2,2)", "<unsupported>"},
        {"SUM(A1:A3", "<unsupported>"},
        {"A1 A2", "<unsupported>"},
        {"Missing!A1", "<unsupported>"},
        {"MyName*2", "<unsupported>"},
        {"1:3", "<unsupported>"},
        {"", "<unsupported>"},
    };
    for (const auto& [text, expected] : cases) {
        FormulaBook book = make_book(cells);
        EXPECT_EQ(shown(evaluate_formula(text, 0, book)), expected) << text;
    }
}

TEST(Formula, BooksEvaluateFormulasThatReadFormulasAndFindCycles) {
    const auto cells = book_cells();
    FormulaBook book = make_book(cells);
    book.add(0, 0, 3, "D2*2");      // D1 reads D2, a formula below it
    book.add(0, 1, 3, "SUM(A1:A3)");  // D2
    book.add(0, 2, 3, "D4+1");      // D3 and D4 read each other
    book.add(0, 3, 3, "D3+1");
    book.add(0, 4, 3, "D3*0");      // reads a cycle
    book.add(1, 2, 0, "Data!D1+A1");  // on the other sheet
    const auto results = book.evaluate_all();
    ASSERT_EQ(results.size(), 6u);
    ASSERT_TRUE(results[0] && results[1] && results[5]);
    EXPECT_EQ(*results[0], Cell::number(13));
    EXPECT_EQ(*results[1], Cell::number(6.5));
    EXPECT_FALSE(results[2]);
    EXPECT_FALSE(results[3]);
    EXPECT_FALSE(results[4]);
    EXPECT_EQ(*results[5], Cell::number(23));
}

TEST(Formula, LongChainsOfFormulasAreEvaluated) {
    // A running total written bottom to top: every formula reads the one below.
    std::map<Key, Cell> cells;
    FormulaBook book({{"S", 5000, 1}}, [&](std::size_t, std::uint32_t, std::uint32_t) { return Cell::empty(); });
    for (std::uint32_t r = 0; r + 1 < 5000; ++r) book.add(0, r, 0, "A" + std::to_string(r + 2) + "+1");
    book.add(0, 4999, 0, "1");
    const auto results = book.evaluate_all();
    ASSERT_TRUE(results.front().has_value());
    EXPECT_EQ(*results.front(), Cell::number(5000));
}

}  // namespace
}  // namespace zk
