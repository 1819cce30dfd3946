// AVIF pictures larger than AV1 decoders commonly take are written as a grid
// of tiles, which our reader and another program's put back together.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "codec/codec.hpp"
#include "codec/formats.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_pictures.hpp"

namespace fs = std::filesystem;
using namespace zk;

namespace {

class AvifGridTest : public zk::test::TempDirTest {};

// Shading that tells every place apart, so a tile put in the wrong place
// shows, with edges that cross the seams.
Picture shading(std::uint32_t w, std::uint32_t h, std::uint8_t channels) {
    Picture p = Picture::allocate(w, h, channels);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* row = p.row(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = row + std::size_t(x) * channels;
            px[0] = static_cast<std::uint8_t>(std::uint64_t(x) * 255 / w);
            px[1] = static_cast<std::uint8_t>(std::uint64_t(y) * 255 / h);
            px[2] = ((x / 1000 + y / 1000) % 2) ? 180 : 60;
            if (channels == 4) px[3] = static_cast<std::uint8_t>(255 - (x + y) % 200);
        }
    }
    return p;
}

// The bytes of a file that hold a grid: its grid item and the references to the tiles.
bool holds_grid(const std::string& avif) {
    return avif.find("grid") != std::string::npos && avif.find("dimg") != std::string::npos;
}

// The mean over every sample, as a program that is not ours reads the file.
double mean_by_vips(const fs::path& file) {
    const auto r = zk::test::run({"/usr/bin/vips", "avg", file.string()}, zk::test::ErrTo::Capture);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.code == 0 ? std::stod(r.out) : -1;
}

double mean_of(const Picture& p) {
    double sum = 0;
    for (std::size_t i = 0; i < p.pixels.size(); ++i) sum += p.pixels.data()[i];
    return sum / double(p.pixels.size());
}

}  // namespace

TEST(AvifGridLayout, TilesWithinTheDecodersLimitsCoverThePicture) {
    struct Case {
        std::uint32_t w, h, columns, rows;
    };
    const Case cases[] = {
        {8192, 1088, 1, 1},   // exactly the largest frame decoders take
        {12000, 8000, 4, 3},  // 96 megapixels
        {6000, 4000, 3, 1},
        {3000, 5000, 1, 2},   // too tall for one frame
        {9000, 200, 2, 1},    // too wide for one frame
        {70000, 64, 9, 1},    // tiles of the least height
        {9000, 50, 1, 1},     // thinner than any tile may be: one frame
    };
    for (const auto& c : cases) {
        const auto g = codec_detail::avif_grid_for(c.w, c.h);
        EXPECT_EQ(g.columns, c.columns) << c.w << "x" << c.h;
        EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
        if (g.columns * g.rows == 1) continue;
        EXPECT_LE(g.tile_width, 8192u);
        EXPECT_LE(g.tile_height, 4352u);
        EXPECT_LE(std::uint64_t(g.tile_width) * g.tile_height, 8912896u);
        EXPECT_GE(std::min(g.tile_width, g.tile_height), 64u);
        // No empty column or row, and nothing left over.
        EXPECT_LT((g.columns - 1) * g.tile_width, c.w);
        EXPECT_GE(g.columns * g.tile_width, c.w);
        EXPECT_LT((g.rows - 1) * g.tile_height, c.h);
        EXPECT_GE(g.rows * g.tile_height, c.h);
    }
}

// A wide picture with transparency: the colour and the lossless alpha come
// back whole across the seam.
TEST_F(AvifGridTest, AWidePictureWithAlphaComesBack) {
    const Picture source = shading(9000, 200, 4);
    ASSERT_TRUE(encode_image(source.clone(), dir / "wide.avif", ImageFormat::Avif, 90));
    EXPECT_TRUE(holds_grid(zk::test::read_text(dir / "wide.avif")));
    auto back = load_oriented_picture(dir / "wide.avif");
    ASSERT_TRUE(back) << back.error().message();
    const Picture got = convert_layout(std::move(back->picture), 4);
    ASSERT_EQ(got.width, 9000u);
    ASSERT_EQ(got.height, 200u);
    EXPECT_GT(zk::test::psnr(convert_layout(got.clone(), 3), convert_layout(source.clone(), 3)), 38.0);
    for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x : {0u, 4499u, 4500u, 8999u})
            ASSERT_EQ(zk::test::pixel(got, x, y)[3], zk::test::pixel(source, x, y)[3]) << x << "," << y;
}

// 96 megapixels to AVIF and back to PNG, as a user converts a large photo.
TEST_F(AvifGridTest, NinetySixMegapixelsGoToAvifAndBack) {
    {
        ASSERT_TRUE(encode_image(shading(12000, 8000, 3), dir / "photo.png", ImageFormat::Png, 90));
    }
    ASSERT_TRUE(convert_picture(dir / "photo.png", dir / "photo.avif", {PICTURE_CONVERT, ImageFormat::Avif, 90}));
    EXPECT_TRUE(holds_grid(zk::test::read_text(dir / "photo.avif")));
    auto size = read_picture_size(dir / "photo.avif");
    ASSERT_TRUE(size) << size.error().message();
    EXPECT_EQ(size->width, 12000u);
    EXPECT_EQ(size->height, 8000u);
    auto back = convert_picture(dir / "photo.avif", dir / "back.png", {PICTURE_CONVERT, ImageFormat::Png, 90});
    ASSERT_TRUE(back) << back.error().message();
    double ours_mean = 0;
    {
        auto loaded = load_oriented_picture(dir / "back.png");
        ASSERT_TRUE(loaded) << loaded.error().message();
        const Picture got = convert_layout(std::move(loaded->picture), 3);
        ASSERT_EQ(got.width, 12000u);
        ASSERT_EQ(got.height, 8000u);
        EXPECT_GT(zk::test::psnr(got, shading(12000, 8000, 3)), 38.0);
        ours_mean = mean_of(got);
    }
    // Another program's reader opens the file and sees the same picture.
    EXPECT_NEAR(mean_by_vips(dir / "photo.avif"), ours_mean, 0.5);
}
