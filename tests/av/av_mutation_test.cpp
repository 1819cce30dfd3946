// Mutated FFmpeg output (the loudness report, the sample stream) must give
// values or nothing, never a crash or a value outside its rules.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

#include "ops/av/av_run.hpp"

namespace zk {
namespace {

// Damages valid FFmpeg output at random and checks that the readers survive it. The report tests
// count how many mutants still parse, while the sample test feeds PeakReader in random pieces and
// checks the pairs it returns. All draws come from this one fixed-seed generator, so the mutants a
// test sees also depend on which tests ran before it in the process.
std::mt19937 rng(20261216u);

// Zero is handled apart because n - 1 would wrap to the largest size_t.
std::size_t pick(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

void mutate(std::string& bytes) {
    const int steps = 1 + static_cast<int>(pick(4));
    // A cut at 0 or a drop can empty the string, leaving no byte for the next step to change.
    for (int s = 0; s < steps && !bytes.empty(); ++s) {
        const std::size_t at = pick(bytes.size());
        switch (pick(4)) {
            case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1u << pick(8))); break;  // flip a bit
            case 1: bytes.resize(at); break;                                               // cut
            case 2: bytes.insert(at, bytes.substr(at, 1 + pick(16))); break;               // repeat
            default: bytes.erase(at, 1 + pick(8)); break;                                  // drop
        }
    }
}

// How many of the seed's mutants the reader still takes for a report.
template <class Reader>
std::size_t mutants_read(const std::string& seed, Reader read) {
    std::size_t taken = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string text = seed;
        mutate(text);
        if (read(text)) ++taken;
    }
    return taken;
}

TEST(AvMutation, LoudnessReports) {
    const std::string seed =
        "[Parsed_ebur128_0 @ 0x55] Summary:\n\n  Integrated loudness:\n    I:         -21.8 LUFS\n"
        "    Threshold: -31.8 LUFS\n\n  Loudness range:\n    LRA:         0.0 LU\n    Threshold:   0.0 LUFS\n"
        "    LRA low:     0.0 LUFS\n    LRA high:    0.0 LUFS\n\n  True peak:\n    Peak:      -18.1 dBFS\n";
    // The floor of 1000 in 200000 rounds keeps the test from passing when nearly every mutant is
    // rejected early.
    EXPECT_GT(mutants_read(seed, loudness_from_report), 1000u);  // the mutants reach the value reading
}

TEST(AvMutation, NormaliserReports) {
    const std::string seed =
        "[Parsed_loudnorm_0 @ 0x1] \n{\n\t\"input_i\" : \"-32.09\",\n\t\"input_tp\" : \"-2.71\",\n"
        "\t\"input_lra\" : \"0.10\",\n\t\"input_thresh\" : \"-42.09\",\n\t\"target_offset\" : \"2.81\"\n}\n";
    EXPECT_GT(mutants_read(seed, loudnorm_pass_from_report), 1000u);
}

TEST(AvMutation, SampleStreams) {
    std::string seed;
    // 803 samples: five full groups of 160 and a remainder of 3, so the unmutated stream would
    // give 6 pairs.
    for (int i = 0; i < 2 * 80 * 5 + 3; ++i) {
        const float v = static_cast<float>(std::sin(i * 0.1));
        const auto bits = std::bit_cast<std::uint32_t>(v);
        // Lowest byte first, whatever the host's byte order.
        for (int b = 0; b < 4; ++b) seed += static_cast<char>((bits >> (8 * b)) & 0xFF);
    }
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = seed;
        mutate(bytes);
        PeakReader reader;
        // Pieces of 1 to 700 bytes can split a float between two feeds; substr shortens the last
        // one.
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = 1 + pick(700);
            reader.feed(std::string_view(bytes).substr(at, n));
            at += n;
        }
        const auto pairs = reader.finish();
        const std::size_t samples = bytes.size() / 4;
        // Rounds up, so a partial group still gets a pair; 1 to 3 leftover bytes count for
        // nothing.
        ASSERT_EQ(pairs.size(), (samples + 159) / 160) << bytes.size();
        for (const auto& p : pairs) {
            // A flipped bit can make a NaN, which would fail both comparisons if it reached a
            // pair.
            ASSERT_LE(p.low, 0.0f);
            ASSERT_GE(p.high, 0.0f);
        }
    }
}

}  // namespace
}  // namespace zk
