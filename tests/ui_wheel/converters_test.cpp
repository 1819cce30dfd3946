#include "ui/wheel/converters.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "tests/support/env.hpp"
#include "ui/workers/channel.hpp"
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

TEST(DetectConverters, InTheBackgroundSendsOrDropsWhenTheWindowHasGone) {
    test::TempDir dir("detect");
    test::EnvGuard env;
    env.set("XDG_STATE_HOME", (dir / "state").string());
    {
        auto [sender, receiver] = make_channel<ToolInventory>();
        std::thread(detect_converters_in_background<Sender<ToolInventory>>, std::move(sender)).join();
        std::optional<ToolInventory> got;
        ASSERT_EQ(receiver.try_receive(got), Receive::Value);
        EXPECT_TRUE(got->ffmpeg);
        EXPECT_EQ(receiver.try_receive(got), Receive::Closed);
    }
    auto [sender, receiver] = make_channel<ToolInventory>();
    { auto gone = std::move(receiver); }
    std::thread(detect_converters_in_background<Sender<ToolInventory>>, std::move(sender)).join();
}

}  // namespace
}  // namespace zk
