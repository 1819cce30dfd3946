#pragma once
// Shared helpers of the metadata tests: running the independent readers
// (exiftool, ffprobe, qpdf, pdfinfo) and small picture files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/codec.hpp"
#include "core/catalog/catalog.hpp"
#include "core/metadata/metadata.hpp"
#include "core/output/naming.hpp"
#include "platform/process/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::test {

namespace fs = std::filesystem;

struct Run {
    int code = -1;
    std::string out, err;
};

inline Run run_program(const std::string& name, std::vector<std::string> args) {
    auto program = find_in_path(name);
    if (!program) return {};
    ProcessSpec launch;
    launch.program = *program;
    launch.args = std::move(args);
    CaptureOptions opts;
    opts.timeout = std::chrono::milliseconds(60000);
    auto r = run_capture(launch, opts);
    if (!r) return {};
    return {r->status.code, r->out, r->err};
}

// exiftool's view of every tag in every group ("Group:Tag" keys), numbers as numbers.
inline nlohmann::json exiftool_tags(const fs::path& file, bool numeric = true) {
    std::vector<std::string> args{"-j", "-a", "-G1"};
    if (numeric) args.push_back("-n");
    args.push_back(file.string());
    auto r = run_program("exiftool", args);
    auto j = nlohmann::json::parse(r.out, nullptr, false);
    if (!j.is_array() || j.empty()) return nlohmann::json::object();
    return j[0];
}

// Plants tags with exiftool, in place.
inline void exiftool_set(const fs::path& file, std::vector<std::string> tags) {
    std::vector<std::string> args{"-q", "-q", "-overwrite_original", "-n"};
    args.insert(args.end(), tags.begin(), tags.end());
    args.push_back(file.string());
    auto r = run_program("exiftool", args);
    ASSERT_EQ(r.code, 0) << r.err;
}

inline Picture test_picture(std::uint32_t w, std::uint32_t h) {
    Picture p = Picture::allocate(w, h, 4, SampleType::U8);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* px = p.row(y) + 4 * x;
            px[0] = static_cast<std::uint8_t>(x * 255 / w);
            px[1] = static_cast<std::uint8_t>(y * 255 / h);
            px[2] = static_cast<std::uint8_t>((x + y) & 0xFF);
            px[3] = 255;
        }
    return p;
}

inline void write_picture(const fs::path& path, ImageFormat format, std::uint32_t w = 48, std::uint32_t h = 32) {
    auto r = encode_image(test_picture(w, h), path, format, 90);
    ASSERT_TRUE(r) << r.error().message();
}

inline bool same_pixels(const fs::path& a, const fs::path& b) {
    auto pa = decode_image_file(a);
    auto pb = decode_image_file(b);
    if (!pa || !pb || pa->width != pb->width || pa->height != pb->height) return false;
    std::size_t n = pa->row_bytes() * pa->height;
    return std::equal(pa->pixels.data(), pa->pixels.data() + n, pb->pixels.data());
}

inline const MetadataEntry* find_entry(const FileMetadata& md, std::string_view key) {
    for (const auto& e : md.entries)
        if (e.key == key) return &e;
    return nullptr;
}

inline ToolInventory ffmpeg_inventory() {
    ToolInventory inv;
    inv.ffmpeg = find_in_path("ffmpeg");
    return inv;
}

inline std::string be16(std::size_t v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
inline std::string be32(std::size_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// A HEIF-style file (ftyp, meta with iinf and iloc, mdat) whose "Exif" item
// is gathered from the extents `places` gives: (offset, length) pairs in
// file terms, from where the payload starts and how long the file is. The
// payload is the item's 4-byte header offset, a TIFF structure holding
// Make "Acm", then `padding` zero bytes.
inline std::string heif_with_exif(
    const std::function<std::vector<std::pair<std::uint64_t, std::uint64_t>>(std::size_t, std::size_t)>& places,
    std::size_t padding = 0) {
    const std::string tiff = std::string("MM\0*", 4) + be32(8) + be16(1) + be16(0x010F) + be16(2) + be32(4) +
                             std::string("Acm\0", 4) + be32(0);
    const std::string payload = be32(0) + tiff + std::string(padding, '\0');
    const auto box = [](std::string_view type, const std::string& body) { return be32(8 + body.size()) + std::string(type) + body; };
    const std::string ftyp = box("ftyp", "avif" + be32(0) + "mif1");
    const std::string infe = box("infe", std::string("\x02\0\0\0", 4) + be16(1) + be16(0) + "Exif" + std::string(1, '\0'));
    const std::string iinf = box("iinf", std::string(4, '\0') + be16(1) + infe);
    const auto meta_of = [&](const std::vector<std::pair<std::uint64_t, std::uint64_t>>& extents) {
        std::string iloc = std::string(4, '\0') + "\x44" + std::string(1, '\0') + be16(1) + be16(1) + be16(0) +
                           be16(extents.size());
        for (const auto& [off, len] : extents) iloc += be32(off) + be32(len);
        return box("meta", std::string(4, '\0') + iinf + box("iloc", iloc));
    };
    const std::size_t count = places(0, 0).size();
    const std::size_t payload_at = ftyp.size() + meta_of(std::vector<std::pair<std::uint64_t, std::uint64_t>>(count)).size() + 8;
    const std::size_t file_size = payload_at + payload.size();
    return ftyp + meta_of(places(payload_at, file_size)) + box("mdat", payload);
}

}  // namespace zk::test
