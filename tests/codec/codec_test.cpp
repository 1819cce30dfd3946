#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "codec/codec.hpp"
#include "codec/image_pdf.hpp"

#include <turbojpeg.h>
#include <zlib.h>

#include "codec/parallel_rows.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_pictures.hpp"

namespace fs = std::filesystem;
using namespace zk;

namespace {

class CodecTest : public zk::test::TempDirTest {};

std::string slurp(const fs::path& p) { return zk::test::read_text(p); }

void spit(const fs::path& p, std::string_view bytes) { zk::test::write_text(p, bytes); }

// Runs a program and returns its standard output.
std::string run(const std::vector<std::string>& args) { return zk::test::run(args).out; }

// Blocks of a few colours, so that GIF keeps every pixel too.
Picture pattern(std::uint32_t w, std::uint32_t h, std::uint8_t channels = 3) {
    Picture p = Picture::allocate(w, h, channels);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.row(y) + std::size_t(x) * channels;
            const std::uint8_t v[4] = {static_cast<std::uint8_t>((x / 8) * 40), static_cast<std::uint8_t>((y / 8) * 50),
                                       static_cast<std::uint8_t>(((x + y) / 16) * 60), 255};
            std::memcpy(px, v, channels);
        }
    return p;
}

Picture copy_of(const Picture& p) { return p.clone(); }

bool same_pixels(const Picture& a, const Picture& b) {
    return a.width == b.width && a.height == b.height && a.channels == b.channels && a.type == b.type &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size()) == 0;
}

const char* ext_of(ImageFormat f) {
    switch (f) {
        case ImageFormat::Png: return "png";
        case ImageFormat::Jpeg: return "jpg";
        case ImageFormat::WebP: return "webp";
        case ImageFormat::Bmp: return "bmp";
        case ImageFormat::Tiff: return "tiff";
        case ImageFormat::Gif: return "gif";
        case ImageFormat::Ico: return "ico";
        case ImageFormat::Avif: return "avif";
        case ImageFormat::Pdf: return "pdf";
        default: return "bin";
    }
}

// A JPEG with an APP1 EXIF block holding only the Orientation tag.
std::string with_exif_orientation(const std::string& jpeg, std::uint16_t orientation) {
    std::string tiff("MM\0\x2a\0\0\0\x08", 8);
    tiff += std::string("\0\x01", 2);                                     // one entry
    tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);                   // Orientation, SHORT, 1
    tiff += static_cast<char>(orientation >> 8);
    tiff += static_cast<char>(orientation & 0xFF);
    tiff += std::string("\0\0", 2);
    tiff += std::string("\0\0\0\0", 4);  // no next IFD
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const std::size_t len = payload.size() + 2;
    std::string seg = "\xFF\xE1";
    seg += static_cast<char>(len >> 8);
    seg += static_cast<char>(len & 0xFF);
    seg += payload;
    return jpeg.substr(0, 2) + seg + jpeg.substr(2);
}

}  // namespace

TEST(ImageFormatOf, ExtensionsInAnyCase) {
    const std::vector<std::pair<std::string, ImageFormat>> cases = {
        {"png", ImageFormat::Png},   {"PNG", ImageFormat::Png},   {"Jpeg", ImageFormat::Jpeg},
        {"jpG", ImageFormat::Jpeg},  {"TIF", ImageFormat::Tiff},  {"tiff", ImageFormat::Tiff},
        {"webp", ImageFormat::WebP}, {"Bmp", ImageFormat::Bmp},   {"gif", ImageFormat::Gif},
        {"ICO", ImageFormat::Ico},   {"pdf", ImageFormat::Pdf},   {"jfif", ImageFormat::None},
        {"avif", ImageFormat::Avif}, {"heic", ImageFormat::None}, {"", ImageFormat::None},
    };
    for (const auto& [ext, want] : cases) EXPECT_EQ(image_format_of(ext), want) << ext;
}

// Every writable format to every other: size always kept, pixels kept
// whenever both ends are lossless.
TEST_F(CodecTest, RoundTripBetweenEveryPair) {
    const std::array formats = {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::WebP, ImageFormat::Bmp,
                                ImageFormat::Tiff, ImageFormat::Gif, ImageFormat::Ico};
    const Picture original = pattern(48, 40);
    for (ImageFormat from : formats) {
        const fs::path src = dir / fmt::format("src.{}", ext_of(from));
        ASSERT_TRUE(encode_image(copy_of(original), src, from, 90)) << ext_of(from);
        for (ImageFormat to : formats) {
            const fs::path dst = dir / fmt::format("dst-{}.{}", ext_of(from), ext_of(to));
            auto done = convert_picture(src, dst, {0, to, 90});
            ASSERT_TRUE(done) << ext_of(from) << " -> " << ext_of(to) << ": " << done.error().message();
            auto back = load_oriented_picture(dst);
            ASSERT_TRUE(back) << back.error().message();
            EXPECT_EQ(back->source_format, to);
            EXPECT_EQ(back->picture.width, 48u);
            EXPECT_EQ(back->picture.height, 40u);
            if (from != ImageFormat::Jpeg && to != ImageFormat::Jpeg) {
                EXPECT_TRUE(same_pixels(convert_layout(std::move(back->picture), 3), original))
                    << ext_of(from) << " -> " << ext_of(to);
            }
        }
    }
}

