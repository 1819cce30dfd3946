#include "ops/picture_input/picture_input.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "codec/codec.hpp"
#include "core/runner/runner.hpp"
#include "ops/edit/edit_env.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// FFmpeg's first frame, scaled down only past 32768 pixels a side.
constexpr std::string_view FIRST_FRAME_SCALE =
    "scale='min(32768,iw)':'min(32768,ih)':force_original_aspect_ratio=decrease:flags=bilinear";
constexpr auto FIRST_FRAME_TIME_LIMIT = std::chrono::seconds(60);
// A bitmap whose pixels fit the decoding limit has at most this many bytes:
// its headers, a palette and row padding stay well inside the extra MiB.
constexpr std::size_t BMP_READ_LIMIT = DECODE_MEMORY_LIMIT + (1u << 20);

}  // namespace

EditResult<Rgba> parse_color(std::string_view text, std::string_view field) {
    std::u32string t = decode_utf8(text);
    while (!t.empty() && is_unicode_space(t.back())) t.pop_back();
    std::size_t start = 0;
    while (start < t.size() && is_unicode_space(t[start])) ++start;
    while (start < t.size() && t[start] == U'#') ++start;
    const std::u32string_view digits = std::u32string_view(t).substr(start);
    const auto refuse = [&] {
        return std::unexpected(
            field_error(std::string(field), fmt::format("`{}` is not a colour: write #rrggbb", text)));
    };
    if (digits.size() != 6 && digits.size() != 8) return refuse();
    std::uint8_t channel[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int hi = hex_value(digits[i]);
        const int lo = hex_value(digits[i + 1]);
        if (hi < 0 || lo < 0) return refuse();
        channel[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Rgba{channel[0], channel[1], channel[2], channel[3]};
}

EditResult<PixelSize> scaled_size(std::uint32_t W, std::uint32_t H, double scale, std::uint32_t largest) {
    const auto side = [&](std::uint32_t old) {
        const double s = std::round(static_cast<double>(old) * scale);
        return s >= 1.0 ? s : 1.0;  // also for a scale that is not a number
    };
    const double w = side(W);
    const double h = side(H);
    if (w > largest || h > largest)
        return std::unexpected(field_error("height", fmt::format("the result would pass {} pixels", largest)));
    return PixelSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

EditResult<PixelSize> fit_size(std::uint32_t W, std::uint32_t H, std::optional<std::uint32_t> width,
                               std::optional<std::uint32_t> height, std::uint32_t lowest, std::uint32_t highest,
                               std::uint32_t largest) {
    const auto in_bounds = [&](std::optional<std::uint32_t> v, const char* field) -> EditResult<void> {
        if (v && (*v < lowest || *v > highest))
            return std::unexpected(field_error(field, fmt::format("{}: use {} to {} pixels", *v, lowest, highest)));
        return {};
    };
    TRY(in_bounds(width, "width"));
    TRY(in_bounds(height, "height"));
    if (!width && !height) return std::unexpected(field_error("height", "give `width`, `height` or both"));
    const double by_width = width ? static_cast<double>(*width) / W : 0.0;
    const double by_height = height ? static_cast<double>(*height) / H : 0.0;
    const double scale = width && height ? std::min(by_width, by_height) : width ? by_width : by_height;
    return scaled_size(W, H, scale, largest);
}

EditResult<LoadedPicture> load_picture_file(const std::filesystem::path& path, const ToolInventory& tools,
                                            const CancelFlag& cancel) {
    // Nothing but a regular file is opened: a device or a pipe named in the
    // parameters would block or never end, and FFmpeg must never get a URL.
    TRY(check_input_file(path));
    auto decoded = load_oriented_picture(path);
    if (decoded) return std::move(*decoded);
    EditError held_back = EditError::failed(decoded.error().message());
    if (!tools.ffmpeg || decoded.error().kind == CodecErrorKind::NoPictureData) return std::unexpected(held_back);

    std::vector<std::string> args = {"-v", "error", "-ss", "0.000"};
    for (auto& a : ffmpeg_input_args(path)) args.push_back(std::move(a));
    for (std::string_view a : {"-an", "-sn", "-frames:v", "1", "-vf"}) args.emplace_back(a);
    args.emplace_back(FIRST_FRAME_SCALE);
    for (std::string_view a : {"-f", "image2pipe", "-c:v", "bmp", "-"}) args.emplace_back(a);
    ToolCapture limits;
    limits.timeout = FIRST_FRAME_TIME_LIMIT;
    limits.err_tail = 4096;
    // Stops at the limit instead of taking in a bitmap of several GiB first.
    limits.out_limit = BMP_READ_LIMIT;
    limits.stop_at_out_limit = true;
    auto run = capture_tool(*tools.ffmpeg, std::move(args), cancel, limits);
    if (!run) return std::unexpected(held_back);
    if (run->end == CaptureEnd::Cancelled) return std::unexpected(EditError::cancelled());
    if (run->end != CaptureEnd::Exited || run->out.empty()) return std::unexpected(held_back);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(run->out.data());
    auto bmp = decode_bmp_bytes({bytes, run->out.size()});
    if (!bmp) return std::unexpected(held_back);
    LoadedPicture out;
    out.picture = std::move(*bmp);
    return out;
}

EditResult<Picture> load_picture(const std::filesystem::path& path, const ToolInventory& tools,
                                 const CancelFlag& cancel) {
    auto loaded = TRY(load_picture_file(path, tools, cancel));
    return std::move(loaded.picture);
}

EditResult<std::vector<Picture>> load_pictures(std::span<const std::filesystem::path> paths,
                                               const ToolInventory& tools, const CancelFlag& cancel,
                                               std::vector<std::string>* damage) {
    std::vector<Picture> out;
    out.reserve(paths.size());
    for (const auto& path : paths) {
        auto loaded = TRY(load_picture_file(path, tools, cancel));
        if (damage && !loaded.damage.empty())
            damage->push_back(fmt::format("{}: {}", to_valid_utf8(path.filename().native()), loaded.damage));
        out.push_back(to_rgba8(std::move(loaded.picture)));
    }
    return out;
}

}  // namespace zk
