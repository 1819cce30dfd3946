/*
 * Builds a list of small pictures as encoded bytes, each paired with the size a reader should
 * report for it. The list function feeds one pixel pattern to the project's encoders and adds
 * files whose headers are put together byte by byte from the integer helpers. FFmpeg and OpenEXR
 * write to a path, so their samples pass through the caller's directory and are read back. The
 * tests use each sample's extension as a format hint and to name their own files, so names and
 * bytes must stay matched.
 */
#pragma once
// One small picture of known size in every format the codec reads, as file
// bytes: from our own writers, FFmpeg, libavif, OpenEXR or written by hand.
#include <gtest/gtest.h>

#include <avif/avif.h>

#include <ImfRgbaFile.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/codec.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::test {

struct PictureSample {
    std::string name;  // file name; its extension is the format's
    std::string bytes;
    PictureSize size;
};

inline std::string le16s(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// Low half first: 0x12345678 becomes 78 56 34 12.
inline std::string le32s(std::uint32_t v) { return le16s(v & 0xFFFF) + le16s(v >> 16); }
inline std::string le64s(std::uint64_t v) {
    return le32s(static_cast<std::uint32_t>(v)) + le32s(static_cast<std::uint32_t>(v >> 32));
}

inline Picture sample_pattern(std::uint32_t w, std::uint32_t h) {
    Picture p = Picture::allocate(w, h, 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.row(y) + 4 * x;
            px[0] = static_cast<std::uint8_t>(x * 7), px[1] = static_cast<std::uint8_t>(y * 11);
            // The cast wraps: at x = 36 the blue value is 9 * 40 = 360, stored as 104. Alpha stays
            // 255, so formats without transparency lose nothing.
            px[2] = static_cast<std::uint8_t>((x / 4) * 40), px[3] = 255;
        }
    return p;
}

// An OS/2 bitmap: the 12-byte core header, 24-bit rows.
inline std::string os2_bmp(std::uint32_t w, std::uint32_t h) {
    // BMP rows are padded to a multiple of four bytes: 37 pixels take 111 bytes, so the stride is
    // 112.
    const std::uint32_t stride = (w * 3 + 3) / 4 * 4;
    // The pixels start at 26, after the 14-byte file header and the 12-byte core header.
    std::string b = "BM" + le32s(26 + stride * h) + le32s(0) + le32s(26);
    b += le32s(12) + le16s(w) + le16s(h) + le16s(1) + le16s(24);
    return b + std::string(stride * h, '\x40');
}

// A little-endian BigTIFF with an 8-bit grey strip.
inline std::string big_tiff(std::uint32_t w, std::uint32_t h) {
    // An entry takes 20 bytes and holds its value in place. Writing a short value as 64 bits works
    // because little-endian order puts its low bytes first.
    auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint64_t count, std::uint64_t value) {
        return le16s(tag) + le16s(type) + le64s(count) + le64s(value);
    };
    // Header, entry count, eight entries and the offset of the next directory: 16 + 8 + 160 + 8 =
    // 192. Adding an entry means changing both the 8 here and the count written below.
    const std::uint64_t pixels_at = 16 + 8 + 20 * 8 + 8;
    std::string t = std::string("II+\0", 4) + le16s(8) + le16s(0) + le64s(16);
    t += le64s(8);
    // TIFF wants the entries in ascending tag order.
    t += entry(256, 3, 1, w) + entry(257, 16, 1, h) + entry(258, 3, 1, 8) + entry(259, 3, 1, 1);
    t += entry(262, 3, 1, 1) + entry(273, 16, 1, pixels_at) + entry(278, 4, 1, h) + entry(279, 16, 1, w * h);
    t += le64s(0);
    return t + std::string(std::size_t(w) * h, '\x80');
}

inline std::string tga(std::uint32_t w, std::uint32_t h) {
    std::string t(18, '\0');
    t[2] = 2;  // true colour
    // Width and height fill bytes 12 to 15; replacing exactly four bytes keeps the header at 18.
    t.replace(12, 4, le16s(w) + le16s(h));
    t[16] = 24;
    return t + std::string(std::size_t(w) * h * 3, '\x20');
}

inline std::string farbfeld(std::uint32_t w, std::uint32_t h) {
    std::string f = "farbfeld";
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) f += static_cast<char>((v >> s) & 0xFF);
    return f + std::string(std::size_t(w) * h * 8, '\x10');
}

inline std::string exr(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h) {
    // These values are powers of two, which half floats hold exactly, so a test can compare the
    // decoded pixels for equality.
    std::vector<Imf::Rgba> px(std::size_t(w) * h, Imf::Rgba(0.5f, 0.25f, 0.125f, 1.0f));
    {
        // The inner block ends the file object's life before the read below, so that its
        // destructor has finished the file.
        Imf::RgbaOutputFile file(path.c_str(), static_cast<int>(w), static_cast<int>(h), Imf::WRITE_RGBA);
        file.setFrameBuffer(px.data(), 1, w);
        file.writePixels(static_cast<int>(h));
    }
    return read_text(path);
}

