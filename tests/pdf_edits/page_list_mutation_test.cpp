// Mutated page lists must give pages of the document or a known fault,
// never a crash, and a list that was read reads back the same when written
// out again.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ops/pdf_edits/page_list.hpp"
#include "tests/support/mutation.hpp"

namespace zk {
namespace {

// Accepts a fault by its shape, since the mutant's own text stands between the backticks. A fault
// of another shape, the one for too many pages included, fails the test.
bool known_fault(const std::string& m) {
    for (std::string_view end : {"` is not a page or a range", "`: no turn here", "` is not a turn: use 90, 180 or 270"})
        if (m.starts_with('`') && m.ends_with(end)) return true;
    return (m.starts_with("page ") && m.ends_with(")") && m.find(" does not exist (pages 1 to ") != std::string::npos) ||
           m == "the PDF has no pages";
}

TEST(PageListMutation, EveryMutantGivesPagesOrAKnownFault) {
    const std::vector<std::string> seeds = {"3,1-2,5-", "1,2@90,2", "5-3", "-", " 2 , ,4 ", "2@-90,7@450",
                                            "+3,1-+2", "10-", "-4@180", "1,,2", "\u00a02\u3000-3"};
    // The long number is 2^64, one more than an unsigned 64-bit integer holds, and the byte \xff
    // does not occur in valid UTF-8.
    const std::string tokens[] = {",", "-", "@", "+", " ", "0", "9", "90", "-270", "18446744073709551616",
                                  "\xc2\xa0", "\xff", "@@", "--", "1-2-3"};
    const std::size_t counts[] = {0, 1, 7, 1000};
    // The fixed seed lets a failing round be met again on the next run.
    std::mt19937 rng(20240612u);
    std::size_t read = 0, refused = 0;
    for (int round = 0; round < 300000; ++round) {
        const std::string text = test::mutate(seeds[test::pick(rng, seeds.size())], rng, tokens);
        const std::size_t count = counts[test::pick(rng, std::size(counts))];
        const bool turns = test::pick(rng, 2) == 0;
        auto list = parse_page_list("pages", text, count, turns);
        if (!list) {
            ++refused;
            EXPECT_EQ(list.error().kind, EditError::Kind::Field);
            EXPECT_EQ(list.error().field, "pages");
            EXPECT_TRUE(known_fault(list.error().text)) << text << " -> " << list.error().text;
            continue;
        }
        ++read;
        std::string again;
        for (const auto& e : *list) {
            ASSERT_LT(e.page, count) << text;
            // Turns come back already reduced, so -90 has to arrive as 270.
            ASSERT_TRUE(e.turn % 90 == 0 && e.turn < 360) << text;
            // Spells ranges out page by page and writes a turn of 0 as @0, so the second reading
            // must give the same entries one for one.
            again += fmt::format("{}{}@{}", again.empty() ? "" : ",", e.page + 1, e.turn);
        }
        // With turns off, the @ in the text built above would be refused, so there is no second
        // reading.
        if (!turns) continue;
        auto back = parse_page_list("pages", again, count, true);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, *list) << text;
    }
    // The mutants reach both ends of the reader.
    EXPECT_GT(read, 10000u);
    EXPECT_GT(refused, 10000u);
}

}  // namespace
}  // namespace zk
