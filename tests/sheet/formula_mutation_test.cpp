// Mutation driver for formula texts: formulas of every kind, mutated under
// a fixed seed, each evaluated over a small book; none may crash or hang,
// and a text result stays bounded.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/sheet/formula.hpp"
#include "tests/support/mutation.hpp"

namespace zk {
namespace {

TEST(FormulaMutation, EveryMutantGivesAResultOrNone) {
    const std::string formulas[] = {
        "SUM(A1:B3)+AVERAGE('My Sheet'!A1:A2)*2^-1", "IF(AND(A1>0,NOT(B2)),CONCATENATE(\"a\",A2&\"b\"),ROUND(A3,2))",
        "DATE(YEAR(A1),MONTH(A1)+1,DAY(A1))", "_xlfn.CONCAT(A1:A3,\"x\"\"y\")&LEN(UPPER(LOWER(B1)))",
        "COUNT(A:A)+COUNTA(B1:B9)-MIN(A1,A2)/MAX(A3,-1%)", "((((1+2)*3)-4)/5)<>#DIV/0!", "A1=B1", "=-$A$1>=$B2"};
    const std::string tokens[] = {"(", ")", "\"", "'", "!", ":", ",", "$", "%", "^", "&", "<>", "<=", "#N/A", "A1",
                                  "ZZZ99999999", "SUM(", "IF(", "1E+308", "9999999999", "My Sheet", "A:A", "--", "."};
    std::mt19937 rng(40);
    for (int i = 0; i < 400000; ++i) {
        FormulaBook book({{"Data", 3, 3}, {"My Sheet", 2, 1}}, [](std::size_t s, std::uint32_t r, std::uint32_t c) {
            if (s == 0 && r == 0 && c == 0) return Cell::number(45000.5);
            if (s == 0 && c == 1) return Cell::text("text");
            return Cell::number(static_cast<double>(r + c));
        });
        const std::string text = test::mutate(formulas[test::pick(rng, std::size(formulas))], rng, tokens);
        book.add(0, 2, 2, text);  // C3, which the first formulas read
        const auto results = book.evaluate_all();
        ASSERT_EQ(results.size(), 1u);
        if (results[0])
            if (const auto* t = std::get_if<Cell::Text>(&results[0]->value)) EXPECT_LE(t->value.size(), 32767u + 64) << text;
    }
}

}  // namespace
}  // namespace zk
