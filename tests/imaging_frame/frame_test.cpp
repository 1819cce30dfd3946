/*
 * Draws photos on framed canvases and compares sizes, pixels and errors with values worked out by
 * hand. frame_canvas_size turns a photo's size and a FrameDesign into the canvas size, and
 * draw_frame returns the picture with background, shadow and rounded photo, or a CanvasError.
 * box_blur is tested alone and also serves to compute the expected shadow. The last test repeats
 * the drawing and the blur on one thread and on all cores and asks for equal results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "imaging/frame/frame.hpp"
#include "tests/support/allocation_watch.hpp"
#include "tests/support/test_pictures.hpp"

namespace zk {
namespace {

using test::pixel;
using Px = std::array<std::uint8_t, 4>;

constexpr Px RED{255, 0, 0, 255};
constexpr Px GREY{100, 100, 100, 255};

// Makes the plainest design, one colour and a padding, to which a test adds only what it is about.
FrameDesign colour_spec(Px colour, std::uint32_t padding = 0) {
    FrameDesign design;
    design.background.fill = FrameBackground::Color{colour};
    design.padding = padding;
    return design;
}

Picture flat(std::uint32_t w, std::uint32_t h, Px colour) {
    return test::rgba_picture(w, h, [&](auto, auto) { return colour; });
}

// Padding is added on both sides first, so 1000 x 800 with 100 becomes 1200 x 1000. The ratio then
// enlarges one side and shrinks neither: 16:9 widens to 1000 * 16 / 9 = 1778, and 1:1 raises the
// height to 1200.
TEST(FrameCanvas, SizesFromPaddingAndRatio) {
    struct Case {
        std::uint32_t w, h, padding;
        float ratio;  // 0: none
        CanvasSize size;
    } cases[] = {
        {1000, 800, 100, 0, {1200, 1000}},
        {1000, 800, 100, 1.0f, {1200, 1200}},
        {1000, 800, 100, 16.0f / 9.0f, {1778, 1000}},
        {1000, 800, 0, 4.0f / 5.0f, {1000, 1250}},
        {1000, 800, 500, 0, {2000, 1800}},
    };
    for (const Case& c : cases) {
        FrameDesign design = colour_spec(GREY, c.padding);
        design.has_ratio = c.ratio > 0;
        design.ratio = c.ratio;
        EXPECT_EQ(frame_canvas_size(c.w, c.h, design), c.size) << c.ratio;
    }
}

// The error names the setting that first takes the canvas over the bound, so that the right field
// can be marked. A photo too large by itself gives an empty name, even when padding and a ratio
// are set as well, because changing those could not help.
TEST(FrameCanvas, OversizedCanvasesAreRefusedOnTheFieldThatAskedBeforeAnyAllocation) {
    struct Case {
        std::uint32_t w, h, padding, ratio_w, ratio_h;
        const char* field;
    } cases[] = {
        {1000, 800, 0, 1, 100000, "ratio"},
        {1000, 800, 0, 100000, 1, "ratio"},
        {1000, 800, 4'000'000'000u, 0, 0, "padding"},
        {1000, 800, 7693, 0, 0, "padding"},  // 16386 wide
        {16385, 1, 0, 0, 0, ""},             // the photo alone
        {16385, 1, 5, 2, 1, ""},
    };
    for (const Case& c : cases) {
        FrameDesign design = colour_spec(GREY, c.padding);
        design.has_ratio = c.ratio_w > 0;
        design.ratio = c.ratio_w ? float(c.ratio_w) / float(c.ratio_h) : 0;
        // The photo is made before the watch starts. The widest one takes over 65,000 bytes, which
        // would otherwise exceed the 4096 allowed.
        const Picture photo = flat(c.w, c.h, RED);
        std::expected<Picture, CanvasError> out;
        const std::size_t largest = test::largest_allocation_during([&] { out = draw_frame(photo, design); });
        ASSERT_FALSE(out) << c.field;
        EXPECT_EQ(out.error().field, c.field);
        EXPECT_LT(largest, 4096u) << c.field;
    }
    // 1000 + 2 * 7692 is exactly 16384, the largest side allowed; one more pixel of padding gives
    // 16386 and is refused above. The message that follows needs sums wider than 32 bits, since
    // 1000 + 2 * 4,000,000,000 would wrap.
    EXPECT_EQ(frame_canvas_size(1000, 800, colour_spec(GREY, 7692))->width, 16384u);
    EXPECT_EQ(frame_canvas_size(1000, 800, colour_spec(GREY, 4'000'000'000u)).error().message,
              "gives a 8000001000x8000000800 canvas; the most is 16384 pixels a side and 268435456 in all");
}

TEST(Frame, PhotoIsCentredOnAnOpaqueColourCanvas) {
    // The colour has alpha 0, yet the canvas must come out with alpha 255 and the colour
    // unchanged.
    FrameDesign design = colour_spec({10, 20, 30, 0}, 100);
    design.has_ratio = true;
    design.ratio = 16.0f / 9.0f;
    auto out = draw_frame(flat(1000, 800, RED), design);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width, 1778u);
    ASSERT_EQ(out->height, 1000u);
    // The photo starts at column (1778 - 1000) / 2 = 389 and ends at 1388, in rows 100 to 899.
    // These two checks take its opposite corners, and the loop below takes the pixels just outside
    // each side.
    EXPECT_EQ(pixel(*out, 389, 100), RED);
    EXPECT_EQ(pixel(*out, 1388, 899), RED);
    for (auto [x, y] : {std::pair{388u, 100u}, {389u, 99u}, {1389u, 899u}, {1388u, 900u}, {0u, 0u}})
        EXPECT_EQ(pixel(*out, x, y), (Px{10, 20, 30, 255})) << x << "," << y;
}

// A pixel on the rounded edge mixes photo and background by how far it is covered. At 0.964 the
// red is 255 * 0.964 + 100 * 0.036, about 249, and green and blue are 100 * 0.036, about 4.
TEST(Frame, CornersAreHeldToHalfTheShorterSide) {
    FrameDesign design = colour_spec(GREY, 2);
    design.corners = 900;  // held to 4 on a 10 x 8 photo: the short sides become half circles
    auto out = draw_frame(flat(10, 8, RED), design);
    ASSERT_TRUE(out);
    EXPECT_EQ(pixel(*out, 2, 2), GREY);        // the photo's corner pixel is cut away
    EXPECT_EQ(pixel(*out, 2 + 5, 2), RED);     // the middle of the long side stays
    // The tip of the half circle is covered 4.5 - sqrt(12.5) = 0.964.
    EXPECT_EQ(pixel(*out, 2, 2 + 4), (Px{249, 4, 4, 255}));
}

TEST(Frame, GradientRunsAlongTheDiagonal) {
    const auto gradients = frame_gradients();
    ASSERT_EQ(gradients.size(), 9u);
    EXPECT_EQ(gradients[0], (std::vector<RgbaColor>{{0xf4, 0x72, 0xb6, 255}, {0xfb, 0x92, 0x3c, 255}, {0xfa, 0xcc, 0x15, 255}}));
    FrameDesign design;
    design.background.fill = FrameBackground::Gradient{gradients[1]};
    // The 10 x 10 photo gets a 110 x 110 canvas, so width plus height is 220, the divisor used for
    // the last pixel below.
    design.padding = 50;
    auto out = draw_frame(flat(10, 10, RED), design);
    ASSERT_TRUE(out);
    EXPECT_EQ(pixel(*out, 0, 0), (Px{0x93, 0xc5, 0xfd, 255}));
    // (w + h - 2) / (w + h) of the way to white at the bottom-right pixel.
    const float s = 218.0f / 220.0f;
    // The last pixel stops just short of white: its red is 255 * 0.991 + 147 * 0.009, which rounds
    // to 254.
    EXPECT_EQ(pixel(*out, 109, 109), (Px{static_cast<std::uint8_t>(std::lround(255 * s + 0x93 * (1 - s))),
                                         static_cast<std::uint8_t>(std::lround(255 * s + 0xc5 * (1 - s))),
                                         static_cast<std::uint8_t>(std::lround(255 * s + 0xfd * (1 - s))), 255}));
    design.background.fill = FrameBackground::Gradient{};  // an empty list is white
    EXPECT_EQ(pixel(*draw_frame(flat(10, 10, RED), design), 3, 70), (Px{255, 255, 255, 255}));
}

TEST(Frame, ShadowIsTheBlurredCoverageMovedDownAThird) {
    // A fully transparent photo shows the shadowed background, so the canvas is
    // the background darkened by the mask alone; alpha is 255 everywhere.
    for (std::uint32_t shadow : {1u, 9u}) {
        FrameDesign design = colour_spec({200, 200, 200, 255}, 12);
        design.shadow = shadow;
        auto out = draw_frame(flat(16, 10, {0, 0, 0, 0}), design);
        ASSERT_TRUE(out);
        // The canvas is 16 + 2 * 12 = 40 wide and 10 + 2 * 12 = 34 high. The mask starts as the
        // photo's rectangle, moved down by a third of the shadow in whole pixels: 0 rows for 1 and
        // 3 rows for 9.
        std::vector<float> mask(40 * 34, 0.0f);
        for (std::uint32_t y = 12 + shadow / 3; y < 22 + shadow / 3; ++y)
            for (std::uint32_t x = 12; x < 28; ++x) mask[y * 40 + x] = 1.0f;
        // The blur radius is 1 for a shadow of 1 and 4 for a shadow of 9. The move and the blur
        // have to match draw_frame exactly, as every pixel is compared without tolerance.
        mask = box_blur(mask, 40, 34, shadow == 1 ? 1 : 4);
        for (std::uint32_t y = 0; y < 34; ++y)
            for (std::uint32_t x = 0; x < 40; ++x) {
                // Where the mask is 1 the background loses 45 % of its light, 200 becoming 110;
                // where it is 0 it stays 200.
                const auto v = static_cast<std::uint8_t>(std::lround(200.0f * (1.0f - 0.45f * mask[y * 40 + x])));
                ASSERT_EQ(pixel(*out, x, y), (Px{v, v, v, 255})) << shadow << " at " << x << "," << y;
            }
    }
}

TEST(Frame, SeeThroughPhotoPixelsMixWithTheBackground) {
    auto out = draw_frame(flat(4, 4, {255, 0, 0, 51}), colour_spec({0, 0, 255, 255}, 1));
    ASSERT_TRUE(out);
    // An alpha of 51 is 51 / 255 = 0.2, so red is 255 * 0.2 = 51 and blue 255 * 0.8 = 204.
    EXPECT_EQ(pixel(*out, 2, 2), (Px{51, 0, 204, 255}));
}

TEST(Frame, SmallBackgroundPictureIsEnlargedToCoverThenCut) {
    // A 2 x 2 picture of four colours under a 100 x 60 canvas: scaled to
    // 100 x 100, its middle 60 rows are kept, so the quadrants meet in the middle.
    const Px q[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 128}};
    FrameDesign design;
    design.background.fill = FrameBackground::Image{test::rgba_picture(2, 2, [&](auto x, auto y) { return q[y * 2 + x]; }), 0};
    // The padding turns the 44 x 4 photo into the 100 x 60 canvas: 44 + 56 and 4 + 56. The photo
    // stays in the middle, leaving the four corners to the background.
    design.padding = 28;
    auto out = draw_frame(flat(44, 4, GREY), design);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width, 100u);
    ASSERT_EQ(out->height, 60u);
    EXPECT_EQ(pixel(*out, 0, 0), q[0]);
    EXPECT_EQ(pixel(*out, 99, 0), q[1]);
    EXPECT_EQ(pixel(*out, 0, 59), q[2]);
    EXPECT_EQ(pixel(*out, 99, 59), (Px{255, 255, 0, 255}));  // alpha becomes 255
    // The blurred background of a flat picture stays that colour.
    design.background.fill = FrameBackground::Image{flat(3, 5, {9, 99, 199, 255}), 30};
    out = draw_frame(flat(44, 4, GREY), design);
    EXPECT_EQ(pixel(*out, 7, 50), (Px{9, 99, 199, 255}));
}

// The longer side becomes 2400, whether that shrinks the picture or enlarges it: 300 x 200 grows
// eightfold to 2400 x 1600. For 1 x 9000 the width would be 0.27 and is held to 1. Three channels
// come out as four.
TEST(Frame, BackdropFitsInside2400Pixels) {
    for (auto [w, h, fw, fh] : {std::array{4800u, 1200u, 2400u, 600u}, {300u, 200u, 2400u, 1600u}, {1u, 9000u, 1u, 2400u}}) {
        Picture p = Picture::allocate(w, h, 3);
        const Picture fitted = frame_backdrop(p);
        EXPECT_EQ(std::pair(fitted.width, fitted.height), std::pair(fw, fh));
        EXPECT_EQ(fitted.channels, 4);
    }
}

TEST(BoxBlur, FlatStaysFlatAndTheSumIsKept) {
    const std::vector<float> flat_plane(37 * 23, 0.37f);
    // The radii include 100, larger than both sides of the plane, so the window reaches past both
    // edges at once. Samples out there must not pull the average down.
    for (std::uint32_t r : {0u, 1u, 5u, 100u})
        for (float v : box_blur(flat_plane, 37, 23, r)) ASSERT_NEAR(v, 0.37f, 1e-6f) << r;

    std::vector<float> spot(61 * 61, 0.0f);
    spot[30 * 61 + 30] = 1000.0f;
    const std::vector<float> out = box_blur(spot, 61, 61, 3);
    // The spot is 30 samples from each edge and spreads by only 9, so nothing reaches an edge and
    // the whole 1000 must still be there.
    EXPECT_NEAR(std::accumulate(out.begin(), out.end(), 0.0), 1000.0, 1e-3);
    EXPECT_GT(out[30 * 61 + 30], out[30 * 61 + 33]);
    EXPECT_GT(out[30 * 61 + 39], 0.0f);  // three rounds of radius 3 reach 9 samples
    EXPECT_NEAR(out[30 * 61 + 40], 0.0f, 1e-5f);  // up to the running sums' rounding
    // The spread must be the same to the left, right, top and bottom; a window off by one sample
    // in either pass would make it lopsided.
    for (int d = 1; d <= 9; ++d) {
        EXPECT_NEAR(out[30 * 61 + 30 - d], out[30 * 61 + 30 + d], 1e-4f) << d;
        EXPECT_NEAR(out[(30 - d) * 61 + 30], out[30 * 61 + 30 + d], 1e-4f) << d;
    }
    // Radius 0 must return the input exactly, without rounding.
    EXPECT_EQ(box_blur(spot, 61, 61, 0), spot);
}

TEST(Frame, OneThreadAndAllCoresGiveTheSameBytes) {
    FrameDesign design;
    design.background.fill = FrameBackground::Image{test::noise_picture(900, 700), 40};
    design.padding = 120;
    design.corners = 60;
    design.shadow = 50;
    const Picture photo = test::noise_picture(1400, 1000, 4, 3);
    auto [one, all] = test::on_one_and_all_threads([&] { return *draw_frame(photo, design); });
    EXPECT_TRUE(test::same_pixels(one, all));
    std::vector<float> plane(1500 * 1100);
    // The values repeat every 977 samples while a row has 1500, so neighbouring rows differ and a
    // row taken from the wrong place would show.
    for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = float(i % 977);
    auto [b1, ball] = test::on_one_and_all_threads([&] { return box_blur(plane, 1500, 1100, 17); });
    // The floats are compared exactly. Rounding in a running sum depends on where the sum starts,
    // so the way the work is split between threads must not move those starts.
    EXPECT_EQ(b1, ball);
}

}  // namespace
}  // namespace zk
