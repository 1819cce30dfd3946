#pragma once
// Shared helpers of the metadata tests: running the independent readers
// (exiftool, ffprobe, qpdf, pdfinfo) and small picture files.
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace zk::test
