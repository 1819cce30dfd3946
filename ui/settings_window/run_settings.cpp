// The settings window's start: the app built once the window exists, and
// the run on the chosen renderer.
#include <chrono>
#include <cstdlib>

#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/folders.hpp"
#include "platform/timing/timing.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/renderer.hpp"
#include "ui/kit/windows.hpp"
#include "ui/settings_window/settings_window.hpp"
#include "ui/wheel/converters.hpp"

namespace zk {

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

AppCreator build_settings_app(const UpdateServices& updates) {
    return [updates](CreationContext& context) -> std::unique_ptr<WindowApp> {
        build_font_definitions(context.gui);
        start_cjk_preload(context.gui);
        SettingsStart start;
        start.settings_file = settings_path();
        start.explorer_menu = file_manager_entry_registered();
        start.snapshot = snapshot_options();
        start.page_variable = variable("ZENTARUKO_SNAPSHOT_PAGE");
        start.state_variable = variable("ZENTARUKO_SNAPSHOT_STATE");
        start.now = steady_seconds();
        start.updates = updates;
        start.detect = detect_converters;
        SettingsApp app = make_settings_app(std::move(start));
        return std::make_unique<SettingsWindow>(context.gui, std::move(app), steady_seconds,
                                                [] { return pick_folder(std::nullopt, ""); });
    };
}

}  // namespace

WindowResult run_settings_window(UpdateServices updates) {
    start_ui_font_read();
    fix_start_instant();
    return choose_renderer("Zentaruko", settings_window_options(), nullptr,
                           [&] { return build_settings_app(updates); });
}

}  // namespace zk