TEST_F(CodecTest, DeepAndGreyLayoutsSurviveLosslessWriters) {
    Picture deep = Picture::allocate(9, 7, 4, SampleType::U16);
    auto* s = reinterpret_cast<std::uint16_t*>(deep.pixels.data());
    for (std::size_t i = 0; i < 9 * 7 * 4; ++i) s[i] = static_cast<std::uint16_t>(i * 977);
    // Each pixel the mean of its left and upper neighbours: the PNG writer
    // filters these rows with Average, which nothing else here makes it use.
    Picture smooth = Picture::allocate(33, 17, 3);
    for (std::uint32_t y = 0; y < 17; ++y)
        for (std::uint32_t x = 0; x < 33 * 3; ++x) {
            std::uint8_t& v = smooth.row(y)[x];
            if (y == 0 || x < 3) v = static_cast<std::uint8_t>((x * 53 + y * 91) % 251);
            else v = static_cast<std::uint8_t>((smooth.row(y)[x - 3] + smooth.row(y - 1)[x]) / 2);
        }
    // Grey rows the PNG writer files the second of with Paeth, each with one
    // tie its predictor must break the usual way. 0 80 40 / 0 160 120: the
    // last pixel has left - upper-left = -2 * (upper - upper-left), a tie
    // between left and upper-left that the left neighbour must win.
    // 40 0 0 / 60 20 20: the middle pixel has upper - upper-left =
    // -2 * (left - upper-left), a tie between upper and upper-left that the
    // upper neighbour must win. Left and upper tie as nearest only where they
    // are equal, so which of them wins never shows.
    auto grey_rows = [](const std::uint8_t (&grey)[2][3]) {
        Picture p = Picture::allocate(3, 2, 3);
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 3; ++x) std::memset(p.row(y) + x * 3, grey[y][x], 3);
        return p;
    };
    Picture tie = grey_rows({{0, 80, 40}, {0, 160, 120}});
    Picture tie_upper = grey_rows({{40, 0, 0}, {60, 20, 20}});
    for (const auto& [name, picture] : {std::pair{"deep", &deep}, std::pair{"smooth", &smooth}, std::pair{"tie", &tie},
                                        std::pair{"tie_upper", &tie_upper}})
        for (ImageFormat f : {ImageFormat::Png, ImageFormat::Tiff}) {
            const fs::path p = dir / fmt::format("{}.{}", name, ext_of(f));
            ASSERT_TRUE(encode_image(copy_of(*picture), p, f, 90));
            auto back = load_oriented_picture(p);
            ASSERT_TRUE(back);
            EXPECT_TRUE(same_pixels(back->picture, *picture)) << name << " " << ext_of(f);
        }
    const Picture grey = pattern(10, 10, 1);
    ASSERT_TRUE(encode_image(copy_of(grey), dir / "grey.png", ImageFormat::Png, 90));
    auto back = load_oriented_picture(dir / "grey.png");
    ASSERT_TRUE(back);
    EXPECT_TRUE(same_pixels(back->picture, grey));
}

// Big enough that PNG, TIFF and PDF compress it in several strips on
// threads; PNG and TIFF go to the file strip by strip as they are done.
TEST_F(CodecTest, LargePicturesStayOneValidStream) {
    Picture big = Picture::allocate(2000, 1500, 4);
    for (std::size_t i = 0; i < big.pixels.size(); ++i) big.pixels.data()[i] = static_cast<std::uint8_t>((i * 7919) >> 5);
    for (ImageFormat f : {ImageFormat::Png, ImageFormat::Tiff}) {
        const fs::path one = dir / fmt::format("one.{}", ext_of(f)), all = dir / fmt::format("all.{}", ext_of(f));
        const auto [one_ok, all_ok] = zk::test::on_one_and_all_threads([&, first = true]() mutable {
            const bool ok = encode_image(big.clone(), first ? one : all, f, 90).has_value();
            first = false;
            return ok;
        });
        ASSERT_TRUE(one_ok && all_ok) << ext_of(f);
        auto back = load_oriented_picture(all);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_TRUE(same_pixels(back->picture, big)) << ext_of(f);
        // The same bytes however many threads made them, and in memory.
        const auto bytes = encode_picture_bytes(big, f, 90);
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(slurp(one) == slurp(all)) << ext_of(f);
        EXPECT_TRUE(slurp(all) == *bytes) << ext_of(f);
    }
    // A file that cannot be made leaves nothing and says why.
    auto nowhere = encode_image(big.clone(), dir / "missing" / "big.tif", ImageFormat::Tiff, 90);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().kind, CodecErrorKind::Io);
    EXPECT_FALSE(fs::exists(dir / "missing"));

    ASSERT_TRUE(encode_image(big.clone(), dir / "big.pdf", ImageFormat::Pdf, 90));
    const std::string check = run({"/usr/bin/qpdf", "--check", (dir / "big.pdf").string()});
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    const std::string rgb = run({"/usr/bin/qpdf", "--show-object=4", "--filtered-stream-data", (dir / "big.pdf").string()});
    const Picture flat = flatten_on_white(std::move(big));
    EXPECT_TRUE(rgb == std::string_view(reinterpret_cast<const char*>(flat.pixels.data()), flat.pixels.size()));
}

// Cut and damaged files give an error, never a crash or a read past the end.
TEST_F(CodecTest, DamagedFilesAreRefusedCleanly) {
    std::string tga(18, '\0');
    tga[2] = 10, tga[12] = 4, tga[14] = 4, tga[16] = 32;  // run-length coded
    tga += std::string("\x8f\x10\x20\x30\xff", 5);
    spit(dir / "seed.tga", tga);
    spit(dir / "seed.ppm", "P6\n4 4\n255\n" + std::string(48, '\x40'));
    std::vector<fs::path> seeds = {dir / "seed.tga", dir / "seed.ppm"};
    for (ImageFormat f : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::WebP, ImageFormat::Bmp, ImageFormat::Tiff,
                          ImageFormat::Gif, ImageFormat::Ico}) {
        seeds.push_back(dir / fmt::format("seed.{}", ext_of(f)));
        ASSERT_TRUE(encode_image(pattern(24, 20, 4), seeds.back(), f, 80));
    }
    for (const fs::path& seed : seeds) {
        const std::string bytes = slurp(seed);
        ASSERT_TRUE(load_oriented_picture(seed)) << seed;
        for (std::size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 40) {
            spit(dir / ("cut" + seed.extension().string()), bytes.substr(0, cut));
            (void)load_oriented_picture(dir / ("cut" + seed.extension().string()));
        }
        for (std::size_t at = 0; at < std::min<std::size_t>(bytes.size(), 64); ++at) {
            std::string bad = bytes;
            bad[at] = static_cast<char>(bad[at] ^ 0xA5);
            spit(dir / ("bad" + seed.extension().string()), bad);
            (void)load_oriented_picture(dir / ("bad" + seed.extension().string()));
        }
    }
}

