#include "ui/kit/snapshot.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "codec/codec.hpp"
#include "platform/text.hpp"
#include "platform/time_stamp.hpp"
#include "ui/kit/kit_state.hpp"

namespace zk {

std::optional<SnapshotOptions> snapshot_options() {
    const char* path = std::getenv("ZENTARUKO_SNAPSHOT");
    if (!path) return std::nullopt;
    SnapshotOptions o;
    o.path = path;
    if (const char* theme = std::getenv("ZENTARUKO_SNAPSHOT_THEME")) {
        const std::string_view t(theme);
        if (t == "light") o.theme = SnapshotTheme::Light;
        else if (t == "dark") o.theme = SnapshotTheme::Dark;
    }
    if (const char* ring = std::getenv("ZENTARUKO_SNAPSHOT_RING"))
        if (auto n = parse_u64_decimal(ring)) o.ring = std::min<std::uint64_t>(*n, 2);
    if (const char* hover = std::getenv("ZENTARUKO_SNAPSHOT_HOVER")) o.hover = parse_u64_decimal(hover);
    return o;
}

std::optional<float> snapshot_width() {
    const char* text = std::getenv("ZENTARUKO_SNAPSHOT_WIDTH");
    if (!text) return std::nullopt;
    const std::string_view t = trim_ascii_space(text);
    float value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size() || !(value > 0)) return std::nullopt;
    return value;
}

void request_snapshot(SnapshotOptions& options, ImGuiContext* gui) {
    if (options.taken) return;
    options.taken = true;
    KitState* kit = kit_state(gui);
    if (!kit) return;
    kit->snapshot_path = options.path;
    kit->repaint_now = true;
}

bool write_snapshot_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                        std::span<const std::uint8_t> rgba, bool bottom_up) {
    if (width == 0 || height == 0 || rgba.size() < std::size_t(width) * height * 4) return false;
    Picture picture = Picture::allocate(width, height, 4);
    const std::size_t row = std::size_t(width) * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = rgba.data() + row * (bottom_up ? height - 1 - y : y);
        std::uint8_t* dst = picture.row(y);
        for (std::uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
            const unsigned a = src[3];
            for (int c = 0; c < 3; ++c)
                dst[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (src[c] * 255u + a / 2) / a));
            dst[3] = static_cast<std::uint8_t>(a);
        }
    }
    return encode_image(std::move(picture), path, ImageFormat::Png, 90).has_value();
}

}  // namespace zk
