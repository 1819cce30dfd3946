#include "ui/kit/snapshot.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "ui/snapshot/png_writer.hpp"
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

std::expected<void, std::string> write_snapshot_png(const std::filesystem::path& path, std::uint32_t width,
                                                    std::uint32_t height, std::span<const std::uint8_t> rgba,
                                                    bool bottom_up) {
    const std::size_t row = std::size_t(width) * 4;
    if (rgba.size() < row * height) return std::unexpected(std::string("the picture is smaller than its size"));
    std::vector<std::uint8_t> top_down;
    std::span<const std::uint8_t> rows = rgba.first(row * height);
    if (bottom_up) {
        top_down.resize(rows.size());
        for (std::uint32_t y = 0; y < height; ++y)
            std::memcpy(top_down.data() + row * y, rows.data() + row * (height - 1 - y), row);
        rows = top_down;
    }
    return encode_png(path, SnapshotPicture{width, height, rows});
}

void finish_snapshot(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> rgba, bool bottom_up) {
    auto written = write_snapshot_png(path, width, height, rgba, bottom_up);
    if (written) return;
    const std::string line = fmt::format("snapshot: cannot write {}: {}\n", path.string(), written.error());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace zk