// A JPEG cut in the middle loads with its lost rows named; one with only
// stray bytes between segments, and a whole one, load without a word.
TEST_F(CodecTest, CutJpegNamesTheGreyRows) {
    ASSERT_TRUE(encode_image(pattern(320, 240, 3), dir / "whole.jpg", ImageFormat::Jpeg, 90));
    const std::string bytes = slurp(dir / "whole.jpg");
    spit(dir / "cut.jpg", bytes.substr(0, bytes.size() / 2));
    // Two stray bytes before the end marker: a warning of the decoder, no loss.
    spit(dir / "stray.jpg", bytes.substr(0, bytes.size() - 2) + std::string("\x00\x00\xFF\xD9", 4));
    auto whole = load_oriented_picture(dir / "whole.jpg");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->damage, "");
    auto stray = load_oriented_picture(dir / "stray.jpg");
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->damage, "");
    auto cut = load_oriented_picture(dir / "cut.jpg");
    ASSERT_TRUE(cut) << cut.error().message();
    ASSERT_TRUE(cut->damage.starts_with("the picture ends early: rows ")) << cut->damage;
    EXPECT_TRUE(cut->damage.ends_with("\u2013240 are grey")) << cut->damage;
    const int first = std::stoi(cut->damage.substr(std::string_view("the picture ends early: rows ").size()));
    EXPECT_GT(first, 1);
    EXPECT_LT(first, 240);
    // The rows named are the grey ones, and the one above is not.
    const Picture& p = cut->picture;
    for (std::uint32_t y = static_cast<std::uint32_t>(first) - 1; y < p.height; ++y)
        for (std::size_t i = 0; i < p.row_bytes(); ++i) ASSERT_EQ(p.row(y)[i], 128) << y;
    const std::uint8_t* above = p.row(static_cast<std::uint32_t>(first) - 2);
    EXPECT_FALSE(std::all_of(above, above + p.row_bytes(), [](std::uint8_t v) { return v == 128; }));
    // Every target keeps the note, JPEG to WebP and PDF too.
    for (ImageFormat to : {ImageFormat::Png, ImageFormat::Tiff, ImageFormat::WebP, ImageFormat::Pdf, ImageFormat::Jpeg}) {
        auto notes = convert_picture(dir / "cut.jpg", dir / fmt::format("out.{}", ext_of(to)), {0, to, 90});
        ASSERT_TRUE(notes) << ext_of(to);
        EXPECT_EQ(*notes, std::vector<std::string>{cut->damage}) << ext_of(to);
    }
    auto clean = convert_picture(dir / "whole.jpg", dir / "whole.webp", {0, ImageFormat::WebP, 90});
    ASSERT_TRUE(clean);
    EXPECT_TRUE(clean->empty());
}

// A JPEG that ends before any picture data (its headers alone, with the
// scan header or without it) is no picture: every reader refuses it and
// nothing is written.
TEST_F(CodecTest, AJpegWithoutPictureDataDoesNotLoad) {
    ASSERT_TRUE(encode_image(pattern(320, 240, 3), dir / "whole.jpg", ImageFormat::Jpeg, 90));
    const std::string bytes = slurp(dir / "whole.jpg");
    const std::size_t scan = bytes.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    const std::size_t scan_header = 2 + ((std::uint8_t(bytes[scan + 2]) << 8) | std::uint8_t(bytes[scan + 3]));
    spit(dir / "head.jpg", bytes.substr(0, scan + scan_header));
    spit(dir / "head-end.jpg", bytes.substr(0, scan + scan_header) + "\xFF\xD9");
    spit(dir / "no-scan.jpg", bytes.substr(0, scan));
    for (const char* name : {"head.jpg", "head-end.jpg", "no-scan.jpg"}) {
        auto loaded = load_oriented_picture(dir / name);
        ASSERT_FALSE(loaded) << name;
        EXPECT_EQ(loaded.error().kind, CodecErrorKind::NoPictureData) << name;
        EXPECT_EQ(loaded.error().message(), "the file holds no picture data") << name;
        auto reduced = load_reduced_picture(dir / name, 40);
        ASSERT_FALSE(reduced) << name;
        EXPECT_EQ(reduced.error().kind, CodecErrorKind::NoPictureData) << name;
        for (ImageFormat to : {ImageFormat::Png, ImageFormat::Jpeg}) {
            const fs::path out = dir / fmt::format("out-{}.{}", name, ext_of(to));
            auto converted = convert_picture(dir / name, out, {0, to, 90});
            ASSERT_FALSE(converted) << name << " " << ext_of(to);
            EXPECT_EQ(converted.error().kind, CodecErrorKind::NoPictureData) << name;
            EXPECT_FALSE(fs::exists(out)) << out;
        }
    }
}

