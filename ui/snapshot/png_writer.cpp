#include "ui/snapshot/png_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <string_view>

#include "platform/io.hpp"

namespace zk {

namespace {

constexpr std::size_t STORED_BLOCK = 65535;

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void put_le16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    put_be32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, nullptr, 0);
    // zlib takes lengths as uInt: a large chunk goes in pieces.
    for (std::size_t at = start; at < out.size();) {
        const std::size_t n = std::min<std::size_t>(out.size() - at, 1u << 30);
        crc = crc32(crc, out.data() + at, uInt(n));
        at += n;
    }
    put_be32(out, std::uint32_t(crc));
}

}  // namespace

void unpremultiply_pixel(std::uint8_t* p) {
    const unsigned a = p[3];
    if (a == 0 || a == 255) return;
    const float k = 255.0f / float(a);
    for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(std::clamp(float(p[c]) * k + 0.5f, 0.0f, 255.0f));
}

std::vector<std::uint8_t> zlib_stored(std::span<const std::uint8_t> raw) {
    std::vector<std::uint8_t> out;
    out.reserve(raw.size() + raw.size() / STORED_BLOCK * 5 + 11);
    out.push_back(0x78);
    out.push_back(0x01);
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(raw.size() - at, STORED_BLOCK);
        const bool last = at + n == raw.size();
        out.push_back(last ? 1 : 0);
        put_le16(out, std::uint16_t(n));
        put_le16(out, std::uint16_t(~n));
        out.insert(out.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    uLong adler = adler32(0, nullptr, 0);
    for (std::size_t from = 0; from < raw.size();) {
        const std::size_t n = std::min<std::size_t>(raw.size() - from, 1u << 30);
        adler = adler32(adler, raw.data() + from, uInt(n));
        from += n;
    }
    put_be32(out, std::uint32_t(adler));
    return out;
}

std::vector<std::uint8_t> png_bytes(const SnapshotPicture& picture) {
    const std::size_t row = std::size_t(picture.width) * 4;
    std::vector<std::uint8_t> raw;
    raw.reserve((row + 1) * picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        raw.push_back(0);  // no filter
        const std::size_t start = raw.size();
        const std::uint8_t* src = picture.rgba.data() + row * y;
        raw.insert(raw.end(), src, src + row);
        for (std::size_t x = start; x < raw.size(); x += 4) unpremultiply_pixel(raw.data() + x);
    }
    std::vector<std::uint8_t> out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    put_be32(header, picture.width);
    put_be32(header, picture.height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", zlib_stored(raw));
    put_chunk(out, "IEND", {});
    return out;
}

std::expected<void, std::string> encode_png(const std::filesystem::path& path, const SnapshotPicture& picture) {
    if (picture.rgba.size() < std::size_t(picture.width) * picture.height * 4)
        return std::unexpected(std::string("the picture is smaller than its size"));
    const std::vector<std::uint8_t> bytes = png_bytes(picture);
    auto written = write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) return std::unexpected(written.error().message());
    return {};
}

}  // namespace zk