// Empty when this libavif has no encoder.
inline std::string avif(std::uint32_t w, std::uint32_t h) {
    if (!avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE)) return {};
    avifImage* image = avifImageCreate(w, h, 8, AVIF_PIXEL_FORMAT_YUV420);
    Picture p = sample_pattern(w, h);
    avifRGBImage rgb;
    // The defaults come first: they fill the whole struct, and would reset the pixel pointer and
    // row size set after them.
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    // Only borrowed: p must live until the conversion to YUV is done.
    rgb.pixels = p.pixels.data();
    rgb.rowBytes = static_cast<std::uint32_t>(p.row_bytes());
    std::string out;
    avifEncoder* encoder = avifEncoderCreate();
    encoder->speed = AVIF_SPEED_FASTEST;
    avifRWData data = AVIF_DATA_EMPTY;
    // If either step fails, the result stays empty, as it does without an encoder.
    if (avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK && avifEncoderWrite(encoder, image, &data) == AVIF_RESULT_OK)
        out.assign(reinterpret_cast<const char*>(data.data), data.size);
    avifRWDataFree(&data);
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
    return out;
}

// FFmpeg's picture of the test source in a format of its own choosing.
inline std::string ffmpeg_picture(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h,
                                  std::vector<std::string> codec_args) {
    // 0.3 seconds at 10 a second gives three frames, so a caller that wants a still passes
    // "-frames:v 1".
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":duration=0.3:rate=10"};
    argv.insert(argv.end(), codec_args.begin(), codec_args.end());
    argv.push_back(path.string());
    // EXPECT rather than ASSERT, which returns nothing and so cannot stand in a function that
    // returns a string.
    EXPECT_EQ(run(argv, {ErrTo::Inherit, false}).code, 0) << path;
    return read_text(path);
}

inline std::vector<PictureSample> picture_samples(const std::filesystem::path& dir) {
    // The PPM and PGM headers below spell out 37 and 23, so they must change along with these.
    constexpr std::uint32_t W = 37, H = 23;
    const PictureSize size{W, H};
    std::vector<PictureSample> out;
    const Picture p = sample_pattern(W, H);
    const std::pair<const char*, ImageFormat> ours[] = {{"ours.png", ImageFormat::Png},   {"ours.jpg", ImageFormat::Jpeg},
                                                        {"ours.webp", ImageFormat::WebP}, {"ours.gif", ImageFormat::Gif},
                                                        {"ours.bmp", ImageFormat::Bmp},   {"ours.ico", ImageFormat::Ico},
                                                        {"ours.tiff", ImageFormat::Tiff}};
    for (const auto& [name, format] : ours) {
        auto bytes = encode_picture_bytes(p, format, 90);
        EXPECT_TRUE(bytes) << name;
        if (bytes) out.push_back({name, *bytes, size});
    }
    // FFmpeg keeps its 4:2:0 pictures to even sides.
    const PictureSize even{40, 24};
    const std::pair<const char*, std::vector<std::string>> by_ffmpeg[] = {
        {"lossy.webp", {"-frames:v", "1", "-c:v", "libwebp", "-lossless", "0"}},
        {"animated.webp", {"-c:v", "libwebp", "-loop", "0"}},
        {"bitmap.ico", {"-frames:v", "1", "-c:v", "bmp"}},
        {"ffmpeg.jpg", {"-frames:v", "1"}},
    };
    for (const auto& [name, args] : by_ffmpeg)
        out.push_back({name, ffmpeg_picture(dir / name, even.width, even.height, args), even});
    // A screen of 0 x 0 takes the first picture's size.
    std::string gif = *encode_picture_bytes(p, ImageFormat::Gif, 90);
    // The screen's width and height follow the six-byte signature, two bytes each.
    gif.replace(6, 4, std::string(4, '\0'));
    out.push_back({"screenless.gif", gif, size});
    out.push_back({"os2.bmp", os2_bmp(W, H), size});
    out.push_back({"big.tif", big_tiff(W, H), size});
    out.push_back({"plain.tga", tga(W, H), size});
    out.push_back({"raw.ppm", "P6\n# a comment\n37 23\n255\n" + std::string(W * H * 3, '\x33'), size});
    // The comment runs to the line's end, so a reader must skip it to find the height.
    std::string pgm = "P2 37 # width\n23 15\n";
    for (std::uint32_t i = 0; i < W * H; ++i) pgm += "7 ";
    out.push_back({"text.pgm", pgm, size});
    out.push_back({"plain.ff", farbfeld(W, H), size});
    out.push_back({"plain.exr", exr(dir / "plain.exr", W, H), size});
    // With this one the list has 20 entries, the least the size mutation test accepts.
    if (std::string a = avif(W, H); !a.empty()) out.push_back({"plain.avif", a, size});
    return out;
}

}  // namespace zk::test
