#include "ui/wheel/converters.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

TEST(DetectConverters, CacheInTheStateFolderAndATimingLine) {
    test::TempDir dir("detect");
    test::EnvGuard env;
    env.set("XDG_STATE_HOME", (dir / "state").string());
    const ToolInventory inventory = detect_converters();
    ASSERT_TRUE(inventory.ffmpeg) << "the test machine has FFmpeg";
    EXPECT_FALSE(inventory.capabilities.empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "state" / "zentaruko" / "tools.cache"));
    EXPECT_NE(test::read_text(dir / "state" / "zentaruko" / "zentaruko.log").find(" ms: converters detected\n"),
              std::string::npos);
    // A second detection reads the cache and finds the same.
    EXPECT_EQ(detect_converters().capabilities, inventory.capabilities);
}

TEST(DetectConverters, WithoutAStateFolderNoCache) {
    test::TempDir dir("detect");
    test::EnvGuard env;
    env.set("XDG_STATE_HOME", std::nullopt);
    env.set("HOME", "");
    env.set("TMPDIR", dir.path().string());
    const ToolInventory inventory = detect_converters();
    EXPECT_TRUE(inventory.ffmpeg);
    EXPECT_FALSE(inventory.capabilities.empty());
    EXPECT_TRUE(test::folder_names(dir.path()).empty() ||
                !std::filesystem::exists(dir / ("zentaruko-" + std::to_string(::getuid())) / "tools.cache"));
}

}  // namespace
}  // namespace zk
