/*
 * Runs adjust_image on small pictures of known colours and on noise, and compares the resulting
 * pixels with worked numbers or with a second run. The single-slider tests set one field of
 * Adjustments through one() and read back one pixel through adjusted(). The later tests cover what
 * must hold for whole pictures: unchanged bytes for zero sliders, reuse of a spare picture's
 * memory, and equal results on one thread and on all cores.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "imaging/adjust/adjust.hpp"
#include "tests/support/test_pictures.hpp"

namespace zk {
namespace {

using test::pixel;
using Px = std::array<std::uint8_t, 4>;

Picture flat(std::uint32_t w, std::uint32_t h, Px colour) {
    return test::rgba_picture(w, h, [&](auto, auto) { return colour; });
}

// The picture is a single pixel at (0, 0), so a slider that looks at neighbours finds none of
// another colour.
Px adjusted(Px colour, const Adjustments& a) { return pixel(adjust_image(flat(1, 1, colour), a), 0, 0); }

// The slider is a pointer to a member, which lets a table of cases name a field as data. The other
// fields keep their defaults.
Adjustments one(float Adjustments::*slider, float value) {
    Adjustments a;
    a.*slider = value;
    return a;
}

// One stop of exposure doubles the linear light, not the stored byte: 128 is about 0.216 linear,
// doubled 0.432, which is stored as 175.56 and rounds to 176. In the hue cases the negative third
// is held to 0 and two thirds of 255 is 170; 540 degrees is one full turn more than 180 and gives
// the same colour.
TEST(Adjust, SingleSlidersGiveTheirNumbers) {
    struct Case {
        float Adjustments::*slider;
        float value;
        Px in, out;
    } cases[] = {
        {&Adjustments::exposure, 1, {128, 128, 128, 255}, {176, 176, 176, 255}},  // 175.56
        {&Adjustments::exposure, 1, {255, 255, 255, 7}, {255, 255, 255, 7}},
        {&Adjustments::exposure, 9, {128, 128, 128, 255}, {255, 255, 255, 255}},  // held to 3 stops
        {&Adjustments::hue, 180, {255, 0, 0, 255}, {0, 170, 170, 255}},           // -1/3, 2/3, 2/3
        {&Adjustments::hue, 540, {255, 0, 0, 255}, {0, 170, 170, 255}},
        {&Adjustments::contrast, -100, {30, 200, 90, 255}, {128, 128, 128, 255}},
    };
    for (const Case& c : cases) EXPECT_EQ(adjusted(c.in, one(c.slider, c.value)), c.out) << c.value;
}

TEST(Adjust, ColourSlidersMoveTheRightChannels) {
    const Px grey{128, 128, 128, 255};
    const Px warm = adjusted(grey, one(&Adjustments::temperature, 100));
    EXPECT_GT(warm[0], 128);
    EXPECT_LT(warm[2], 128);
    EXPECT_LT(adjusted(grey, one(&Adjustments::tint, 100))[1], 128);
    const Px dull = adjusted({200, 100, 50, 255}, one(&Adjustments::saturation, -100));
    EXPECT_EQ(dull[0], dull[1]);
    EXPECT_EQ(dull[1], dull[2]);
    // The weighted sum is 42.52 + 71.52 + 3.61 = 117.65. The tolerance of 2 leaves room for
    // rounding and for a slightly different way of reaching the grey.
    EXPECT_NEAR(dull[0], 0.2126 * 200 + 0.7152 * 100 + 0.0722 * 50, 2.0);
}

// Noise has many different byte values, so a needless conversion there and back would show up as a
// changed pixel.
TEST(Adjust, AllZeroIsTheSameBytes) {
    const Picture p = test::noise_picture(31, 17);
    EXPECT_TRUE(test::same_pixels(adjust_image(p, Adjustments{}), p));
}

// Red must rise from 100 even where alpha is 0. Colours multiplied by alpha on the way would come
// out as 0 instead.
TEST(Adjust, TransparentPixelsKeepAlphaZeroWhileTheirColoursChange) {
    const Picture out = adjust_image(flat(3, 2, {100, 50, 20, 0}), one(&Adjustments::brightness, 60));
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) {
            EXPECT_EQ(pixel(out, x, y)[3], 0);
            EXPECT_GT(pixel(out, x, y)[0], 100);
        }
}

// Two runs on the same picture must agree, so the grain may not come from a random state that
// moves on between calls. Pictures of 1 x 1 and 5 x 4 must agree at (0, 0), so it may not depend
// on the size either.
TEST(Adjust, GrainDependsOnlyOnThePlace) {
    const Adjustments a = one(&Adjustments::grain, 50);
    const Picture p = test::noise_picture(40, 30);
    EXPECT_TRUE(test::same_pixels(adjust_image(p, a), adjust_image(p, a)));
    // A 1 x 1 picture takes the grain of (0, 0), where z = -0.5: darker.
    const Px single = adjusted({128, 128, 128, 255}, a);
    EXPECT_LT(single[0], 128);
    EXPECT_EQ(single, pixel(adjust_image(flat(5, 4, {128, 128, 128, 255}), a), 0, 0));
}

TEST(Adjust, NegativeDehazeMixesTowardTheBrightestBlurredDarkPixel) {
    // Under 1000 pixels the haze colour is the single pixel of largest blurred
    // dark value: inside the white half. -100 mixes 60 % toward it.
    const Picture p = test::rgba_picture(30, 20, [](auto x, auto) { return x < 12 ? Px{50, 50, 50, 255} : Px{255, 255, 255, 255}; });
    const Picture out = adjust_image(p, one(&Adjustments::dehaze, -100));
    // The left edge starts at 50 and goes 60 % of the way to 255: 20 + 153 = 173.
    EXPECT_NEAR(pixel(out, 0, 0)[0], 50 * 0.4 + 255 * 0.6, 1.0);
    EXPECT_EQ(pixel(out, 29, 19)[0], 255);
}

TEST(Adjust, ASpareOfTheSizeIsWrittenIntoAndAnyOtherIsLeft) {
    const Picture p = test::noise_picture(37, 21);
    Adjustments a;
    a.exposure = 0.5f;
    a.clarity = 20;
    // Both a real adjustment and the all-zero one are run, since the spare must also be used when
    // no pixel changes.
    for (const Adjustments& values : {a, Adjustments{}}) {
        const Picture fresh = adjust_image(p, values);
        Picture spare = Picture::allocate(37, 21, 4);
        // The address is taken before the move, because the spare no longer owns the memory
        // afterwards. The check below then tells reuse from a fresh allocation.
        const std::uint8_t* memory = spare.pixels.data();
        const Picture into = adjust_image(p, values, std::move(spare));
        EXPECT_EQ(into.pixels.data(), memory);
        EXPECT_TRUE(test::same_pixels(into, fresh));
        // Turned, another layout, empty.
        for (const auto& [w, h, channels] : {std::tuple{21u, 37u, 4}, {37u, 21u, 3}, {0u, 0u, 4}}) {
            // The turned picture has the same number of bytes as the right one, so comparing byte
            // counts alone would wrongly accept it. The case of width 0 uses an empty Picture.
            Picture other = w ? Picture::allocate(w, h, std::uint8_t(channels)) : Picture{};
            const Picture made = adjust_image(p, values, std::move(other));
            EXPECT_TRUE(test::same_pixels(made, fresh)) << w << " x " << h;
        }
    }
}

TEST(Adjust, OneThreadAndAllCoresGiveTheSameBytes) {
    Adjustments a;
    // The loop counts up in threes, giving the 18 sliders the distinct values 10, 13 and so on up
    // to 61, so that every stage runs.
    float v = 7;
    for (float* s : {&a.exposure, &a.brightness, &a.contrast, &a.highlights, &a.shadows, &a.whites, &a.blacks,
                     &a.gamma, &a.temperature, &a.tint, &a.saturation, &a.vibrance, &a.hue, &a.clarity,
                     &a.sharpness, &a.noise_reduction, &a.grain, &a.dehaze})
        *s = (v += 3);
    // The loop left exposure at 10, which would be held to 3 stops and push much of the picture to
    // white, hiding differences in the other stages.
    a.exposure = 0.5f;
    const Picture p = test::noise_picture(1300, 900);
    auto [one_thread, all] = test::on_one_and_all_threads([&] { return adjust_image(p, a); });
    EXPECT_TRUE(test::same_pixels(one_thread, all));
}

}  // namespace
}  // namespace zk
