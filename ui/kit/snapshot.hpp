#pragma once
// Documentation snapshots: the options read from the environment, and the
// request that writes a window's first frame as a PNG with alpha.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

struct ImGuiContext;

namespace zk {

enum class SnapshotTheme : std::uint8_t { Light, Dark };

struct SnapshotOptions {
    std::filesystem::path path;  // ZENTARUKO_SNAPSHOT, where the PNG goes
    std::optional<SnapshotTheme> theme;
    std::uint64_t ring = 0;  // 0 to 2
    std::optional<std::uint64_t> hover;
    bool taken = false;
    bool operator==(const SnapshotOptions&) const = default;
};

// None when ZENTARUKO_SNAPSHOT is not set.
std::optional<SnapshotOptions> snapshot_options();

// ZENTARUKO_SNAPSHOT_WIDTH as points, when it holds a decimal number.
std::optional<float> snapshot_width();

// The first call per window asks for the next frame to be written to the
// options' path and for a repaint; later calls do nothing.
void request_snapshot(SnapshotOptions& options, ImGuiContext* gui);

// Rows bottom-up as the renderers read them (or top-down), premultiplied
// RGBA: written as a PNG with straight alpha; the error's text when it
// cannot be written.
std::expected<void, std::string> write_snapshot_png(const std::filesystem::path& path, std::uint32_t width,
                                                    std::uint32_t height, std::span<const std::uint8_t> rgba,
                                                    bool bottom_up);

// The window runner's end of a capture: the picture written, or
// "snapshot: cannot write PATH: ERROR" on standard error and the process
// ends with exit code 1 (a documentation run must not pass without its
// picture).
void finish_snapshot(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> rgba, bool bottom_up);

}  // namespace zk