// Layouts our writers never make, written by FFmpeg and checked against
// FFmpeg's own decoding of the same file.
TEST_F(CodecTest, ForeignLayoutsMatchFfmpegsDecoding) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"bmp", "bgr24"}, {"bmp", "bgra"},  {"bmp", "rgb555le"}, {"bmp", "rgb565le"}, {"bmp", "pal8"},
        {"bmp", "gray"},  {"bmp", "monob"}, {"png", "pal8"},     {"png", "gray16be"}, {"png", "rgba64be"},
        {"png", "ya8"},   {"tiff", "pal8"}, {"tiff", "rgb48le"}, {"tiff", "gray"},    {"tiff", "monob"},
        {"tga", "bgr24"}, {"tga", "bgra"},  {"ppm", "rgb24"},    {"pgm", "gray"},     {"pbm", "monob"},
        {"gif", "pal8"},
    };
    // One FFmpeg run writes every file, a second decodes them all.
    std::vector<std::string> make = {"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=37x23"};
    std::vector<std::string> decode = {"/usr/bin/ffmpeg", "-v", "error", "-y"};
    auto file_of = [&](const std::pair<std::string, std::string>& c) {
        return dir / fmt::format("{}-{}.{}", c.second, c.first, c.first);
    };
    for (const auto& c : cases) make.insert(make.end(), {"-frames:v", "1", "-pix_fmt", c.second, file_of(c).string()});
    for (const auto& c : cases) decode.insert(decode.end(), {"-i", file_of(c).string()});
    for (std::size_t i = 0; i < cases.size(); ++i)
        decode.insert(decode.end(), {"-map", fmt::format("{}:v", i), "-f", "rawvideo", "-pix_fmt", "rgb24",
                                     file_of(cases[i]).string() + ".rgb"});
    run(make);
    run(decode);
    for (const auto& c : cases) {
        const fs::path file = file_of(c);
        ASSERT_TRUE(fs::exists(file)) << file;
        const std::string oracle = slurp(file.string() + ".rgb");
        auto ours = load_oriented_picture(file);
        ASSERT_TRUE(ours) << file << ": " << ours.error().message();
        Picture rgb = convert_layout(std::move(ours->picture), 3);
        ASSERT_EQ(rgb.width, 37u) << file;
        ASSERT_EQ(rgb.height, 23u) << file;
        ASSERT_EQ(oracle.size(), rgb.pixels.size()) << file;
        int worst = 0;
        for (std::size_t i = 0; i < oracle.size(); ++i)
            worst = std::max(worst, std::abs(int(static_cast<std::uint8_t>(oracle[i])) - int(rgb.pixels.data()[i])));
        EXPECT_LE(worst, 2) << file;
    }
}

TEST(FlattenOnWhite, HalfTransparentBlackBecomesGrey) {
    Picture p = Picture::allocate(3, 1, 4);
    const std::uint8_t px[12] = {0, 0, 0, 128, 10, 20, 30, 0, 200, 100, 50, 255};
    std::memcpy(p.pixels.data(), px, 12);
    Picture rgb = flatten_on_white(std::move(p));
    ASSERT_EQ(rgb.channels, 3);
    const std::uint8_t want[9] = {127, 127, 127, 255, 255, 255, 200, 100, 50};
    EXPECT_EQ(std::memcmp(rgb.pixels.data(), want, 9), 0);
}

TEST_F(CodecTest, TransparencyBecomesWhiteOnlyWhereTheTargetHasNone) {
    // Left half fully transparent red, right half black at alpha 128.
    Picture p = Picture::allocate(16, 16, 4);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            std::uint8_t* px = p.row(y) + x * 4;
            if (x < 8) px[0] = 255, px[1] = 0, px[2] = 0, px[3] = 0;
            else px[0] = px[1] = px[2] = 0, px[3] = 128;
        }
    const fs::path src = dir / "alpha.png";
    ASSERT_TRUE(encode_image(copy_of(p), src, ImageFormat::Png, 90));
    for (ImageFormat to : {ImageFormat::Jpeg, ImageFormat::Bmp}) {
        const fs::path dst = dir / fmt::format("flat.{}", ext_of(to));
        ASSERT_TRUE(convert_picture(src, dst, {0, to, 100}));
        auto back = load_oriented_picture(dst);
        ASSERT_TRUE(back);
        Picture rgb = convert_layout(std::move(back->picture), 3);
        const int tolerance = to == ImageFormat::Jpeg ? 4 : 0;
        const std::uint8_t* white = rgb.row(8) + 2 * 3;
        const std::uint8_t* grey = rgb.row(8) + 13 * 3;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(white[c], 255, tolerance) << ext_of(to);
            EXPECT_NEAR(grey[c], 127, tolerance) << ext_of(to);
        }
    }
    for (ImageFormat to : {ImageFormat::Png, ImageFormat::WebP, ImageFormat::Gif, ImageFormat::Tiff, ImageFormat::Ico}) {
        const fs::path dst = dir / fmt::format("kept.{}", ext_of(to));
        ASSERT_TRUE(convert_picture(src, dst, {0, to, 90}));
        auto back = load_oriented_picture(dst);
        ASSERT_TRUE(back);
        Picture rgba = to_rgba8(std::move(back->picture));
        EXPECT_EQ(rgba.row(3)[2 * 4 + 3], 0) << ext_of(to);
        if (to != ImageFormat::Gif) {
            EXPECT_EQ(rgba.row(3)[12 * 4 + 3], 128) << ext_of(to);
        }
    }
}

TEST_F(CodecTest, ExifOrientationSixLoadsUpright) {
    // 64 x 32, left half red and right half blue; turned upright it is
    // 32 x 64 with red on top.
    Picture p = Picture::allocate(64, 32, 3);
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            std::uint8_t* px = p.row(y) + x * 3;
            px[0] = x < 32 ? 255 : 0, px[1] = 0, px[2] = x < 32 ? 0 : 255;
        }
    ASSERT_TRUE(encode_image(std::move(p), dir / "plain.jpg", ImageFormat::Jpeg, 95));
    spit(dir / "turned.jpg", with_exif_orientation(slurp(dir / "plain.jpg"), 6));
    auto loaded = load_oriented_picture(dir / "turned.jpg");
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->orientation, Orientation::Rotate90);
    EXPECT_EQ(loaded->picture.width, 32u);
    EXPECT_EQ(loaded->picture.height, 64u);
    EXPECT_GT(loaded->picture.row(5)[16 * 3 + 0], 200);  // red on top
    EXPECT_GT(loaded->picture.row(58)[16 * 3 + 2], 200);  // blue below
    auto plain = load_oriented_picture(dir / "plain.jpg");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->orientation.has_value());
    // decode_image_file leaves the orientation alone.
    auto raw = decode_image_file(dir / "turned.jpg");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->width, 64u);
    EXPECT_EQ(raw->channels, 4);
}

