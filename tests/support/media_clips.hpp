#pragma once
// Small media files made with FFmpeg's own test sources, and BMP bytes of
// plain pictures, for the frame and sample tests.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codec/codec.hpp"
#include "platform/process/process.hpp"

namespace zk::test {

// A clip of testsrc2 (size, rate, seconds) with a 440 Hz sine beside it;
// nothing when FFmpeg is missing or fails.
inline std::optional<std::filesystem::path> make_test_clip(const std::filesystem::path& out,
                                                           const std::string& size, const std::string& rate,
                                                           double seconds, bool with_video = true) {
    auto ffmpeg = find_in_path("ffmpeg");
    if (!ffmpeg) return std::nullopt;
    ProcessSpec s;
    s.program = *ffmpeg;
    s.args = {"-hide_banner", "-loglevel", "error"};
    const std::string d = std::to_string(seconds);
    if (with_video) s.args.insert(s.args.end(), {"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=" + rate + ":d=" + d});
    s.args.insert(s.args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + d, "-ac", "2"});
    if (with_video) s.args.insert(s.args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    s.args.insert(s.args.end(), {"-y", out.string()});
    auto r = run_capture(s, {});
    if (!r || !r->status.success()) return std::nullopt;
    return out;
}

// The BMP file of a w x h picture filled with one colour.
inline std::string bmp_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t r = 200, std::uint8_t g = 100,
                             std::uint8_t b = 50) {
    Picture p = Picture::allocate(w, h, 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* px = p.row(y) + x * 3;
            px[0] = r, px[1] = g, px[2] = b;
        }
    auto bytes = encode_picture_bytes(p, ImageFormat::Bmp, 0);
    return bytes ? *bytes : std::string{};
}

}  // namespace zk::test
