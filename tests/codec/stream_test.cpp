// Conversions give the same pictures whichever way they are decoded and
// encoded: the pixels of lossless outputs and the quality of lossy ones as
// recorded from the whole-picture conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "codec/codec.hpp"
#include "codec/parallel_rows.hpp"
#include "codec/strips.hpp"
#include "tests/support/mutation.hpp"
#include "tests/support/process.hpp"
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

// Big enough for several strips, in the layouts the row decoders give and
// with the EXIF turns that the whole picture takes: each conversion to a
// format written by rows holds the pixels of the whole-picture path.
TEST_F(StreamTest, ConversionsByStripsMatchTheWholePicture) {
    Picture deep = Picture::allocate(640, 700, 4, SampleType::U16);
    auto* d = reinterpret_cast<std::uint16_t*>(deep.pixels.data());
    for (std::size_t i = 0; i < std::size_t(640) * 700 * 4; ++i) d[i] = static_cast<std::uint16_t>(i * 977);
    Picture see_through = zk::test::rgba_picture(640, 700, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90,
                                           static_cast<std::uint8_t>((x + y) % 256)};
    });
    Picture grey = convert_layout(photo(640, 700), 1);
    ASSERT_TRUE(encode_image(deep.clone(), dir / "deep.tiff", ImageFormat::Tiff, 90));
    ASSERT_TRUE(encode_image(std::move(deep), dir / "deep.png", ImageFormat::Png, 90));
    ASSERT_TRUE(encode_image(photo(640, 700), dir / "photo.tiff", ImageFormat::Tiff, 90));
    ASSERT_TRUE(encode_image(std::move(see_through), dir / "alpha.png", ImageFormat::Png, 90));
    ASSERT_TRUE(encode_image(std::move(grey), dir / "grey.png", ImageFormat::Png, 90));
    ASSERT_TRUE(encode_image(photo(640, 700), dir / "photo.jpg", ImageFormat::Jpeg, 90));
    const std::string plain = zk::test::read_text(dir / "photo.jpg");
    auto exif = [&](std::uint16_t orientation) {
        // An APP1 EXIF block holding only the Orientation tag, after SOI.
        std::string tiff("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 18);
        tiff += static_cast<char>(orientation >> 8);
        tiff += static_cast<char>(orientation & 0xFF);
        tiff += std::string("\0\0\0\0\0\0", 6);
        const std::string app1 = "Exif" + std::string("\0\0", 2) + tiff;
        const std::size_t len = app1.size() + 2;
        return plain.substr(0, 2) + "\xff\xe1" + static_cast<char>(len >> 8) + static_cast<char>(len & 0xFF) + app1 +
               plain.substr(2);
    };
    zk::test::write_text(dir / "flipped.jpg", exif(2));
    zk::test::write_text(dir / "turned.jpg", exif(6));
    zk::test::write_text(dir / "upside.jpg", exif(3));
    ASSERT_TRUE(zk::test::run({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", (dir / "photo.jpg").string(), "-pix_fmt",
                               "gray", (dir / "grey.jpg").string()})
                    .code == 0);
    for (const char* name : {"deep.png", "alpha.png", "grey.png", "photo.jpg", "grey.jpg", "flipped.jpg", "turned.jpg",
                             "upside.jpg", "deep.tiff", "photo.tiff", "one thread: photo.jpg", "one thread: deep.png"}) {
        // The strips handed from one thread to another, and all on one.
        const std::string_view prefix = "one thread: ";
        const bool one = std::string_view(name).starts_with(prefix);
        if (one) name += prefix.size();
        set_pixel_threads(one ? 1 : 0);
        auto whole = load_oriented_picture(dir / name);
        ASSERT_TRUE(whole) << name;
        for (ImageFormat to : {ImageFormat::Png, ImageFormat::Tiff, ImageFormat::Jpeg}) {
            const char* ext = to == ImageFormat::Png ? "png" : to == ImageFormat::Tiff ? "tiff" : "jpg";
            const fs::path expected = dir / fmt::format("whole-{}.{}", name, ext), got = dir / fmt::format("by-strips-{}.{}", name, ext);
            ASSERT_TRUE(encode_image(whole->picture.clone(), expected, to, 90));
            auto done = convert_picture(dir / name, got, {PICTURE_CONVERT, to, 90});
            ASSERT_TRUE(done) << name << " to " << ext << ": " << done.error().message();
            auto a = load_oriented_picture(expected), b = load_oriented_picture(got);
            ASSERT_TRUE(a && b) << name << " to " << ext;
            EXPECT_TRUE(zk::test::same_pixels(a->picture, b->picture)) << name << " to " << ext;
        }
    }
    set_pixel_threads(0);
}