// PNG (eXIf chunk), WebP (EXIF chunk) and TIFF (its own tag) carry the
// orientation too; exiftool writes it.
TEST_F(CodecTest, OrientationOfOtherContainers) {
    for (ImageFormat f : {ImageFormat::Png, ImageFormat::WebP, ImageFormat::Tiff}) {
        const fs::path p = dir / fmt::format("turned.{}", ext_of(f));
        ASSERT_TRUE(encode_image(pattern(40, 24), p, f, 90));
        run({"/usr/bin/exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", p.string()});
        auto loaded = load_oriented_picture(p);
        ASSERT_TRUE(loaded) << loaded.error().message();
        EXPECT_EQ(loaded->orientation, Orientation::Rotate90) << ext_of(f);
        EXPECT_EQ(loaded->picture.width, 24u) << ext_of(f);
        EXPECT_EQ(loaded->picture.height, 40u) << ext_of(f);
    }
}

// Inspect's size is the one the loader gives, for every orientation and
// container, read without decoding; the stored size stays beside it.
TEST_F(CodecTest, TheUprightSizeIsTheLoadedOne) {
    ASSERT_TRUE(encode_image(pattern(40, 24), dir / "plain.jpg", ImageFormat::Jpeg, 90));
    std::vector<fs::path> files;
    for (std::uint16_t o = 1; o <= 9; ++o) {
        files.push_back(dir / fmt::format("o{}.jpg", o));
        spit(files.back(), with_exif_orientation(slurp(dir / "plain.jpg"), o));
    }
    for (ImageFormat f : {ImageFormat::Png, ImageFormat::WebP, ImageFormat::Tiff, ImageFormat::Gif, ImageFormat::Bmp})
        for (int o : {3, 6}) {
            files.push_back(dir / fmt::format("o{}.{}", o, ext_of(f)));
            ASSERT_TRUE(encode_image(pattern(40, 24), files.back(), f, 90));
            if (f != ImageFormat::Gif && f != ImageFormat::Bmp)
                run({"/usr/bin/exiftool", "-q", "-overwrite_original", "-n", fmt::format("-Orientation={}", o),
                     files.back().string()});
        }
    // An eXIf chunk whose check sum is wrong is dropped by the loader.
    std::string png = slurp(dir / "o6.png");
    const auto exif = png.find("eXIf");
    ASSERT_NE(exif, std::string::npos);
    const std::uint32_t length = (std::uint8_t(png[exif - 4]) << 24) | (std::uint8_t(png[exif - 3]) << 16) |
                                 (std::uint8_t(png[exif - 2]) << 8) | std::uint8_t(png[exif - 1]);
    png[exif + 4 + length] ^= 0x5A;
    files.push_back(dir / "bad sum.png");
    spit(files.back(), png);

    std::size_t turned = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto loaded = load_oriented_picture(file);
        ASSERT_TRUE(loaded) << loaded.error().message();
        auto size = read_upright_picture_size(file);
        ASSERT_TRUE(size) << size.error().message();
        EXPECT_EQ(size->shown, (PictureSize{loaded->picture.width, loaded->picture.height}));
        EXPECT_EQ(size->stored, (PictureSize{40, 24}));
        if (size->shown != size->stored) ++turned;
    }
    EXPECT_EQ(turned, 4u + 3u) << "JPEG 5 to 8, and 6 in PNG, WebP and TIFF";
    EXPECT_FALSE(read_upright_picture_size(dir / "missing.jpg"));
}

TEST_F(CodecTest, JpegInsidePdfKeepsItsBytes) {
    ASSERT_TRUE(encode_image(pattern(640, 480), dir / "photo.jpg", ImageFormat::Jpeg, 85));
    const std::string jpeg = slurp(dir / "photo.jpg");
    ASSERT_TRUE(convert_picture(dir / "photo.jpg", dir / "photo.pdf", {0, ImageFormat::Pdf, 90}));
    EXPECT_EQ(run({"/usr/bin/qpdf", "--show-object=4", "--raw-stream-data", (dir / "photo.pdf").string()}), jpeg);
    const std::string info = run({"/usr/bin/pdfinfo", (dir / "photo.pdf").string()});
    auto field = [&](std::string_view key) {
        const std::size_t at = info.find(key);
        if (at == std::string::npos) return std::string();
        const std::size_t start = info.find_first_not_of(' ', at + key.size());
        return info.substr(start, info.find('\n', start) - start);
    };
    EXPECT_EQ(field("Page size:"), "480 x 360 pts") << info;
    EXPECT_EQ(field("Pages:"), "1");
    const std::string images = run({"/usr/bin/pdfimages", "-list", (dir / "photo.pdf").string()});
    EXPECT_NE(images.find("jpeg"), std::string::npos) << images;

    // Turned by EXIF: stored as compressed pixels, upright.
    spit(dir / "turned.jpg", with_exif_orientation(jpeg, 6));
    ASSERT_TRUE(convert_picture(dir / "turned.jpg", dir / "turned.pdf", {0, ImageFormat::Pdf, 90}));
    const std::string turned = slurp(dir / "turned.pdf");
    EXPECT_NE(turned.find("/Width 480 /Height 640 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode"),
              std::string::npos);
    const std::string check = run({"/usr/bin/qpdf", "--check", (dir / "turned.pdf").string()});
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
}

