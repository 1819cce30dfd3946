/*
 * Lays out and draws collages from pictures of known colours, then compares cells, pixels, errors
 * and allocation sizes with numbers worked out by hand. spec_of fills a CollageDesign;
 * collage_cells turns it into rectangles, and make_collage returns the finished canvas or a
 * CanvasError. The pixel tests mostly use a single row, where the cells are easy to work out, and
 * read pixels on both sides of an expected edge.
 */
#include <gtest/gtest.h>

#include "imaging/collage/collage.hpp"
#include "tests/support/allocation_watch.hpp"
#include "tests/support/test_pictures.hpp"

namespace zk {
namespace {

using test::pixel;
using Px = std::array<std::uint8_t, 4>;
using Layout = CollageDesign::Layout;
using Cells = std::vector<CollageCell>;

// This colour differs from those of the pictures laid over it, so a pixel equal to BACK shows that
// no picture covers it.
constexpr Px BACK{1, 2, 3, 255};

Picture flat(std::uint32_t w, std::uint32_t h, Px colour) {
    return test::rgba_picture(w, h, [&](auto, auto) { return colour; });
}

CollageDesign spec_of(Layout layout, std::uint32_t w, std::uint32_t h, std::uint32_t spacing, std::uint32_t columns = 0) {
    CollageDesign s;
    s.layout = layout;
    s.width = w;
    s.height = h;
    s.spacing = spacing;
    s.columns = columns;
    s.background = BACK;
    return s;
}

// Spacing lies around the cells as well as between them. Two columns on 2048 with spacing 16 leave
// (2048 - 3 * 16) / 2 = 1000 each; three pictures in a row on 1000 with spacing 10 leave (1000 -
// 40) / 3 = 320. A featured picture takes two thirds of the width, 800 of 1200, and the others
// share the remaining 400.
TEST(Collage, CellsByLayout) {
    struct Case {
        CollageDesign design;
        std::size_t pictures;
        Cells cells;
    } cases[] = {
        {spec_of(Layout::Grid, 2048, 2048, 16, 2), 4,
         {{16, 16, 1000, 1000}, {1032, 16, 1000, 1000}, {16, 1032, 1000, 1000}, {1032, 1032, 1000, 1000}}},
        {spec_of(Layout::Grid, 1000, 1000, 0, 3), 2, {{0, 0, 500, 1000}, {500, 0, 500, 1000}}},  // 3 columns, 2 used
        {spec_of(Layout::Grid, 300, 200, 0, 3), 5,
         {{0, 0, 100, 100}, {100, 0, 100, 100}, {200, 0, 100, 100}, {0, 100, 100, 100}, {100, 100, 100, 100}}},
        {spec_of(Layout::Row, 1000, 500, 10), 3, {{10, 10, 320, 480}, {340, 10, 320, 480}, {670, 10, 320, 480}}},
        {spec_of(Layout::Column, 100, 70, 10), 2, {{10, 10, 80, 20}, {10, 40, 80, 20}}},
        {spec_of(Layout::Featured, 1200, 800, 0), 3, {{0, 0, 800, 800}, {800, 0, 400, 400}, {800, 400, 400, 400}}},
        {spec_of(Layout::Featured, 1200, 800, 20), 1, {{20, 20, 1160, 760}}},
        {spec_of(Layout::Row, 10, 10, 20), 2, {{20, 20, 1, 1}, {40, 20, 1, 1}}},  // no room left
        {spec_of(Layout::Grid, 10, 10, 0), 0, {}},
    };
    // The five-picture grid shows that a short last row keeps its cell width and is not stretched.
    // In the row with no room the cells are raised to 1 pixel, but the second still starts at 20 +
    // 0 + 20 = 40, so the raised width does not enter the positions.
    for (const Case& c : cases) EXPECT_EQ(collage_cells(c.design, c.pictures), c.cells) << int(c.design.layout) << " " << c.pictures;
}

TEST(Collage, ASquarePictureShownWholeOrFillingA300By200Cell) {
    // Thirds from the top: red, green, blue.
    const Picture square = test::rgba_picture(30, 30, [](auto, auto y) {
        return y < 10 ? Px{255, 0, 0, 255} : y < 20 ? Px{0, 255, 0, 255} : Px{0, 0, 255, 255};
    });
    const Picture pics[] = {square.clone()};
    CollageDesign s = spec_of(Layout::Row, 300, 200, 0);
    s.whole = true;
    // Shown whole, the square becomes 200 x 200 and is centred, leaving (300 - 200) / 2 = 50
    // columns of background on each side. The picture covers columns 50 to 249, and the checks sit
    // on both sides of each edge.
    auto whole = make_collage(pics, s);
    ASSERT_TRUE(whole);
    EXPECT_EQ(pixel(*whole, 49, 100), BACK);
    EXPECT_EQ(pixel(*whole, 50, 100), (Px{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*whole, 249, 100), (Px{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*whole, 250, 100), BACK);
    EXPECT_EQ(pixel(*whole, 150, 0), (Px{255, 0, 0, 255}));
    s.whole = false;  // 300 x 300, its middle 200 rows kept
    auto filled = make_collage(pics, s);
    ASSERT_TRUE(filled);
    // The kept rows are 50 to 249 of the enlarged picture, whose colours change at rows 100 and
    // 200. Output rows 0, 100 and 199 are therefore its rows 50, 150 and 249: red, green and blue.
    EXPECT_EQ(pixel(*filled, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*filled, 299, 100), (Px{0, 255, 0, 255}));
    EXPECT_EQ(pixel(*filled, 299, 199), (Px{0, 0, 255, 255}));
}

TEST(Collage, RoundedCornersAndBackgroundAlpha) {
    const Picture pics[] = {flat(50, 50, {200, 200, 200, 255}), flat(50, 50, {200, 200, 200, 255})};
    CollageDesign s = spec_of(Layout::Row, 200, 100, 0);
    s.corners = 1000;  // held to 50: half circles at the short ends of 100 x 100 cells
    auto out = make_collage(pics, s);
    ASSERT_TRUE(out);
    EXPECT_EQ(pixel(*out, 0, 0), BACK);
    EXPECT_EQ(pixel(*out, 50, 50), (Px{200, 200, 200, 255}));
    // The centre of this pixel is about 48.5 from the centre of the circle, inside the radius of
    // 50. That of the pixel at (10, 10) is 39.5 away on both axes, about 55.9 in all, and so
    // outside.
    EXPECT_EQ(pixel(*out, 1, 50), (Px{200, 200, 200, 255}));
    EXPECT_EQ(pixel(*out, 10, 10), BACK);  // outside the circle of radius 50
    // The canvas keeps the background's alpha even under opaque pictures, so with alpha 0 the
    // whole result is see-through.
    s.background = {9, 9, 9, 0};
    out = make_collage(pics, s);
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) ASSERT_EQ(pixel(*out, x, y)[3], 0);
}

// The background counts twice: once under the picture inside its tile, and once as the canvas that
// the tile is laid over.
TEST(Collage, WholePicturesLieOverTheBackgroundWithStraightAlpha) {
    const Picture pics[] = {flat(10, 10, {255, 0, 0, 128})};
    CollageDesign s = spec_of(Layout::Row, 10, 10, 0);
    s.whole = true;
    s.background = {0, 0, 255, 128};
    // The tile: a = 0.502 + 0.502 - 0.252 = 0.752 (191), red = 255 * 0.502 /
    // 0.752 = 170.2 (170), blue = 255 * 0.502 * 0.498 / 0.752 = 84.8 (84). The
    // canvas keeps its alpha and moves toward the tile by t = 191 / 255:
    // red 170 t = 127.3, blue 255 (1 - t) + 84 t = 126.9.
    auto out = make_collage(pics, s);
    ASSERT_TRUE(out);
    EXPECT_EQ(pixel(*out, 5, 5), (Px{127, 0, 127, 128}));
}

TEST(Collage, CanvasBoundsAreCheckedBeforeAnyAllocation) {
    // The height follows from the width: 2048 * 9 / 16 = 1152. In the next case 256 / 1000 is
    // below one pixel and is raised to 1.
    EXPECT_EQ(collage_canvas(2048, 16, 9), (CanvasSize{2048, 1152}));
    EXPECT_EQ(collage_canvas(256, 1000, 1), (CanvasSize{256, 1}));
    const auto refused = collage_canvas(8192, 1, 100000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().field, "ratio");
    EXPECT_EQ(refused.error().message, "gives a 8192x819200000 canvas; the most is 16384 pixels a side and 268435456 in all");
    const Picture pics[] = {flat(4, 4, BACK)};
    std::expected<Picture, CanvasError> out;
    // The call is made inside the watch and its result stored outside. This canvas would need
    // about 27 TB, so the size must be refused before memory is asked for; the 4096 bytes allowed
    // below leave room for the error's text.
    const std::size_t largest = test::largest_allocation_during([&] { out = make_collage(pics, spec_of(Layout::Grid, 8192, 819200000, 0)); });
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().field, "ratio");
    EXPECT_LT(largest, 4096u);
}

TEST(Collage, AThinPictureFillingACellCostsOnlyTheCell) {
    // Filling a 500 x 500 cell enlarges a 1 x 4000 strip to 500 x 2,000,000;
    // only the middle 500 rows are ever made.
    const Picture pics[] = {test::rgba_picture(1, 4000, [](auto, auto y) { return Px{static_cast<std::uint8_t>(y % 256), 0, 0, 255}; })};
    std::expected<Picture, CanvasError> out;
    const std::size_t largest = test::largest_allocation_during([&] { out = make_collage(pics, spec_of(Layout::Row, 500, 500, 0)); });
    ASSERT_TRUE(out);
    // The fully enlarged strip would take 500 * 2,000,000 * 4 bytes, 4 GB, while the canvas itself
    // takes 1 MB.
    EXPECT_LT(largest, 8'000'000u);
    // The cut starts at row (2,000,000 - 500) / 2 = 999,750, so output row 250 is enlarged row
    // 1,000,000. Divided by the scale of 500 that is source row 2000, whose red is 208.
    EXPECT_EQ(pixel(*out, 250, 250)[0], 2000 % 256);
}

TEST(Collage, OneThreadAndAllCoresGiveTheSameBytes) {
    std::vector<Picture> pics;
    // The widths run from 700 to 900, so the pictures are scaled and cut differently from one
    // another.
    for (unsigned k = 0; k < 5; ++k) pics.push_back(test::noise_picture(700 + 50 * k, 500, 4, k));
    for (bool whole : {false, true}) {
        CollageDesign s = spec_of(Layout::Featured, 2000, 1500, 12);
        s.whole = whole;
        s.corners = 40;
        auto [one, all] = test::on_one_and_all_threads([&] { return *make_collage(pics, s); });
        EXPECT_TRUE(test::same_pixels(one, all)) << whole;
    }
}

}  // namespace
}  // namespace zk
