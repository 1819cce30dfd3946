/*
 * Checks resizing by properties that hold whatever the exact filter weights are, and by small
 * cases worked out by hand. Flat colour must stay flat, equal sizes under the triangle filter must
 * change nothing, and a window must match the same cut of the full result. The last test compares
 * one thread with all of them byte for byte, so splitting the work may not affect rounding.
 */
#include <gtest/gtest.h>

#include "codec/resample.hpp"
#include "tests/support/test_pictures.hpp"

namespace zk {
namespace {

using test::noise_picture;
using test::pixel;
using test::same_pixels;

constexpr ResizeFilter FILTERS[] = {ResizeFilter::Lanczos3, ResizeFilter::CatmullRom, ResizeFilter::Triangle,
                                    ResizeFilter::Area};

TEST(Resample, FlatPicturesStayFlatWithEveryFilterAndLayout) {
    for (ResizeFilter f : FILTERS)
        for (std::uint8_t channels = 1; channels <= 4; ++channels)
            for (auto [w, h] : {std::pair{7u, 300u}, std::pair{301u, 2u}, std::pair{1u, 1u}}) {
                Picture p = Picture::allocate(40, 30, channels);
                // Each channel gets its own level, 60, 110, 160 or 210, so a mix-up between
                // channels shows as well as weights that do not sum to one.
                for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels.data()[i] = static_cast<std::uint8_t>(60 + i % channels * 50);
                const Picture out = resize_picture(p, w, h, f);
                ASSERT_EQ(out.width, w);
                ASSERT_EQ(out.height, h);
                ASSERT_EQ(out.channels, channels);
                for (std::size_t i = 0; i < out.pixels.size(); ++i)
                    ASSERT_EQ(out.pixels.data()[i], 60 + i % channels * 50) << int(f) << " " << w << "x" << h;
            }
}

TEST(Resample, AreaAveragesTheCoveredBlocks) {
    // 4 x 2 grey values 0 10 20 30 / 40 50 60 70 halved: each output is the mean of a 2 x 2 block.
    Picture p = Picture::allocate(4, 2, 1);
    for (int i = 0; i < 8; ++i) p.pixels.data()[i] = static_cast<std::uint8_t>(10 * i);
    const Picture out = resize_picture(p, 2, 1, ResizeFilter::Area);
    // (0 + 10 + 40 + 50) / 4 = 25, and the right block gives (20 + 30 + 60 + 70) / 4 = 45.
    EXPECT_EQ(out.pixels.data()[0], 25);
    EXPECT_EQ(out.pixels.data()[1], 45);
}

TEST(Resample, SameSizeTriangleIsTheIdentity) {
    const Picture p = noise_picture(33, 17);
    // At equal scale the triangle weighs a pixel's own centre 1 and its neighbours 0.
    EXPECT_TRUE(same_pixels(resize_picture(p, 33, 17, ResizeFilter::Triangle), p));
}

TEST(Resample, AWindowEqualsTheCutOfTheWholeResult) {
    const Picture p = noise_picture(61, 47, 3);
    for (ResizeFilter f : FILTERS)
        for (auto [w, h] : {std::pair{500u, 20u}, std::pair{23u, 400u}}) {
            const Picture whole = resize_picture(p, w, h, f);
            // For 500 x 20 this is 250 x 10 at (166, 5): off every edge, so the filter must reach
            // source pixels beyond the window's own area.
            const ResizeWindow win{w / 3, h / 4, w / 2, h / 2};
            const Picture part = resize_window(p, w, h, f, win);
            ASSERT_EQ(part.width, win.width);
            ASSERT_EQ(part.height, win.height);
            for (std::uint32_t y = 0; y < win.height; ++y)
                for (std::uint32_t x = 0; x < win.width; ++x)
                    ASSERT_EQ(pixel(part, x, y), pixel(whole, win.x + x, win.y + y)) << int(f);
        }
}

TEST(Resample, OneThreadAndAllCoresGiveTheSameBytes) {
    const Picture p = noise_picture(1500, 1100);
    for (ResizeFilter f : FILTERS) {
        auto [one, all] = test::on_one_and_all_threads([&] { return resize_picture(p, 613, 1999, f); });
        EXPECT_TRUE(same_pixels(one, all)) << int(f);
    }
}

}  // namespace
}  // namespace zk