TEST(ImagePdf, ExactBytesOfASinglePixel) {
    const std::uint8_t rgb[3] = {1, 2, 3};
    auto pdf = write_image_pdf(PdfPicture::pixels(1, 1, rgb));
    ASSERT_TRUE(pdf);
    const std::string& s = *pdf;
    EXPECT_EQ(s.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    EXPECT_NE(s.find("/MediaBox [0 0 0.75 0.75]"), std::string::npos);
    EXPECT_NE(s.find("stream\nq 0.75 0 0 0.75 0 0 cm /Im0 Do Q\nendstream\nendobj\n"), std::string::npos);
    // Every xref entry points at its "N 0 obj" line; startxref at "xref".
    const std::size_t xref = s.find("xref\n0 6\n");
    ASSERT_NE(xref, std::string::npos);
    for (int n = 1; n <= 5; ++n) {
        const std::size_t offset = std::stoul(s.substr(xref + 9 + 20 * n, 10));
        EXPECT_EQ(s.compare(offset, 8, fmt::format("{} 0 obj\n", n)), 0) << n;
    }
    EXPECT_NE(s.find(fmt::format("startxref\n{}\n%%EOF\n", xref)), std::string::npos);
    EXPECT_EQ(s.find("/Info"), std::string::npos);
}

TEST(ImagePdf, PointsAndComponentCounts) {
    EXPECT_EQ(pdf_points(640), "480");
    EXPECT_EQ(pdf_points(1001), "750.75");
    EXPECT_EQ(pdf_points(2), "1.5");
    EXPECT_EQ(pdf_points(1), "0.75");
    auto bytes = [](std::string_view s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    using namespace std::string_literals;
    const std::string sof = "\xFF\xD8\xFF\xE0\x00\x04xx\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00\xFF\xD9"s;
    EXPECT_EQ(jpeg_component_count(bytes(sof)), 1);
    std::string filled = sof;
    filled[8] = '\x00';  // not FF before the frame header
    EXPECT_EQ(jpeg_component_count(bytes(filled)), std::nullopt);
    const std::string late = "\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x10\x00"s;  // frame header in the last 9 bytes
    EXPECT_EQ(jpeg_component_count(bytes(late)), std::nullopt);
    EXPECT_EQ(jpeg_component_count(bytes("\x89PNG\r\n\x1a\n"s)), std::nullopt);
}

TEST_F(CodecTest, GreyAndCmykJpegsInPdf) {
    // One component: passed through as DeviceGray.
    auto turbo = [&](const fs::path& path, int format, int channels, int subsamp, unsigned char value) {
        std::vector<unsigned char> px(64 * 48 * channels, value);
        if (channels == 4)
            for (std::size_t i = 0; i < px.size(); i += 4) px[i + 3] = 255;
        tjhandle tj = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompress2(tj, px.data(), 64, 64 * channels, 48, format, &jpeg, &size, subsamp, 90, 0), 0);
        spit(path, std::string_view(reinterpret_cast<const char*>(jpeg), size));
        tjFree(jpeg);
        tjDestroy(tj);
    };
    turbo(dir / "grey.jpg", TJPF_GRAY, 1, TJSAMP_GRAY, 128);
    ASSERT_TRUE(convert_picture(dir / "grey.jpg", dir / "grey.pdf", {0, ImageFormat::Pdf, 90}));
    const std::string grey = slurp(dir / "grey.pdf");
    EXPECT_NE(grey.find("/Width 64 /Height 48 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode"),
              std::string::npos);
    EXPECT_NE(grey.find(slurp(dir / "grey.jpg")), std::string::npos);

    // Four components: decoded and stored as RGB pixels.
    turbo(dir / "cmyk.jpg", TJPF_CMYK, 4, TJSAMP_444, 0);
    ASSERT_TRUE(convert_picture(dir / "cmyk.jpg", dir / "cmyk.pdf", {0, ImageFormat::Pdf, 90}));
    EXPECT_NE(slurp(dir / "cmyk.pdf").find("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode"),
              std::string::npos);
}

TEST_F(CodecTest, RichPictureToGifGoesThroughThePaletteQuantiser) {
    // A smooth gradient of far more than 256 colours.
    Picture p = Picture::allocate(96, 64, 3);
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 96; ++x) {
            std::uint8_t* px = p.row(y) + x * 3;
            px[0] = static_cast<std::uint8_t>(x * 255 / 95), px[1] = static_cast<std::uint8_t>(y * 4), px[2] = 128;
        }
    ASSERT_TRUE(encode_image(p.clone(), dir / "rich.gif", ImageFormat::Gif, 90));
    auto back = load_oriented_picture(dir / "rich.gif");
    ASSERT_TRUE(back);
    Picture rgb = convert_layout(std::move(back->picture), 3);
    ASSERT_EQ(rgb.width, 96u);
    double error = 0;
    for (std::size_t i = 0; i < rgb.pixels.size(); ++i) error += std::abs(int(rgb.pixels.data()[i]) - int(p.pixels.data()[i]));
    EXPECT_LT(error / rgb.pixels.size(), 4.0);  // a real quantiser with dithering stays close
}

TEST_F(CodecTest, IconSizes) {
    const std::vector<std::array<std::uint32_t, 4>> cases = {
        {300, 150, 256, 128}, {256, 300, 218, 256}, {1, 1000, 1, 256}, {256, 256, 256, 256}, {16, 16, 16, 16}};
    for (const auto& [w, h, ww, wh] : cases) {
        const fs::path p = dir / fmt::format("i{}x{}.ico", w, h);
        ASSERT_TRUE(encode_image(pattern(w, h, 4), p, ImageFormat::Ico, 90));
        auto back = load_oriented_picture(p);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(back->picture.width, ww) << w << "x" << h;
        EXPECT_EQ(back->picture.height, wh) << w << "x" << h;
    }
}

TEST_F(CodecTest, JpegQualityIsClamped) {
    for (auto [given, used] : {std::pair{0, 1}, std::pair{250, 100}}) {
        ASSERT_TRUE(encode_image(pattern(64, 64), dir / "a.jpg", ImageFormat::Jpeg, static_cast<std::uint8_t>(std::min(given, 255))));
        ASSERT_TRUE(encode_image(pattern(64, 64), dir / "b.jpg", ImageFormat::Jpeg, static_cast<std::uint8_t>(used)));
        EXPECT_EQ(slurp(dir / "a.jpg"), slurp(dir / "b.jpg")) << given;
    }
}

