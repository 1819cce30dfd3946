/*
 * Checks converter detection with the installed FFmpeg and with a scripted one, each test pointing
 * the environment at a temporary folder of its own. Direct detection fills a cache in the state
 * folder, which a second detection or a query without probing can then use, and the background
 * variant hands its inventory to a channel. The last test covers detection shared by the whole
 * process and needs it not to have run before in that process.
 */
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
    // Passes when the temporary folder stayed empty, and also when a folder named after the user
    // id was made there, as long as it holds no cache.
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
        // The sender was moved into the thread and is gone after the join, so the channel closes
        // once its one value is taken.
        EXPECT_EQ(receiver.try_receive(got), Receive::Closed);
    }
    auto [sender, receiver] = make_channel<ToolInventory>();
    { auto gone = std::move(receiver); }
    // The receiver was destroyed with the inner block, so the inventory has nowhere to go; the
    // test passes if the thread still ends normally.
    std::thread(detect_converters_in_background<Sender<ToolInventory>>, std::move(sender)).join();
}

TEST(DetectConverters, WithoutProbeOnlyWhenTheCacheServes) {
    test::TempDir dir("detect");
    test::EnvGuard env;
    env.set("XDG_STATE_HOME", (dir / "state").string());
    EXPECT_FALSE(converters_without_probe()) << "no cache yet";
    const ToolInventory probed = detect_converters();
    const auto cached = converters_without_probe();
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->capabilities, probed.capabilities);
    EXPECT_EQ(cached->ffmpeg, probed.ffmpeg);
}

TEST(DetectConverters, TheProcessDetectsOnceHoweverManyAsk) {
    test::TempDir dir("detect");
    test::EnvGuard env;
    env.set("XDG_STATE_HOME", (dir / "state").string());
    // A stand-in FFmpeg that notes each listing asked of it.
    const std::filesystem::path bin = dir / "bin";
    std::filesystem::create_directories(bin);
    // The script answers every listing with the same line, so one name turns up as encoder, filter
    // and muxer, and it appends the option it was asked with to a file.
    test::write_script(bin / "ffmpeg", "#!/bin/sh\necho \"$2\" >> '" + (dir / "asked").string() +
                                           "'\necho ' ------'\necho ' VE.... libx264 H.264'\n");
    // Placed first so that this script is found before an installed FFmpeg.
    env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    EXPECT_FALSE(converters_if_detected());
    std::vector<std::thread> askers;
    // Sized before the threads start and not resized after, so each thread writes to its own
    // element through a valid reference.
    std::vector<ToolInventory> got(4);
    for (auto& g : got) askers.emplace_back([&g] { g = wait_for_converters(); });
    start_converter_detection();
    for (auto& t : askers) t.join();
    start_converter_detection();
    const std::vector<std::string> listed = {"libx264", "filter:libx264", "muxer:libx264"};
    for (const auto& g : got) EXPECT_EQ(g.capabilities, listed);
    ASSERT_TRUE(converters_if_detected());
    EXPECT_EQ(converters_if_detected()->ffmpeg, bin / "ffmpeg");
    // Four waits and two starts leave a single round of three listings.
    EXPECT_EQ(test::read_text(dir / "asked"), "-encoders\n-filters\n-muxers\n");
}

}  // namespace
}  // namespace zk
