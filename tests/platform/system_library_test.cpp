// Libraries opened at their first use: what a missing library or function
// says, and that one the program cannot do without ends it with those words.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/system_library.hpp"

namespace zk {
namespace {

#define ZK_TEST_FUNCTIONS(X) X(cos)

struct MathTable {
    ZK_TEST_FUNCTIONS(ZK_LIBRARY_MEMBER)
};

ZK_DEFINE_SYSTEM_LIBRARY(MathTable, open_math, "libm.so.6", ZK_TEST_FUNCTIONS)
ZK_DEFINE_SYSTEM_LIBRARY(MathTable, open_missing, "libzk-not-installed.so.1", ZK_TEST_FUNCTIONS)

TEST(SystemLibrary, FillsItsTableFromTheLibrary) {
    auto math = open_math();
    ASSERT_TRUE(math) << math.error();
    EXPECT_EQ((*math)->cos(0.0), 1.0);
    EXPECT_EQ(*math, open_math().value()) << "opened once";
}

TEST(SystemLibrary, SaysWhatIsMissing) {
    auto missing = open_missing();
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("libzk-not-installed.so.1"), std::string::npos) << missing.error();

    void* slot = nullptr;
    const LibrarySymbol absent[] = {{"cos", &slot}, {"zk_no_such_function", &slot}};
    auto opened = open_system_library("libm.so.6", absent);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "libm.so.6: no function zk_no_such_function");
}

TEST(SystemLibraryDeathTest, ARequiredLibraryThatWillNotOpenEndsTheProcessWithTheLoadersWords) {
    EXPECT_EQ(required_library(open_math(), "the maths library").cos(0.0), 1.0);
    EXPECT_DEATH(required_library(open_missing(), "the test library"),
                 ": the test library could not be loaded: libzk-not-installed\\.so\\.1");
}

}  // namespace
}  // namespace zk
