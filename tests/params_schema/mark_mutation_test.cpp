// Mutated mark lists: every text either reads as marks that write back to the
// same marks, or gives one message; never a crash.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ops/params/annotate_params.hpp"
#include "ops/params/read.hpp"

namespace zk {
namespace {

const std::vector<std::string> samples = {
    R"({"marks": [{"shape": "arrow", "from": [10, 10], "to": [200, 80], "color": "#ff0000", "width": 3}]})",
    R"({"marks": [{"shape": 3, "points": [[0, 0], [5.5, 5], [1e3, -2]]}, {"shape": "highlight", "points": []}]})",
    R"({"marks": [{"shape": "callout", "at": [1, 2], "tip": [30, 40], "text": "Look\n\u00e9", "size": 18}]})",
    R"({"marks": [{"shape": "number", "at": [4, 4], "n": 12, "size": 40}, {"shape": 8, "center": [9, 9],
        "radius": 20, "zoom": 2}, {"shape": "picture", "a": [0, 0], "b": [10, 10], "path": "p.png"}]})",
    R"({"marks": [{"shape": "rectangle", "a": [0, 0], "b": [3, 4]}, {"shape": "ellipse", "a": [1, 1],
        "b": [0, 0], "width": 0.25}, {"shape": "text", "at": [0, 0], "text": "", "size": 9}]})",
};

// Characters that make JSON texts differ in the ways that matter to a reader.
constexpr std::string_view alphabet = "{}[]\":,.-+0123456789eE \\nultrfa#x";

std::string mutate(std::string text, std::mt19937& rng) {
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const int edits = 1 + static_cast<int>(pick(3));
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = pick(text.size());
        switch (pick(4)) {
            case 0: text[at] = alphabet[pick(alphabet.size())]; break;               // replace
            case 1: text[at] = static_cast<char>(text[at] ^ (1 << pick(8))); break;  // flip a bit
            case 2: text.erase(at, 1 + pick(8)); break;                              // cut
            default: {                                                               // repeat
                const std::string part = text.substr(at, 1 + pick(16));
                text.insert(at, part);
            }
        }
    }
    return text;
}

TEST(MarkMutation, ReadsOrGivesOneMessage) {
    std::mt19937 rng(20240611);
    int read = 0;
    int refused = 0;
    for (int round = 0; round < 300000; ++round) {
        const std::string text = mutate(samples[static_cast<std::size_t>(round) % samples.size()], rng);
        const auto value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_discarded()) continue;
        auto r = read_param<ImageAnnotate>(value, "");
        if (!r) {
            ++refused;
            ASSERT_FALSE(r.error().empty()) << text;
            continue;
        }
        ++read;
        for (const auto& m : r->marks) {
            auto again = CustomParam<Mark>::read(CustomParam<Mark>::to_json(m), "m");
            ASSERT_TRUE(again) << text << "\n" << again.error().message();
            ASSERT_EQ(*again, m) << text;
        }
    }
    // Both outcomes must have been reached, or the mutations miss the reader.
    EXPECT_GT(read, 100);
    EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace zk