TEST_F(CodecTest, JpegTablesFitThePictureWithoutChangingItsPixels) {
    // Against the quick interface's standard tables at the same settings, on both sides of the DCT switch.
    for (auto [channels, quality] : {std::pair{3, 80}, std::pair{3, 97}, std::pair{3, 40}}) {
        Picture p = convert_layout(pattern(96, 72), static_cast<std::uint8_t>(channels));
        tjhandle tj = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        const int subsamp = channels == 1 ? TJSAMP_GRAY : quality >= 95 ? TJSAMP_444 : TJSAMP_420;
        ASSERT_EQ(tjCompress2(tj, p.pixels.data(), 96, static_cast<int>(p.row_bytes()), 72,
                              channels == 1 ? TJPF_GRAY : TJPF_RGB, &jpeg, &size, subsamp, quality, 0),
                  0);
        spit(dir / "standard.jpg", std::string_view(reinterpret_cast<const char*>(jpeg), size));
        tjFree(jpeg);
        tjDestroy(tj);
        ASSERT_TRUE(encode_image(p.clone(), dir / "fitted.jpg", ImageFormat::Jpeg, static_cast<std::uint8_t>(quality)));
        EXPECT_LT(slurp(dir / "fitted.jpg").size(), size) << quality;
        auto a = load_oriented_picture(dir / "standard.jpg"), b = load_oriented_picture(dir / "fitted.jpg");
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->picture.pixels.size(), b->picture.pixels.size());
        EXPECT_EQ(std::memcmp(a->picture.pixels.data(), b->picture.pixels.data(), a->picture.pixels.size()), 0)
            << quality;
    }
}

// A JPEG becomes a lossy WebP close to its own pixels, whatever its colour
// planes and its EXIF turn; 4:2:0 colour planes go over as they are, with
// JPEG's full range brought to WebP's video range.
TEST_F(CodecTest, JpegToLossyWebpKeepsThePicture) {
    // Smooth ramps with a few edges, at an odd size.
    const std::uint32_t w = 67, h = 35;
    Picture src = Picture::allocate(w, h, 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = src.row(y) + std::size_t(x) * 3;
            px[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            px[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            px[2] = x < w / 2 ? 40 : 210;
        }
    struct Case {
        int subsamp;
        std::uint16_t orientation;  // 0: no EXIF block
        std::uint32_t out_w, out_h;
    };
    const Case cases[] = {
        {TJSAMP_420, 0, w, h}, {TJSAMP_420, 1, w, h}, {TJSAMP_420, 6, h, w}, {TJSAMP_444, 0, w, h},
        {TJSAMP_GRAY, 0, w, h},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("subsampling {} orientation {}", c.subsamp, c.orientation));
        tjhandle tj = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompress2(tj, src.pixels.data(), static_cast<int>(w), static_cast<int>(src.row_bytes()),
                              static_cast<int>(h), TJPF_RGB, &jpeg, &size, c.subsamp, 95, 0),
                  0);
        std::string bytes(reinterpret_cast<const char*>(jpeg), size);
        tjFree(jpeg);
        tjDestroy(tj);
        if (c.orientation) bytes = with_exif_orientation(bytes, c.orientation);
        spit(dir / "in.jpg", bytes);
        ASSERT_TRUE(convert_picture(dir / "in.jpg", dir / "out.webp", {0, ImageFormat::WebP, 90}));
        EXPECT_EQ(slurp(dir / "out.webp").substr(12, 4), "VP8 ") << "lossy";
        auto jpg = load_oriented_picture(dir / "in.jpg"), webp = load_oriented_picture(dir / "out.webp");
        ASSERT_TRUE(jpg && webp);
        ASSERT_EQ(webp->picture.width, c.out_w);
        ASSERT_EQ(webp->picture.height, c.out_h);
        const Picture a = convert_layout(jpg->picture.clone(), 3), b = convert_layout(webp->picture.clone(), 3);
        double sum = 0;
        const std::uint8_t *pa = a.pixels.data(), *pb = b.pixels.data();
        for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(pa[i]) - int(pb[i]));
        EXPECT_LT(sum / double(a.pixels.size()), 3.0) << "mean difference a sample";
    }
}

TEST_F(CodecTest, KeptFormatFollowsTheDataNotTheName) {
    ASSERT_TRUE(encode_image(pattern(20, 10), dir / "really-png.jpg", ImageFormat::Png, 90));
    ASSERT_TRUE(convert_picture(dir / "really-png.jpg", dir / "out.jpg", {2, ImageFormat::None, 90}));
    EXPECT_EQ(slurp(dir / "out.jpg").substr(0, 4), "\x89PNG");
    auto back = load_oriented_picture(dir / "out.jpg");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->picture.width, 10u);
    EXPECT_EQ(back->picture.height, 20u);
    // Turned clockwise: the source's bottom-left pixel is now top-left.
    const Picture src = pattern(20, 10);
    EXPECT_EQ(std::memcmp(back->picture.row(0), src.row(9), 3), 0);
}

