// Mutation driver for the font file reads of the window fonts: the system's
// interface font mutated under a fixed seed; every mutant gives an offset in
// its limits and answers the cmap and axis questions, never a crash.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/fonts/fonts.hpp"
#include "tests/support/mutation.hpp"
#include "ui/kit/font_tables.hpp"

namespace zk {
namespace {

TEST(FontTablesMutation, EveryMutantIsReadWithinBounds) {
    const auto files = ui_font_files();
    if (!files) GTEST_SKIP() << "no interface font on this system";
    const FontBytes bytes = load_font_file_cached(files->regular.path);
    ASSERT_TRUE(bytes);
    // Mutations land near the start, where the directory and the small
    // tables are: the first 64 KiB of the font.
    const std::string font = bytes->substr(0, 65536);
    const std::string tokens[] = {"ttcf", std::string("\xff\xff\xff\xff", 4), std::string("\0\0\0\0", 4), "OS/2",
                                  "cmap", "head", "hhea", "fvar", "wght", std::string("\x7f\xff", 2)};
    std::mt19937 rng(43);
    int with_glyph = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string mutant = test::mutate(font, rng, tokens);
        const float offset = font_centring_offset(mutant);
        EXPECT_GE(offset, -0.12f);
        EXPECT_LE(offset, 0.12f);
        for (char32_t c : {U'A', U'é', char32_t(0x4E00), char32_t(0x1F600)})
            with_glyph += face_has_glyph(mutant, i % 3, c);
        (void)face_has_weight_axis(mutant, i % 2);
    }
    EXPECT_GT(with_glyph, 0);
}

}  // namespace
}  // namespace zk
