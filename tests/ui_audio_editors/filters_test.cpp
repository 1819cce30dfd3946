// The previews' sample filters on synthetic stereo float blocks: the fade
// curve at the ends and the middle, the channel picks and volumes, and the
// normalising gain under its ceiling.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ui/editor/audio/sample_filters.hpp"

namespace zk {
namespace {

TEST(FadeGain, TheCurveOfATenSecondFileAtItsEndsAndMiddle) {
    struct Case {
        double t, fade_in, fade_out, gain;
    };
    const Case cases[] = {
        {0.0, 2, 3, 0.0},   {1.0, 2, 3, 0.5},  {2.0, 2, 3, 1.0},  {4.5, 2, 3, 1.0},   {7.0, 2, 3, 1.0},
        {8.5, 2, 3, 0.5},   {10.0, 2, 3, 0.0}, {11.0, 2, 3, 0.0}, {-1.0, 2, 3, 0.0},  {5.0, 0, 0, 1.0},
        {0.0, 0, 3, 1.0},   {10.0, 2, 0, 1.0},
        // a fade in reaching past the fade out's start: the two multiply
        {6.0, 8, 8, 0.75 * 0.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(fade_gain(c.t, c.fade_in, c.fade_out, 10.0), c.gain, 1e-12)
            << "t " << c.t << " in " << c.fade_in << " out " << c.fade_out;
}

TEST(FadeFilter, EachFrameOfABlockAtItsOwnTimeOnBothSides) {
    // Four frames at 4 Hz from 0.5 s: t = 0.5, 0.75, 1.0, 1.25 over a 2 s fade in.
    std::vector<float> block{1, -1, 1, -1, 1, -1, 1, -1};
    fade_sample_filter(2, 0, 10)(block, 0.5, 4);
    EXPECT_EQ(block, (std::vector<float>{0.25f, -0.25f, 0.375f, -0.375f, 0.5f, -0.5f, 0.625f, -0.625f}));
    // The last frames of a 10 s file under a 1 s fade out end in silence.
    std::vector<float> tail{0.8f, 0.8f, 0.8f, 0.8f};
    fade_sample_filter(0, 1, 10)(tail, 9.5, 2);
    EXPECT_FLOAT_EQ(tail[0], 0.4f);
    EXPECT_FLOAT_EQ(tail[2], 0.0f);
}

TEST(ChannelFilter, PicksAndVolumesOnOneStereoFrame) {
    struct Case {
        const char* name;
        ChannelMix mix;
        ChannelPick pick;
        float left, right;
    };
    // The frame (0.5, -0.25) through each setting.
    const Case cases[] = {
        {"stereo, both apart", {1, 1, true}, ChannelPick::Both, 0.5f, -0.25f},
        {"stereo, left on both", {1, 1, true}, ChannelPick::Left, 0.5f, 0.5f},
        {"stereo, right on both", {1, 1, true}, ChannelPick::Right, -0.25f, -0.25f},
        {"volumes scale each side", {2, 0.5f, true}, ChannelPick::Both, 1.0f, -0.125f},
        {"left at 0 plays silence on both", {0, 1, true}, ChannelPick::Left, 0.0f, 0.0f},
        {"mono: the mean on both", {1, 1, false}, ChannelPick::Both, 0.125f, 0.125f},
        {"mono of the scaled sides", {2, 2, false}, ChannelPick::Left, 0.25f, 0.25f},
        {"mono with the right silenced", {1, 0, false}, ChannelPick::Right, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        std::vector<float> frame{0.5f, -0.25f, 0.5f, -0.25f};
        channel_sample_filter(c.mix, c.pick)(frame, 0, 48000);
        EXPECT_EQ(frame, (std::vector<float>{c.left, c.right, c.left, c.right})) << c.name;
    }
}

// A block that ends inside a frame leaves that half frame alone, and a
// block without a rate counts its frames a second apart.
TEST(FadeFilter, AHalfFrameAtTheEndAndABlockWithoutARate) {
    std::vector<float> odd{1, 1, 1};
    apply_fade(odd, 0.0, 2, 2.0, 0.0, 10.0);
    EXPECT_EQ(odd, (std::vector<float>{0, 0, 1}));
    std::vector<float> mixed{1, 1, 1};
    apply_channel_mix(mixed, ChannelMix{0.5f, 0.5f, true}, ChannelPick::Both);
    EXPECT_EQ(mixed, (std::vector<float>{0.5f, 0.5f, 1}));
    std::vector<float> frames{1, 1, 1, 1, 1, 1};
    apply_fade(frames, 0.0, 0, 4.0, 0.0, 10.0);
    EXPECT_EQ(frames, (std::vector<float>{0, 0, 0.25f, 0.25f, 0.5f, 0.5f}));
}

TEST(NormalizeFilter, GainUnderTheCeiling) {
    struct Case {
        float in, gain, ceiling, out;
    };
    const Case cases[] = {
        {0.1f, 2.0f, 1.0f, 0.2f},   {-0.1f, 2.0f, 1.0f, -0.2f}, {0.6f, 2.0f, 1.0f, 1.0f},
        {-0.6f, 2.0f, 1.0f, -1.0f}, {0.5f, 1.0f, 0.355f, 0.355f}, {0.3f, 0.5f, 0.355f, 0.15f},
        {0.0f, 31.6f, 0.84f, 0.0f},
    };
    for (const Case& c : cases) {
        std::vector<float> block{c.in, c.in};
        normalize_sample_filter(c.gain, c.ceiling)(block, 0, 48000);
        EXPECT_FLOAT_EQ(block[0], c.out) << c.in << " x " << c.gain << " under " << c.ceiling;
        EXPECT_FLOAT_EQ(block[1], c.out);
    }
}

}  // namespace
}  // namespace zk
