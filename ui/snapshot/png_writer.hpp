#pragma once
// A captured window frame as a PNG: straight alpha, no filter, the image
// data in stored deflate blocks (a snapshot is written once and read by
// people, so size does not matter and the bytes stay predictable).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zk {

// Width, height and premultiplied RGBA bytes, row by row from the top.
struct SnapshotPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

// One premultiplied pixel with straight colour: each channel c of a pixel
// with alpha 1..254 becomes c * (255 / a) + 0.5, held to 0..255 and cut;
// alpha 0 and 255 stay as they are.
void unpremultiply_pixel(std::uint8_t* rgba);

// The zlib stream of `raw` in stored blocks of at most 65,535 bytes.
std::vector<std::uint8_t> zlib_stored(std::span<const std::uint8_t> raw);

// The whole PNG file: signature, IHDR (8-bit RGBA), one IDAT, IEND.
std::vector<std::uint8_t> png_bytes(const SnapshotPicture& picture);

// Writes the PNG to the path, creating or replacing it; the system's error
// text on failure.
std::expected<void, std::string> encode_png(const std::filesystem::path& path, const SnapshotPicture& picture);

}  // namespace zk
