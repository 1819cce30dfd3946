// Mutation driver for number format codes: codes of every kind, mutated
// under a fixed seed, each shown with a spread of values and a text; none
// may crash, hang or show an unbounded text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/sheet/number_format.hpp"
#include "tests/support/mutation.hpp"

namespace zk {
namespace {

TEST(NumberFormatMutation, EveryMutantShowsSomething) {
    const std::string codes[] = {
        "#,##0.00;[Red](#,##0.00);\"-\";@\" x\"", "[h]:mm:ss.00", "yyyy-mm-dd hh:mm AM/PM", "# ??/??", "##0.0E+0",
        "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"??_);_(@_)", "[>=100][Blue]0.0,,\"M\";[<0]0%;General", "[$€-407] #,##0.00",
        "dddd, mmmm d, yyyy", "0.000\\ \\k\\g"};
    const std::string tokens[] = {"[", "]", "\"", ";", "E+", "?/", "[h]", "[>", "@", "0000000000", "*", "_", "\\",
                                  ",", ".", "%", "General", "AM/PM", "[$", "mmmmm", "#"};
    const double values[] = {0, -0.0, 1, -1.5, 0.256, 45000.75, -45000, 1e15, 1e300, -1e-300, 1e9, 0.9999999999};
    std::mt19937 rng(29);
    for (int i = 0; i < 4000; ++i) {
        const std::string code = test::mutate(codes[test::pick(rng, std::size(codes))], rng, tokens);
        const NumberFormat f(code);
        for (double v : values) {
            const ShownValue shown = f.show(v);
            EXPECT_LT(shown.text.size(), 4096u) << code << " with " << v;
        }
        EXPECT_LT(f.show_text("text").text.size(), 4096u) << code;
    }
}

}  // namespace
}  // namespace zk
