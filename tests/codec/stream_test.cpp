// Conversions give the same pictures whichever way they are decoded and
// encoded: the pixels of lossless outputs and the quality of lossy ones as
// recorded from the whole-picture conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>

#include "codec/codec.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_pictures.hpp"

namespace fs = std::filesystem;
using namespace zk;

namespace {

class StreamTest : public zk::test::TempDirTest {};

// A photo-like picture: smooth shading under fine noise, its sides no
// multiple of the JPEG blocks.
Picture photo(std::uint32_t w, std::uint32_t h) {
    Picture p = Picture::allocate(w, h, 3);
    std::mt19937 rng(11);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.row(y) + 3 * std::size_t(x);
            const int n = static_cast<int>(rng() % 25) - 12;
            px[0] = static_cast<std::uint8_t>(std::clamp<int>(int(x * 200 / w) + 20 + n, 0, 255));
            px[1] = static_cast<std::uint8_t>(std::clamp<int>(int(y * 180 / h) + 40 + n, 0, 255));
            px[2] = static_cast<std::uint8_t>(std::clamp<int>(int((x + y) * 120 / (w + h)) + 60 - n, 0, 255));
        }
    return p;
}

std::uint64_t fnv1a(const Picture& p) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < p.pixels.size(); ++i) h = (h ^ p.pixels.data()[i]) * 1099511628211ull;
    return h;
}

Picture rgb_of(const fs::path& file) {
    auto loaded = load_oriented_picture(file);
    EXPECT_TRUE(loaded) << file;
    return loaded ? convert_layout(std::move(loaded->picture), 3) : Picture();
}

TEST_F(StreamTest, ConversionsKeepTheRecordedPixelsAndQuality) {
    const fs::path src = dir / "photo.jpg";
    {
        auto jpeg = encode_picture_bytes(photo(1203, 901), ImageFormat::Jpeg, 90);
        ASSERT_TRUE(jpeg);
        FILE* f = std::fopen(src.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(jpeg->data(), 1, jpeg->size(), f);
        std::fclose(f);
    }
    const Picture source = rgb_of(src);
    ASSERT_EQ(source.width, 1203u);
    struct Lossless {
        const char* name;
        fs::path from;
        ImageFormat to;
        std::uint64_t pixels;  // recorded
    };
    const Lossless lossless[] = {
        {"out.png", src, ImageFormat::Png, 0xe645ec688a0fb90eull},
        {"out.tiff", src, ImageFormat::Tiff, 0xe645ec688a0fb90eull},
        {"again.jpg", dir / "out.png", ImageFormat::Jpeg, 0xcf64609dcbffdb53ull},
        {"again.tiff", dir / "out.png", ImageFormat::Tiff, 0xe645ec688a0fb90eull},
    };
    for (const auto& c : lossless) {
        ASSERT_TRUE(convert_picture(c.from, dir / c.name, {PICTURE_CONVERT, c.to, 90})) << c.name;
        auto out = load_oriented_picture(dir / c.name);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(fnv1a(out->picture), c.pixels) << c.name;
    }
    // The lossless outputs hold the source's pixels.
    EXPECT_TRUE(zk::test::same_pixels(rgb_of(dir / "out.png"), source));
    EXPECT_TRUE(zk::test::same_pixels(rgb_of(dir / "out.tiff"), source));
    struct Lossy {
        const char* name;
        ImageFormat to;
        double db;  // recorded, against the source
    };
    const Lossy lossy[] = {{"out.webp", ImageFormat::WebP, 39.805}, {"out.avif", ImageFormat::Avif, 36.997}};
    for (const auto& c : lossy) {
        ASSERT_TRUE(convert_picture(src, dir / c.name, {PICTURE_CONVERT, c.to, 90})) << c.name;
        const double db = zk::test::psnr(rgb_of(dir / c.name), source);
        EXPECT_NEAR(db, c.db, 0.1) << c.name;
    }
}

}  // namespace