TEST_F(CodecTest, EveryCodecErrorMessage) {
    // A TGA file: read, but not a format the codec writes.
    std::string tga(18, '\0');
    tga[2] = 2, tga[12] = 2, tga[14] = 2, tga[16] = 24;
    tga += std::string(12, '\x7f');
    spit(dir / "pic.tga", tga);
    spit(dir / "junk.png", "this is no picture");
    fs::create_directory(dir / "folder");

    struct Case {
        std::string what;
        CodecResult<void> result;
        CodecErrorKind kind;
        std::string message;
    };
    const auto no_notes = [](CodecResult<std::vector<std::string>> r) -> CodecResult<void> {
        if (r) return {};
        return std::unexpected(r.error());
    };
    Picture wide = Picture::allocate(70000, 10, 3);
    std::memset(wide.pixels.data(), 0, wide.pixels.size());
    std::vector<Case> cases;
    cases.push_back({"tga kept", no_notes(convert_picture(dir / "pic.tga", dir / "out.tga", {2, ImageFormat::None, 90})),
                     CodecErrorKind::NoOutputFormat, "cannot tell the output format"});
    cases.push_back({"missing", no_notes(convert_picture(dir / "none.png", dir / "o.png", {0, ImageFormat::Png, 90})),
                     CodecErrorKind::Io, "No such file or directory"});
    cases.push_back({"unwritable", encode_image(pattern(4, 4), dir / "no" / "such" / "x.png", ImageFormat::Png, 90),
                     CodecErrorKind::Io, "No such file or directory"});
    cases.push_back({"junk", no_notes(convert_picture(dir / "junk.png", dir / "o.png", {0, ImageFormat::Jpeg, 90})),
                     CodecErrorKind::Image, "not an image this build can read (PNG: "});
    cases.push_back({"unknown", no_notes(convert_picture(dir / "folder", dir / "o.png", {0, ImageFormat::Png, 90})),
                     CodecErrorKind::Io, "Is a directory"});
    cases.push_back({"no rows", encode_image(Picture::allocate(5, 0, 3), dir / "flat.png", ImageFormat::Png, 90),
                     CodecErrorKind::Image, "not an image this build can read (PNG: the picture size cannot be written)"});
    cases.push_back({"no columns", encode_image(Picture::allocate(0, 5, 3), dir / "thin.png", ImageFormat::Png, 90),
                     CodecErrorKind::Image, "not an image this build can read (PNG: the picture size cannot be written)"});
    cases.push_back({"too wide", encode_image(std::move(wide), dir / "wide.jpg", ImageFormat::Jpeg, 90),
                     CodecErrorKind::Image, "not an image this build can read (JPEG: "});
    // A PNG header announcing 100000 x 100000 RGB pixels.
    std::string ihdr("IHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0", 17);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size()));
    std::string huge = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12) + ihdr;
    for (int shift = 24; shift >= 0; shift -= 8) huge += static_cast<char>((crc >> shift) & 0xFF);
    huge += std::string("\0\0\0\0IDAT\x35\xaf\x06\x1e", 12);  // an empty IDAT chunk
    spit(dir / "huge.png", huge);
    cases.push_back({"over the limit", no_notes(convert_picture(dir / "huge.png", dir / "o.png", {0, ImageFormat::Png, 90})),
                     CodecErrorKind::Image,
                     "not an image this build can read (the image needs more memory than the 512 MiB limit)"});
    // Bitmaps whose 44-byte header asks for colour masks it cannot hold
    // (they would be its bytes 40 to 52): with pixels after it, and cut
    // right after the header.
    const auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    std::string dib = le(44, 4) + le(2, 4) + le(1, 4) + le(1, 2) + le(32, 2) + le(3, 4) + le(8, 4) +
                      std::string(16, '\0') + std::string(4, '\x11');
    const std::string masked = "BM" + le(14 + 44 + 8, 4) + le(0, 4) + le(14 + 44, 4) + dib;
    spit(dir / "masks.bmp", masked + std::string("\x10\x20\x30\x40\x50\x60\x70\x80", 8));
    spit(dir / "masks-cut.bmp", masked);
    for (const char* name : {"masks.bmp", "masks-cut.bmp"})
        cases.push_back({name, no_notes(convert_picture(dir / name, dir / "o.png", {0, ImageFormat::Png, 90})),
                         CodecErrorKind::Image, "not an image this build can read (BMP: the colour masks are cut short)"});
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        EXPECT_EQ(c.result.error().kind, c.kind) << c.what;
        EXPECT_EQ(c.result.error().message().rfind(c.message, 0), 0u) << c.what << ": " << c.result.error().message();
    }
    EXPECT_FALSE(fs::exists(dir / "out.tga"));
    EXPECT_FALSE(fs::exists(dir / "flat.png"));
    EXPECT_FALSE(fs::exists(dir / "thin.png"));
    EXPECT_FALSE(decode_image_file(dir / "junk.png"));
    // The TGA itself reads fine and reports no writable source format.
    auto tga_loaded = load_oriented_picture(dir / "pic.tga");
    ASSERT_TRUE(tga_loaded) << tga_loaded.error().message();
    EXPECT_EQ(tga_loaded->source_format, ImageFormat::None);
    const std::string unknown = CodecError::image("x").message();
    EXPECT_EQ(unknown, "not an image this build can read (x)");
}

// Pieces are handed over in order, never more than `ahead` made before
// their turn, and a refused piece stops the makes that have not started.
TEST(PiecesInOrder, OrderBoundAndStop) {
    for (unsigned threads : {1u, 4u}) {
        set_pixel_threads(threads);
        constexpr std::uint32_t COUNT = 200, AHEAD = 3;
        std::atomic<std::uint32_t> started{0}, handed{0}, most_ahead{0};
        std::vector<std::atomic<bool>> made(COUNT);
        std::vector<std::uint32_t> order;
        const bool all = for_pieces_in_order(
            COUNT, AHEAD,
            [&](std::uint32_t i) {
                const std::uint32_t lead = ++started - handed;
                for (std::uint32_t seen = most_ahead; lead > seen && !most_ahead.compare_exchange_weak(seen, lead);) {
                }
                made[i] = true;
            },
            [&](std::uint32_t i) {
                EXPECT_TRUE(made[i]);
                order.push_back(i);
                ++handed;
                return true;
            });
        EXPECT_TRUE(all);
        ASSERT_EQ(order.size(), COUNT);
        for (std::uint32_t i = 0; i < COUNT; ++i) EXPECT_EQ(order[i], i);
        EXPECT_LE(most_ahead.load(), AHEAD) << threads;

        std::atomic<std::uint32_t> makes{0};
        std::uint32_t hands = 0;
        const bool stopped = for_pieces_in_order(
            COUNT, AHEAD, [&](std::uint32_t) { ++makes; }, [&](std::uint32_t i) { return ++hands, i != 5; });
        EXPECT_FALSE(stopped);
        EXPECT_EQ(hands, 6u);
        EXPECT_LE(makes.load(), 6 + AHEAD) << threads;
    }
    set_pixel_threads(0);
}
