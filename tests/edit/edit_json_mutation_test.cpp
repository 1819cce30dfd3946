// Mutated edit objects must give an edit or a message, never a crash or a
// message that is not valid UTF-8.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include "ops/edit/edit.hpp"
#include "platform/text.hpp"

namespace zk {
namespace {

TEST(EditJsonMutation, EveryMutantGivesAnEditOrAMessage) {
    // Starting from nearly valid objects keeps many mutants parseable; random bytes would seldom
    // get past the JSON parser. The array seed mixes an edit with values of other types.
    std::vector<std::string> seeds = {
        R"({"edit": "compress", "strong": true, "target_percent": 40, "max_side": 1600, "video_height": 721})",
        R"({"edit": "compress", "target_mb": 2.5e0, "half": false})",
        R"({"edit": "metadata", "remove_all": false, "remove": ["exif/Model", "gps/GPSLatitude"], "set": {"file/Title": "Holiday \u00e9"}})",
        R"({"edit": "strip_metadata"})",
        R"({"edit": "video_mute"})",
        R"([{"edit": "compress"}, 1, -2, 3.5, null, true, "x"])",
    };
    // One bare seed per catalog row, so a newly added edit is covered without touching this test.
    for (const auto& row : EDIT_CATALOG) seeds.push_back(nlohmann::json{{"edit", row.name}}.dump());
    const std::string tokens[] = {"{", "}", "[", "]", ",", ":", "\"", "null", "true", "-1", "1e400", "4294967296",
                                  "0.5", "\"edit\"", "\"\\u0000\"", "\"\xc3\xa9\"", "[0,0,1]", "{\"free\":null}"};
    // A fixed seed repeats the same mutants on each run with the same standard library; the
    // distribution's results may differ in another.
    std::mt19937 rng(20240611u);
    // Gives an index from 0 to n - 1. Zero needs its own case because n - 1 would wrap round to
    // the largest value.
    auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::size_t parsed = 0, read = 0;
    for (int round = 0; round < 1000000; ++round) {
        std::string text = seeds[pick(seeds.size())];
        const int steps = 1 + static_cast<int>(pick(3));
        // A cut at 0 or a drop can empty the text, and the next step needs a character to work on.
        for (int s = 0; s < steps && !text.empty(); ++s) {
            const std::size_t at = pick(text.size());
            switch (pick(5)) {
                case 0: text[at] = static_cast<char>(text[at] ^ (1u << pick(8))); break;  // flip a bit
                case 1: text.resize(at); break;                                              // cut
                case 2: text.insert(at, text.substr(at, 1 + pick(8))); break;                // repeat
                case 3: text.erase(at, 1 + pick(4)); break;                                  // drop
                default: text.insert(at, tokens[pick(std::size(tokens))]); break;            // a token
            }
        }
        // The last argument turns exceptions off, so broken JSON comes back as a discarded value.
        auto value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_discarded()) continue;
        ++parsed;
        auto edit = edit_from_json(std::move(value));
        if (edit) {
            ++read;
            EXPECT_LT(edit->index(), EDIT_COUNT);
        } else {
            EXPECT_FALSE(edit.error().empty()) << text;
            EXPECT_TRUE(is_valid_utf8(edit.error())) << text;
        }
    }
    // The driver reaches the reader, not only the JSON parser.
    EXPECT_GT(parsed, 1000u);
    EXPECT_GT(read, 100u);
}

}  // namespace
}  // namespace zk
