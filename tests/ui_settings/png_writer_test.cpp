// The snapshot PNG writer: its stored deflate blocks byte by byte, and its
// files read back by libpng as the straight-alpha pixels they hold.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "ui/snapshot/png_writer.hpp"

namespace zk {
namespace {

std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// libpng's own reading of the file, as 8-bit RGBA rows from the top.
struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
std::optional<Decoded> decode_with_libpng(const std::vector<std::uint8_t>& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Decoded d{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, d.rgba.data(), 0, nullptr)) return std::nullopt;
    return d;
}

TEST(SnapshotPng, AThreeByTwoPicture) {
    // Premultiplied: half-red, (10, 20, 30) opaque, transparent; a grey at
    // alpha 200, white at alpha 1, black.
    const std::vector<std::uint8_t> rgba = {64, 0, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0,
                                            100, 100, 100, 200, 1, 1, 1, 1, 0, 0, 0, 255};
    const std::vector<std::uint8_t> png = png_bytes({3, 2, rgba});

    const std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    ASSERT_GT(png.size(), 8u + 25 + 12);
    EXPECT_EQ(std::memcmp(png.data(), signature, 8), 0);
    EXPECT_EQ(be32(&png[8]), 13u);
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(&png[16]), 3u);
    EXPECT_EQ(be32(&png[20]), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin() + 24, png.begin() + 29), (std::vector<std::uint8_t>{8, 6, 0, 0, 0}));
    const std::size_t idat = 8 + 25;
    EXPECT_EQ(std::string(png.begin() + idat + 4, png.begin() + idat + 8), "IDAT");
    const std::uint8_t* z = &png[idat + 8];
    EXPECT_EQ(be32(&png[idat]), 2u + 5 + 26 + 4);  // one stored block of the 26 raw bytes
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0x01);
    EXPECT_EQ(z[2], 1);  // the last block
    EXPECT_EQ(le16(z + 3), 26);
    EXPECT_EQ(le16(z + 5), 65509);
    EXPECT_EQ(z[7], 0);  // the first row's filter byte
    EXPECT_EQ(std::vector<std::uint8_t>(z + 8, z + 16), (std::vector<std::uint8_t>{128, 0, 0, 128, 10, 20, 30, 255}));
    EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");

    auto decoded = decode_with_libpng(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
    // 100 * 255 / 200 + 0.5 = 128; 1 * 255 + 0.5 held to 255.
    EXPECT_EQ(decoded->rgba, (std::vector<std::uint8_t>{128, 0, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0,
                                                        128, 128, 128, 200, 255, 255, 255, 1, 0, 0, 0, 255}));
}

TEST(SnapshotPng, RawDataOverOneBlockIsCutAt65535) {
    // 156 x 112 pixels: 112 rows of 1 + 4 * 156 bytes, 70,000 in all.
    const std::uint32_t w = 156, h = 112;
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = std::uint8_t(i / 4 % 251);
        rgba[i + 1] = std::uint8_t(i / 4 / 251);
        rgba[i + 2] = 7;
        rgba[i + 3] = 255;
    }
    const std::vector<std::uint8_t> png = png_bytes({w, h, rgba});
    const std::size_t idat = 8 + 25;
    const std::uint8_t* z = &png[idat + 8];
    ASSERT_EQ(be32(&png[idat]), 2u + 5 + 65535 + 5 + 4465 + 4);
    EXPECT_EQ(z[2], 0);
    EXPECT_EQ(le16(z + 3), 65535);
    EXPECT_EQ(le16(z + 5), 0);
    const std::uint8_t* second = z + 2 + 5 + 65535;
    EXPECT_EQ(second[0], 1);
    EXPECT_EQ(le16(second + 1), 4465);
    EXPECT_EQ(le16(second + 3), std::uint16_t(~4465));

    auto decoded = decode_with_libpng(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rgba, rgba);
}

TEST(SnapshotPng, WritingToAFileAndItsError) {
    test::TempDir dir;
    const std::vector<std::uint8_t> rgba = {1, 2, 3, 255};
    ASSERT_TRUE(encode_png(dir / "one.png", {1, 1, rgba}));
    EXPECT_TRUE(encode_png(dir / "one.png", {1, 1, rgba}));  // replaced
    const std::string text = dir.read("one.png");
    EXPECT_TRUE(decode_with_libpng(std::vector<std::uint8_t>(text.begin(), text.end())));
    auto failed = encode_png(dir / "no" / "such" / "two.png", {1, 1, rgba});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "No such file or directory");
}

}  // namespace
}  // namespace zk
