// Mutation driver for the locale names read from the environment: every
// mutant gives one of the table's languages, never a crash.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/mutation.hpp"
#include "ui/texts/texts.hpp"

namespace {

TEST(LocaleMutation, EveryMutantGivesALanguage) {
    const std::string seeds[] = {"zh_Hant_TW.UTF-8@stroke", "pt_BR.UTF-8", "de:en_US:fr", "C.UTF-8", "zh-Hans-CN"};
    const std::string tokens[] = {"_", "-", ".", "@", ":", "zh", "hant", "TW", "\xff", std::string(1, '\0'), "POSIX"};
    std::mt19937 rng(7);
    int chinese = 0;
    for (int i = 0; i < 5000; ++i) {
        const std::string mutant = zk::test::mutate(seeds[i % 5], rng, tokens);
        const zk::Language l = zk::language_of_locale(mutant);
        ASSERT_LT(static_cast<std::size_t>(l), zk::LANGUAGE_COUNT) << mutant;
        EXPECT_EQ(zk::language_of_locale(mutant), l);
        if (l == zk::Language::SimplifiedChinese) ++chinese;
    }
    EXPECT_GT(chinese, 0);
}

}  // namespace
