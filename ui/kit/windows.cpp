#include "ui/kit/windows.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/folders.hpp"
#include "platform/fonts/logo.hpp"
#include "platform/log.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/frame.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/snapshot.hpp"
#include "ui/kit/timing.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/texts/texts.hpp"
#include "ui/theme/theme.hpp"

namespace zk {
namespace {

constexpr std::uint32_t ICON_SIZE = 64;

void add_icon(WindowOptions& o) {
    o.icon_rgba = logo_icon_rgba(ICON_SIZE);
    o.icon_size = ICON_SIZE;
}

std::shared_ptr<ConverterCell> start_converter_detection() {
    auto cell = std::make_shared<ConverterCell>();
    try {
        std::thread([cell] { cell->fill(probe_tools(default_tools_cache_path())); }).detach();
    } catch (const std::system_error&) {
        // Without the thread the overlay shows what needs no converter.
    }
    return cell;
}

// The settings window until it has its pages: its title, the colours of
// the palette as swatches, and one line naming the Appearance page.
class SettingsStandIn final : public WindowApp {
public:
    SettingsStandIn(Settings settings, std::optional<std::string> load_error, std::optional<SnapshotOptions> snapshot)
        : settings_(std::move(settings)),
          load_error_(std::move(load_error)),
          snapshot_(std::move(snapshot)),
          language_(ui_language(settings_.language)) {
        Appearance appearance = settings_.appearance;
        if (snapshot_ && snapshot_->theme) appearance.theme = *snapshot_->theme == SnapshotTheme::Dark ? Theme::Dark : Theme::Light;
        palette_ = desktop_theme(appearance);
    }
    void frame(WindowFrame& window) override {
        ImGuiContext* gui = ImGui::GetCurrentContext();
        // A documentation snapshot ends the run once it is written.
        if (snapshot_ && snapshot_->taken && kit_state(gui)->snapshot_written) window.close();
        install_fonts(gui, language_);
        begin_window_frame(gui, FrameSettings{palette_, 16, std::nullopt}, [&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const FontId title_font{FontFamily::Bold, 22};
            const Size2 title = measure_text(gui, "Zentaruko", title_font, 0);
            paint_centered_text(*dl, at.x + title.width / 2, at.y + 14, "Zentaruko", title_font, palette_.text);
            ImGui::Dummy(ImVec2(0, 36));
            const Color colours[] = {palette_.accent, palette_.on_accent, palette_.text,   palette_.text_weak,
                                     palette_.good,   palette_.bad,       palette_.window, palette_.surface,
                                     palette_.control, palette_.control_hover, palette_.line, palette_.raised};
            for (std::size_t i = 0; i < std::size(colours); ++i) {
                if (i) ImGui::SameLine(0, 4);
                ImGui::PushID(int(i));
                color_swatch(colours[i], i == 0, palette_.text);
                ImGui::PopID();
            }
            row_label(ui_text(language_, APPEARANCE_KEY), palette_);
            if (load_error_) notice_card(palette_, NoticeTone::Bad, *load_error_, std::nullopt);
        });
        if (snapshot_) request_snapshot(*snapshot_, gui);
    }

private:
    static constexpr TextKey APPEARANCE_KEY = 391;  // "Appearance"
    Settings settings_;
    std::optional<std::string> load_error_;
    std::optional<SnapshotOptions> snapshot_;
    Language language_;
    Palette palette_;
};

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

void ConverterCell::fill(ToolInventory inventory) {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = std::move(inventory);
}

std::optional<ToolInventory> ConverterCell::get() const {
    std::lock_guard lock(mutex_);
    return value_;
}

WindowResult run_overlay_window(const OverlayRequest& request, const OverlayHooks& hooks) {
    start_ui_font_read();
    auto cell = start_converter_detection();
    const Settings settings = load_settings_or_default();
    fix_start_instant();
    const bool floating = settings.appearance.overlay_style != OverlayStyle::Solid;
    const WindowOptions options = overlay_window_options(settings.appearance.wheel_scale, request.at, request.standby);
    return choose_renderer("Zentaruko", options, hooks.options_step,
                           [&] { return hooks.app_creator(request, settings, cell, floating); });
}

AppCreator build_settings_app() {
    return [](CreationContext& context) -> std::unique_ptr<WindowApp> {
        build_font_definitions(context.gui);
        start_cjk_preload(context.gui);
        Settings settings = default_settings();
        std::optional<std::string> load_error;
        if (auto path = settings_path()) {
            if (auto loaded = load_settings(*path)) {
                settings = *loaded;
            } else {
                load_error = fmt::format("{}: {}. Changes are not saved until it is fixed.", path->string(),
                                         loaded.error().message());
                log_problem(fmt::format("settings: cannot load {}: {}", path->string(), loaded.error().message()));
            }
        }
        return std::make_unique<SettingsStandIn>(std::move(settings), std::move(load_error), snapshot_options());
    };
}

WindowResult run_settings_window() {
    start_ui_font_read();
    fix_start_instant();
    return choose_renderer("Zentaruko", settings_window_options(), nullptr, [] { return build_settings_app(); });
}

}  // namespace zk
