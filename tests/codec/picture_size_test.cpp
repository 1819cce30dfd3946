// Picture sizes from headers agree with what decoding gives, from a file
// and from memory, for every format the codec reads.
#include <zlib.h>

#include "tests/codec/picture_samples.hpp"

namespace zk::test {
namespace {

class PictureSizeTest : public TempDirTest {};

TEST_F(PictureSizeTest, HeaderSizeIsTheDecodedSize) {
    const auto samples = picture_samples(dir);
    for (const auto& s : samples) {
        SCOPED_TRACE(s.name);
        const fs::path path = write_text(dir / "read" / s.name, s.bytes);
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(s.bytes.data()), s.bytes.size());
        auto from_file = read_picture_size(path);
        ASSERT_TRUE(from_file) << from_file.error().message();
        EXPECT_EQ(*from_file, s.size);
        auto from_memory = picture_size_of(bytes, path.extension().string().substr(1));
        ASSERT_TRUE(from_memory) << from_memory.error().message();
        EXPECT_EQ(*from_memory, s.size);
        if (s.name == "big.tif") continue;  // written by hand for its header only
        auto decoded = load_oriented_picture(path);
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ((PictureSize{decoded->picture.width, decoded->picture.height}), s.size);
    }
}

// OpenEXR is read by a module of its own: the pixels come back as the file
// holds them, and a damaged file gets the library's words or our size limit.
TEST_F(PictureSizeTest, ExrPicturesThroughTheirModule) {
    const std::string exr_bytes = exr(dir / "plain.exr", 3, 2);
    auto decoded = load_oriented_picture(write_text(dir / "read.exr", exr_bytes));
    ASSERT_TRUE(decoded) << decoded.error().message();
    ASSERT_EQ(decoded->picture.type, SampleType::F32);
    const auto* f = reinterpret_cast<const float*>(decoded->picture.pixels.data());
    for (std::size_t i = 0; i < 3 * 2; ++i)
        EXPECT_EQ(std::vector<float>(f + 4 * i, f + 4 * i + 4), (std::vector<float>{0.5f, 0.25f, 0.125f, 1.0f})) << i;

    // The data window's largest corner, after its name, type and size.
    const std::string window = std::string("dataWindow\0box2i\0", 17) + le32s(16) + le32s(0) + le32s(0);
    const std::size_t corner = exr_bytes.find(window);
    ASSERT_NE(corner, std::string::npos);
    std::string huge = exr_bytes;
    huge.replace(corner + window.size(), 8, le32s(99999) + le32s(99999));
    huge += std::string(1 << 20, '\0');  // room for its table of line offsets
    const std::pair<std::string, std::string> cases[] = {
        {exr_bytes.substr(0, exr_bytes.size() - 10), "OpenEXR: unexpected end of file"},
        {huge, "the image needs more memory than the 512 MiB limit"},
    };
    for (const auto& [bytes, why] : cases) {
        auto r = load_oriented_picture(write_text(dir / "damaged.exr", bytes));
        ASSERT_FALSE(r) << why;
        EXPECT_EQ(r.error().message(), "not an image this build can read (" + why + ")");
    }
}

TEST_F(PictureSizeTest, FormatFromContentThenFromExtension) {
    const std::string png = *encode_picture_bytes(sample_pattern(5, 4), ImageFormat::Png, 90);
    // A PNG named .jpg is read as a PNG; a farbfeld file without its magic
    // only by its extension.
    EXPECT_EQ(read_picture_size(write_text(dir / "png.jpg", png)), (PictureSize{5, 4}));
    std::string ff = farbfeld(3, 2);
    ff.replace(0, 8, "xxxxxxxx");
    EXPECT_EQ(read_picture_size(write_text(dir / "a.ff", ff)), (PictureSize{3, 2}));
    EXPECT_FALSE(read_picture_size(write_text(dir / "a.bin", ff)));
}

TEST_F(PictureSizeTest, DamagedHeadersAreErrors) {
    const std::string png = *encode_picture_bytes(sample_pattern(5, 4), ImageFormat::Png, 90);
    const std::string jpeg = *encode_picture_bytes(sample_pattern(5, 4), ImageFormat::Jpeg, 90);
    // The header with another size (and colour type and depth) and its checksum made to match,
    // so the header's values themselves are what is judged.
    const auto png_sized = [&](std::uint32_t w, std::uint32_t h, int colour = -1, int depth = -1) {
        std::string s = png;
        if (colour >= 0) s[25] = static_cast<char>(colour), s[24] = static_cast<char>(depth);
        const auto be32 = [](std::uint32_t v) {
            return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                               static_cast<char>(v)};
        };
        s.replace(16, 8, be32(w) + be32(h));
        const auto* bytes = reinterpret_cast<const Bytef*>(s.data());
        s.replace(29, 4, be32(static_cast<std::uint32_t>(crc32(0, bytes + 12, 17))));
        return s;
    };
    const std::pair<std::string, std::string> cases[] = {
        {"empty.png", ""},
        {"cut.png", png.substr(0, 30)},
        {"crc.png", png.substr(0, 29) + "\x01\x02\x03\x04" + png.substr(33)},
        {"zero.png", png_sized(0, 4)},
        {"flat.png", png_sized(5, 0)},
        {"wide.png", png_sized(0x80000000u, 4)},
        {"tall.png", png_sized(5, 0x80000000u)},
        {"rgb4.png", png_sized(5, 4, 2, 4)},
        {"palette16.png", png_sized(5, 4, 3, 16)},
        {"sos.jpg", jpeg.substr(0, 2) + "\xFF\xDA\x00\x02"},
        {"cut.jpg", jpeg.substr(0, 40)},
        {"garbage.jpg", jpeg.substr(0, 2) + "\x12\x34\x56\x78"},
        {"zero.tga", tga(0, 5)},
        {"pam.pnm", "P7\nWIDTH 4\nHEIGHT 4\n"},
        {"one.ppm", "P"},
        {"ico.ico", std::string("\0\0\1\0\xFF\xFF", 6)},
        {"exr.exr", std::string("\x76\x2f\x31\x01\x02\0\0\0", 8) + std::string("channels\0chlist\0", 16) + le32s(0x7FFFFFFF)},
        {"dir.tif", std::string("II*\0", 4) + le32s(8) + le16s(0)},
    };
    for (const auto& [name, bytes] : cases) {
        auto r = read_picture_size(write_text(dir / name, bytes));
        EXPECT_FALSE(r) << name << " gave " << r->width << "x" << r->height;
    }
    // Gray pictures of every depth and palettes of fewer bits are fine.
    for (const auto& [colour, depth] : {std::pair{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {3, 1}, {3, 2}, {3, 4}})
        EXPECT_EQ(read_picture_size(write_text(dir / "low.png", png_sized(5, 4, colour, depth))), (PictureSize{5, 4}))
            << colour << " " << depth;
    // The largest side the format allows is still a size.
    EXPECT_EQ(read_picture_size(write_text(dir / "widest.png", png_sized(0x7FFFFFFF, 4))), (PictureSize{0x7FFFFFFF, 4}));
    // The decoder shares the PNM header reader: a file named like one but
    // too short for its signature is refused, not read past its end.
    for (const char* name : {"one.ppm", "empty.ppm"}) {
        auto decoded = load_oriented_picture(write_text(dir / name, std::string_view("P", name[0] == 'o')));
        ASSERT_FALSE(decoded) << name;
        EXPECT_EQ(decoded.error().message(), "not an image this build can read (PNM: not a PNM file)");
    }
    EXPECT_EQ(read_picture_size(dir / "missing.png").error().message(), "No such file or directory");
    fs::create_directories(dir / "folder.png");
    EXPECT_FALSE(read_picture_size(dir / "folder.png"));
}

}  // namespace
}  // namespace zk::test