// Rows numbered by their place, decoded on the decoder's own thread.
class NumberedRows final : public codec_detail::DecoderRows {
public:
    explicit NumberedRows(std::uint32_t rows) { width = 1, height = rows, channels = 1; }
    ~NumberedRows() override { stop_decoding(); }
    using DecoderRows::stop_decoding;

private:
    CodecResult<void> decode_rows(std::uint32_t count, std::uint8_t* into, std::size_t stride) override {
        for (std::uint32_t i = 0; i < count; ++i) into[i * stride] = static_cast<std::uint8_t>(next_++);
        return {};
    }
    std::uint32_t next_ = 0;
};

// A quicker thread that asks for the short last strip before anyone asks for
// the first still gets it, and so does the first: the strips keep the first
// strip's height. It had set the height of all and left both waiting.
TEST(DecoderRowsTest, TheShortLastStripAskedForFirstKeepsTheFirstStripsHeight) {
    NumberedRows rows(7);
    std::optional<CodecResult<codec_detail::StripRows>> last;
    std::thread quick([&] { last = rows.strip(5, 7, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto first = rows.strip(0, 5, 0);
    EXPECT_TRUE(first) << first.error().message();
    if (first) EXPECT_EQ(first->row(4)[0], 4);
    if (!first) rows.stop_decoding();
    quick.join();
    ASSERT_TRUE(last && *last) << (last ? last->error().message() : "no answer");
    EXPECT_EQ((*last)->row(6)[0], 6);
}

// A file that fails part way through its rows leaves no output behind.
TEST_F(StreamTest, FailureInTheRowsLeavesNoOutput) {
    ASSERT_TRUE(encode_image(photo(640, 700), dir / "photo.png", ImageFormat::Png, 90));
    const std::string bytes = zk::test::read_text(dir / "photo.png");
    zk::test::write_text(dir / "cut.png", bytes.substr(0, bytes.size() / 2));
    for (ImageFormat to : {ImageFormat::Png, ImageFormat::Tiff, ImageFormat::Jpeg}) {
        const fs::path out = dir / fmt::format("out.{}", static_cast<int>(to));
        auto done = convert_picture(dir / "cut.png", out, {PICTURE_CONVERT, to, 90});
        ASSERT_FALSE(done) << static_cast<int>(to);
        EXPECT_EQ(done.error().message(), "not an image this build can read (PNG: unexpected end of file)");
        EXPECT_FALSE(fs::exists(out)) << static_cast<int>(to);
    }
}

// Mutated JPEG, PNG and TIFF files through the row readers: each
// conversion either makes a picture that loads or fails and leaves no file.
TEST_F(StreamTest, MutationDriver) {
    ASSERT_TRUE(encode_image(photo(96, 70), dir / "seed.jpg", ImageFormat::Jpeg, 90));
    ASSERT_TRUE(encode_image(photo(96, 70), dir / "seed.png", ImageFormat::Png, 90));
    ASSERT_TRUE(encode_image(photo(96, 70), dir / "seed.tiff", ImageFormat::Tiff, 90));
    std::mt19937 rng(20261216);
    const std::string tokens[] = {std::string("\xff\xd9", 2), std::string("\xff\xda", 2), "IDAT", "IEND", "eXIf",
                                  std::string("\0\0\0\0", 4)};
    for (const char* name : {"seed.jpg", "seed.png", "seed.tiff"}) {
        const std::string seed = zk::test::read_text(dir / name);
        const fs::path mutant = dir / (std::string("mutant") + fs::path(name).extension().string());
        for (int round = 0; round < 60; ++round) {
            zk::test::write_text(mutant, zk::test::mutate(seed, rng, tokens));
            const ImageFormat to = round % 3 == 0 ? ImageFormat::Png : round % 3 == 1 ? ImageFormat::Tiff : ImageFormat::Jpeg;
            const fs::path out = dir / fmt::format("out-{}", round % 3);
            fs::remove(out);
            if (convert_picture(mutant, out, {PICTURE_CONVERT, to, 90}))
                EXPECT_TRUE(load_oriented_picture(out)) << name << " round " << round;
            else
                EXPECT_FALSE(fs::exists(out)) << name << " round " << round;
        }
    }
}

}  // namespace
