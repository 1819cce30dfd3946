#pragma once
// The runner of the overlay window, the options of the overlay and settings
// windows, and the settings read that never stops a window.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/settings/settings.hpp"
#include "core/tools/tools.hpp"
#include "ui/kit/renderer.hpp"
#include "ui/kit/window.hpp"

namespace zk {

// What an overlay run is asked to do.
struct OverlayRequest {
    std::optional<std::uint64_t> ring;
    std::vector<std::filesystem::path> files;
    std::optional<std::pair<std::int32_t, std::int32_t>> at;
    bool standby = false;
    bool selection = false;
};

// The saved settings, or the defaults (said on standard error when the file
// cannot be read).
Settings load_settings_or_default();

WindowOptions settings_window_options();
// s = the wheel scale: width max(436 s, 464), height 436 s + 54; a standby
// waits at (-32000, -32000), a point (x, y) centres the wheel on it.
WindowOptions overlay_window_options(float wheel_scale, std::optional<std::pair<std::int32_t, std::int32_t>> at,
                                     bool standby);

// What the overlay gives its runner: its options step and, per start
// attempt, its app creator made from the run's inputs.
struct OverlayHooks {
    OptionsStep options_step;
    std::function<AppCreator(const OverlayRequest&, const Settings&, bool floating)> app_creator;
};

// Converter detection (ui/wheel/converters) starts before the window when
// files are given, as their rings need it; a wheel without files starts it
// once its first frame is shown.
WindowResult run_overlay_window(const OverlayRequest& request, const OverlayHooks& hooks);

}  // namespace zk
