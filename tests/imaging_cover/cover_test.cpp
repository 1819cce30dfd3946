#include <gtest/gtest.h>

#include "imaging/cover/cover.hpp"
#include "tests/support/test_pictures.hpp"

namespace zk {
namespace {

using test::pixel;
using Px = std::array<std::uint8_t, 4>;
using Points = std::vector<std::array<float, 2>>;

constexpr Px WHITE{255, 255, 255, 255};
constexpr Px BLACK{0, 0, 0, 255};

Picture flat(std::uint32_t w, std::uint32_t h, Px colour) {
    return test::rgba_picture(w, h, [&](auto, auto) { return colour; });
}

// Which pixels of a w x h picture are changed, as rows of '#' and '.'.
std::vector<std::string> covered(const Picture& before, const Picture& after) {
    std::vector<std::string> rows(before.height, std::string(before.width, '.'));
    for (std::uint32_t y = 0; y < before.height; ++y)
        for (std::uint32_t x = 0; x < before.width; ++x)
            if (pixel(before, x, y) != pixel(after, x, y)) rows[y][x] = '#';
    return rows;
}

std::vector<std::string> redacted(std::uint32_t w, std::uint32_t h, CoverBox box, CoverOutline outline) {
    const Picture before = flat(w, h, WHITE);
    Picture after = before.clone();
    redact_region(after, box, outline, CoverMode::fill(BLACK));
    return covered(before, after);
}

TEST(Cover, FillCoversOnlyThePartOfTheBoxInsideThePicture) {
    EXPECT_EQ(redacted(6, 4, {3, 2, 100, 100}, {}), (std::vector<std::string>{"......", "......", "...###", "...###"}));
    Picture p = flat(4, 4, WHITE);
    cover_rect(p, {1, 1, 2, 2}, CoverMode::fill({9, 8, 7, 0}));
    EXPECT_EQ(pixel(p, 1, 1), (Px{9, 8, 7, 0}));  // written as it is, see-through
    EXPECT_EQ(pixel(p, 3, 3), WHITE);
    cover_rect(p, {4, 0, 5, 5}, CoverMode::fill(BLACK));  // starts at the edge: nothing
    EXPECT_EQ(covered(flat(4, 4, WHITE), p)[0], "....");
}

TEST(Cover, OutlinesUseThePixelCentresInTheWholeBox) {
    const auto ellipse = redacted(10, 10, {0, 0, 10, 10}, {CoverOutline::Kind::Ellipse, {}});
    EXPECT_EQ(ellipse[5][5], '#');
    EXPECT_EQ(ellipse[0][0], '.');
    EXPECT_EQ(ellipse[9][9], '.');
    EXPECT_EQ(ellipse[0][5], '#');
    const auto triangle = redacted(10, 10, {0, 0, 10, 10}, {CoverOutline::Kind::Free, {{0, 0}, {1, 0}, {0, 1}}});
    EXPECT_EQ(triangle[0][0], '#');
    EXPECT_EQ(triangle[9][9], '.');
    EXPECT_EQ(triangle[0][8], '#');
    EXPECT_EQ(triangle[8][0], '#');
    EXPECT_EQ(triangle[5][5], '.');
    // Even-odd: a square walked twice is crossed twice everywhere; a square
    // joined to a square inside it by a level edge keeps that square as a hole.
    EXPECT_EQ(redacted(6, 6, {0, 0, 6, 6}, {CoverOutline::Kind::Free, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}}}),
              std::vector<std::string>(6, "......"));
    EXPECT_EQ(redacted(6, 6, {0, 0, 6, 6},
                       {CoverOutline::Kind::Free,
                        {{0, 0.5f}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.5f}, {0.34f, 0.5f}, {0.34f, 0.66f},
                         {0.66f, 0.66f}, {0.66f, 0.34f}, {0.34f, 0.34f}, {0.34f, 0.5f}}}),
              (std::vector<std::string>{"######", "######", "##..##", "##..##", "######", "######"}));
    // Measured against the unclipped box: only its left half is in the picture.
    EXPECT_EQ(redacted(4, 2, {2, 0, 4, 2}, {CoverOutline::Kind::Free, {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}}}),
              (std::vector<std::string>{"..##", "..##"}));
    EXPECT_EQ(redacted(4, 4, {0, 0, 4, 4}, {CoverOutline::Kind::Free, {}}), std::vector<std::string>(4, "...."));
}

TEST(Cover, BlurCellsFollowTheBoxSize) {
    // Red is the column number, so the first pixel takes the mean of the first
    // cell's columns: (c - 1) / 2 rounded.
    struct Case {
        std::uint32_t w, h;
        std::uint8_t first;
        std::uint32_t inner;  // a column past the first half cell
    } cases[] = {{30, 20, 2, 15}, {1000, 200, 32, 128}, {200, 100, 10, 100}};
    for (const Case& c : cases) {
        Picture p = test::rgba_picture(c.w, c.h, [](auto x, auto) { return Px{static_cast<std::uint8_t>(std::min(x, 255u)), 0, 0, 255}; });
        cover_rect(p, {0, 0, c.w, c.h}, CoverMode::blur());
        EXPECT_EQ(pixel(p, 0, 0)[0], c.first) << c.w << "x" << c.h;
        EXPECT_EQ(pixel(p, c.inner, c.h - 1)[0], c.inner) << "a ramp stays a ramp inside";
    }
}

TEST(Cover, BlurKeepsAFlatBoxAndAveragesWhatEarlierAreasWrote) {
    Picture p = flat(40, 30, {12, 34, 56, 78});
    cover_rect(p, {5, 5, 50, 50}, CoverMode::blur());
    EXPECT_TRUE(test::same_pixels(p, flat(40, 30, {12, 34, 56, 78})));
    Picture q = flat(8, 8, WHITE);
    cover_rect(q, {0, 0, 4, 8}, CoverMode::fill(BLACK));
    redact_region(q, {0, 0, 8, 8}, {CoverOutline::Kind::Ellipse, {}}, CoverMode::blur());
    EXPECT_EQ(pixel(q, 1, 4), (Px{0, 0, 0, 255}));  // 4-pixel cells: left cells are black
    EXPECT_EQ(pixel(q, 6, 4), WHITE);
    EXPECT_EQ(pixel(q, 0, 0), BLACK);  // outside the ellipse: kept
    EXPECT_EQ(pixel(q, 7, 0), WHITE);
}

TEST(Cover, OneThreadAndAllCoresGiveTheSameBytes) {
    const Picture p = test::noise_picture(1600, 1200);
    for (const CoverOutline& outline : {CoverOutline{}, CoverOutline{CoverOutline::Kind::Free, {{0.1f, 0}, {1, 0.4f}, {0.3f, 1.2f}}}}) {
        auto [one, all] = test::on_one_and_all_threads([&] {
            Picture q = p.clone();
            redact_region(q, {100, 50, 1500, 1300}, outline, CoverMode::blur());
            return q;
        });
        EXPECT_TRUE(test::same_pixels(one, all));
    }
}

}  // namespace
}  // namespace zk
