// When the window loop draws again by itself: after input, until a frame
// draws what the one before it drew, within a bound.
#include "ui/kit/frame_schedule.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "tests/support/headless_gui.hpp"

namespace zk {
namespace {

// How many frames a batch of input brings when the pictures drawn are
// `pictures` (the last one repeating).
std::uint32_t frames_after_input(std::vector<std::uint64_t> pictures, FrameSchedule schedule = {}) {
    schedule.input();
    std::uint32_t n = 0;
    while (schedule.another_frame() && n < 1000) {
        schedule.drawn(pictures[std::min<std::size_t>(n, pictures.size() - 1)]);
        ++n;
    }
    return n;
}

TEST(FrameSchedule, FramesFollowInputUntilOneDrawsTheSameAsTheOneBefore) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> pictures;
        std::uint32_t frames;
    } cases[] = {
        {"nothing changes", {1}, 2},
        // A click handled in the frame of its release: the one after shows it.
        {"the second frame changes", {1, 2, 2}, 3},
        {"a change that settles over frames", {1, 2, 3, 4, 4}, 5},
        {"a picture that changes every frame stops at the bound", {}, FrameSchedule::MAX_SETTLING_FRAMES},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.pictures.empty())
            for (std::uint64_t i = 0; i < 100; ++i) c.pictures.push_back(i + 10);
        FrameSchedule schedule;
        schedule.drawn(1);
        EXPECT_EQ(frames_after_input(c.pictures, schedule), c.frames);
    }
}

TEST(FrameSchedule, NewInputStartsAgain) {
    FrameSchedule schedule;
    schedule.drawn(1);
    schedule.input();
    schedule.drawn(1);
    schedule.drawn(1);
    EXPECT_FALSE(schedule.another_frame());
    schedule.input();
    EXPECT_TRUE(schedule.another_frame());
}

TEST(DrawDataDigest, TheSamePictureGivesTheSameDigest) {
    test::HeadlessGui gui;
    std::string text = "one";
    const auto digest = [&] {
        gui.frame([&] { ImGui::TextUnformatted(text.c_str()); });
        return draw_data_digest(*ImGui::GetDrawData());
    };
    digest();
    const std::uint64_t a = digest(), b = digest();
    EXPECT_EQ(a, b);
    text = "two";
    EXPECT_NE(digest(), a);
}

}  // namespace
}  // namespace zk
