#include "ui/kit/windows.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/folders.hpp"
#include "platform/fonts/logo.hpp"
#include "platform/timing/timing.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/snapshot.hpp"
#include "ui/wheel/converters.hpp"

namespace zk {
namespace {

constexpr std::uint32_t ICON_SIZE = 64;

void add_icon(WindowOptions& o) {
    o.icon_rgba = logo_icon_rgba(ICON_SIZE);
    o.icon_size = ICON_SIZE;
}

}  // namespace

Settings load_settings_or_default() {
    auto path = settings_path();
    if (!path) return default_settings();
    auto loaded = load_settings(*path);
    if (loaded) return *loaded;
    std::fprintf(stderr, "zentaruko: ignoring unreadable settings (%s)\n", loaded.error().message().c_str());
    return default_settings();
}

WindowOptions settings_window_options() {
    WindowOptions o;
    o.title = "Zentaruko";
    o.app_id = "zentaruko-settings";
    o.inner_size = {snapshot_width().value_or(800.0f), 640};
    o.min_inner_size = WindowSize{640, 600};
    add_icon(o);
    return o;
}

WindowOptions overlay_window_options(float s, std::optional<std::pair<std::int32_t, std::int32_t>> at, bool standby) {
    WindowOptions o;
    o.title = "Zentaruko";
    o.app_id = "zentaruko-overlay";
    const float width = std::max(436 * s, 464.0f);
    o.inner_size = {width, 436 * s + 54};
    if (standby) o.position = WindowPosition{-32000, -32000};
    else if (at) o.position = WindowPosition{float(at->first) - width / 2, float(at->second) - (218 * s + 54)};
    o.resizable = false;
    o.decorations = false;
    o.activate = false;
    o.taskbar = false;
    o.always_on_top = true;
    add_icon(o);
    return o;
}

WindowResult run_overlay_window(const OverlayRequest& request, const OverlayHooks& hooks) {
    start_ui_font_read();
    if (!request.files.empty()) start_converter_detection();
    const Settings settings = load_settings_or_default();
    fix_start_instant();
    const bool floating = settings.appearance.overlay_style != OverlayStyle::Solid;
    const WindowOptions options = overlay_window_options(settings.appearance.wheel_scale, request.at, request.standby);
    return choose_renderer("Zentaruko", options, hooks.options_step,
                           [&] { return hooks.app_creator(request, settings, floating); });
}

}  // namespace zk
