#include "ui/settings_window/settings_model.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <system_error>

#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/folders.hpp"
#include "platform/io.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "platform/time_stamp.hpp"
#include "ui/kit/desktop_actions.hpp"

namespace zk {

namespace fs = std::filesystem;

TextKey settings_page_title_key(SettingsPage page) {
    switch (page) {
        case SettingsPage::General: return 355;
        case SettingsPage::Editors: return 329;
        case SettingsPage::Wheel: return 378;
        case SettingsPage::Appearance: return 391;
        case SettingsPage::Saving: return 386;
        case SettingsPage::Converters: return 403;
        case SettingsPage::Help: return 276;
        case SettingsPage::AiApps: return 408;
    }
    return 355;
}

std::string_view settings_page_title(SettingsPage page, Language language) {
    return ui_text(language, settings_page_title_key(page));
}

bool page_has_reset(SettingsPage page) {
    return page == SettingsPage::General || page == SettingsPage::Wheel || page == SettingsPage::Appearance ||
           page == SettingsPage::Saving;
}

SnapshotState snapshot_state_from(std::optional<std::string_view> value) {
    if (!value) return SnapshotState::None;
    if (*value == "update-failed") return SnapshotState::UpdateFailed;
    if (*value == "help") return SnapshotState::Help;
    if (*value == "bottom") return SnapshotState::Bottom;
    if (*value == "by-hand") return SnapshotState::ByHand;
    if (*value == "first-run") return SnapshotState::FirstRun;
    return SnapshotState::None;
}

std::optional<SettingsPage> snapshot_page_from(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    const auto n = parse_u64_decimal(*value);
    if (!n) return std::nullopt;
    static constexpr std::optional<SettingsPage> BY_REMAINDER[9] = {
        SettingsPage::General, SettingsPage::Editors,    SettingsPage::Wheel, SettingsPage::Appearance,
        SettingsPage::Saving,  std::nullopt,             SettingsPage::Converters, SettingsPage::Help,
        SettingsPage::AiApps};
    return BY_REMAINDER[*n % 9];
}

namespace {

Appearance shown_appearance(const SettingsApp& app) {
    Appearance appearance = app.edited_settings.appearance;
    if (app.snapshot && app.snapshot->theme)
        appearance.theme = *app.snapshot->theme == SnapshotTheme::Dark ? Theme::Dark : Theme::Light;
    return appearance;
}

void rebuild_palette(SettingsApp& app) {
    const Appearance appearance = shown_appearance(app);
    app.palette = app.theme ? app.theme(appearance) : desktop_theme(appearance);
    app.applied_theme = app.edited_settings.appearance.theme;
    app.applied_accent = app.edited_settings.appearance.accent;
}

}  // namespace

std::string load_error_notice_text(std::string_view error) {
    constexpr std::string_view PLACE = "TOML parse error at line ";
    std::string out;
    int code_lines = 0;
    for (std::string_view line : split_at(error, '\n')) {
        if (!out.empty()) out += '\n';
        if (code_lines > 0) {
            // The notice sets text between backticks in the monospace face.
            --code_lines;
            out += '`';
            for (char c : line) out += c == '`' ? '\'' : c == '\t' ? ' ' : c;
            out += '`';
            continue;
        }
        out += line;
        if (line.find(PLACE) != std::string_view::npos) code_lines = 3;
    }
    return out;
}

SettingsApp make_settings_app(SettingsStart start) {
    SettingsApp app;
    app.theme = std::move(start.theme);
    app.settings_file = std::move(start.settings_file);
    if (app.settings_file) {
        // A missing file loads as the defaults, silently.
        auto loaded = load_settings(*app.settings_file);
        if (loaded) {
            app.edited_settings = *loaded;
        } else {
            const std::string path = app.settings_file->string();
            // The reader's text may end in a line feed; the sentence goes on.
            const std::string error(trim_ascii_space(loaded.error().message()));
            app.load_error =
                fmt::format("{}: {}. Changes are not saved until it is fixed.", path, load_error_notice_text(error));
            // A bounded excerpt: a huge broken file must not push its own
            // problem line out of the log.
            log_problem(fmt::format("settings: cannot load {}: {}", path, quoted_text(error)));
        }
    }
    app.saved_settings = app.edited_settings;
    app.explorer_menu = start.explorer_menu;
    app.snapshot = std::move(start.snapshot);
    if (app.snapshot) app.snapshot_state = snapshot_state_from(start.state_variable);
    // The setup asks the same question; the window asks it only in its
    // first-run state.
    if (app.snapshot_state == SnapshotState::FirstRun) {
        app.current_page = SettingsPage::AiApps;
        app.ai_apps.prompt.pending = true;
    }
    if (app.snapshot_state == SnapshotState::ByHand) {
        app.ai_apps.notice = by_hand_snapshot_notice(ui_language(app.edited_settings.language));
        app.ai_apps.expanded = AiApp::Cursor;
    }
    if (auto page = snapshot_page_from(start.page_variable)) app.current_page = *page;
    app.help_open = app.snapshot_state == SnapshotState::Help;
    app.updates = std::move(start.updates);
    app.update_state = initial_update_state(app.updates, app.edited_settings,
                                            app.snapshot_state == SnapshotState::UpdateFailed);
    if (start.detect) {
        auto channel = std::make_shared<Channel<ToolInventory>>(1);
        app.detection_channel = channel;
        run_update_worker(app.updates, [channel, detect = std::move(start.detect)] {
            channel->send(detect());
            channel->sender_done();
        });
    }
    app.created_at = start.now;
    rebuild_palette(app);
    return app;
}

bool settings_dirty(const SettingsApp& app) {
    if (app.load_error) return false;
    if (app.edited_settings == app.saved_settings) return false;
    if (!app.rejected) return true;
    return !(app.edited_settings == *app.rejected);
}

void save_now(SettingsApp& app, double now) {
    app.dirty_since.reset();
    if (app.load_error) return;
    if (!app.settings_file) {
        app.save_error = "no configuration directory";
        app.rejected = app.edited_settings;
        return;
    }
    auto written = save_settings_changes(app.saved_settings, app.edited_settings, *app.settings_file);
    if (!written) {
        const std::string error = written.error().message();
        log_problem(fmt::format("settings: cannot save {}", error));
        app.save_error = error;
        app.rejected = app.edited_settings;
        return;
    }
    // What another program wrote meanwhile shows here too.
    app.saved_settings = *written;
    app.edited_settings = *written;
    app.rejected.reset();
    app.save_error.reset();
    app.saved_at = now;
}

std::optional<std::uint32_t> saving_step(SettingsApp& app, double now, bool closing) {
    std::optional<std::uint32_t> wanted;
    auto want = [&](std::uint32_t ms) { wanted = wanted ? std::min(*wanted, ms) : ms; };
    if (settings_dirty(app)) {
        if (closing) {
            save_now(app, now);
        } else {
            if (!app.dirty_since) app.dirty_since = now;
            if (now - *app.dirty_since < SAVE_DELAY) want(std::uint32_t(SAVE_DELAY * 1000));
            else save_now(app, now);
        }
    } else {
        app.dirty_since.reset();
    }
    if (app.saved_at) {
        if (now - *app.saved_at > SAVED_NOTE_TIME) app.saved_at.reset();
        else want(200);
    }
    return wanted;
}

void settings_on_exit(SettingsApp& app, double now) {
    if (settings_dirty(app)) save_now(app, now);
}

bool take_raise_request(const std::optional<fs::path>& state_folder) {
    if (!state_folder) return false;
    std::error_code ec;
    return fs::remove(*state_folder / "settings.raise", ec) && !ec;
}

bool refresh_palette(SettingsApp& app, bool focused) {
    const Appearance& a = app.edited_settings.appearance;
    const bool rebuild = a.theme != app.applied_theme || a.accent != app.applied_accent || (focused && !app.was_focused);
    if (rebuild) rebuild_palette(app);
    app.was_focused = focused;
    return rebuild;
}

SnapshotStep snapshot_step(const SettingsApp& app, double now) {
    if (!app.snapshot || app.snapshot->taken) return {};
    if (now - app.created_at > SNAPSHOT_SETTLE) return {true, std::nullopt};
    return {false, 100};
}

void select_page(SettingsApp& app, SettingsPage page) {
    app.ai_apps.statuses.reset();
    app.current_page = page;
    app.help_report.reset();
}

void open_help_panel(SettingsApp& app) {
    app.help_open = true;
    app.help_report.reset();
}

std::string_view language_choice_label(LanguageSetting choice, Language interface_language) {
    if (choice == LanguageSetting::System) return ui_text(interface_language, 442);
    return language_name(Language(std::uint8_t(choice) - 1));
}

void apply_launch_at_login(SettingsApp& app) {
    LaunchAtLoginState state{app.edited_settings.launch_at_login, std::nullopt, std::nullopt};
    zk::apply_launch_at_login(state);
    app.edited_settings.launch_at_login = state.value;
    if (state.error) app.save_error = *state.error;
}

void apply_explorer_menu(SettingsApp& app, bool on) {
    const fs::path program = running_program_path().value_or(fs::path());
    if (auto done = register_file_manager_entry(on, program); !done) app.save_error = done.error().message();
    else app.save_error.reset();
    app.explorer_menu = file_manager_entry_registered();
}

void reset_general(SettingsApp& app) {
    const Settings d = default_settings();
    Settings& s = app.edited_settings;
    s.language = d.language;
    s.check_updates = d.check_updates;
    s.auto_install_updates = d.auto_install_updates;
    if (s.launch_at_login != d.launch_at_login) {
        s.launch_at_login = d.launch_at_login;
        apply_launch_at_login(app);
    }
}

void keep_trigger_offered(Settings& settings) {
    for (const TriggerChoice& c : TRIGGER_CHOICES)
        if (c.mode == settings.trigger.mode && c.offered) return;
    for (const TriggerChoice& c : TRIGGER_CHOICES)
        if (c.offered) {
            settings.trigger.mode = c.mode;
            return;
        }
}

std::string_view ring_key_label(ModifierKey key) {
    switch (key) {
        case ModifierKey::Shift: return "Shift";
        case ModifierKey::Ctrl: return "Ctrl";
        case ModifierKey::Alt: return "Alt";
        case ModifierKey::Cmd: return "Win";
    }
    return "";
}

ModifierKey& ring_key(Modifiers& modifiers, std::size_t ring) {
    if (ring == 0) return modifiers.convert;
    if (ring == 1) return modifiers.tools;
    return modifiers.actions;
}

void pick_ring_key(Modifiers& modifiers, std::size_t ring, ModifierKey key) {
    ModifierKey& mine = ring_key(modifiers, ring);
    if (mine == key) return;
    for (std::size_t other = 0; other < 3; ++other) {
        if (other == ring) continue;
        ModifierKey& theirs = ring_key(modifiers, other);
        if (theirs == key) {
            theirs = mine;
            break;
        }
    }
    mine = key;
}

int wheel_size_percent(float wheel_scale) {
    return std::clamp(int(std::lround(wheel_scale * 100)), 75, 150);
}

void reset_wheel(SettingsApp& app) {
    const Settings d = default_settings();
    Settings& s = app.edited_settings;
    s.trigger = d.trigger;
    s.modifiers = d.modifiers;
    s.appearance.wheel_scale = d.appearance.wheel_scale;
    s.appearance.reduce_motion = d.appearance.reduce_motion;
}

void reset_appearance(SettingsApp& app) {
    const Appearance d = default_settings().appearance;
    Appearance& a = app.edited_settings.appearance;
    a.theme = d.theme;
    a.accent = d.accent;
    a.overlay_style = d.overlay_style;
}

namespace {
// The folder picked; none when cancelled. A missing zenity is noted for
// the page to say so.
std::optional<fs::path> ask_folder(SettingsApp& app, const FolderPicker& pick) {
    auto answer = pick();
    app.dialogs_missing = !answer.has_value();
    if (!answer) return std::nullopt;
    return *answer;
}
}  // namespace

void choose_output_location(SettingsApp& app, OutputLocation choice, const FolderPicker& pick) {
    Output& out = app.edited_settings.output;
    if (choice == out.location) return;
    if (choice == OutputLocation::Folder && !out.folder) {
        auto folder = ask_folder(app, pick);
        if (!folder) return;
        out.folder = std::move(*folder);
    }
    out.location = choice;
}

void browse_output_folder(SettingsApp& app, const FolderPicker& pick) {
    if (auto folder = ask_folder(app, pick)) app.edited_settings.output.folder = std::move(*folder);
}

void reset_saving(SettingsApp& app) { app.edited_settings.output = default_settings().output; }

void reset_page(SettingsApp& app, SettingsPage page) {
    switch (page) {
        case SettingsPage::General: reset_general(app); break;
        case SettingsPage::Wheel: reset_wheel(app); break;
        case SettingsPage::Appearance: reset_appearance(app); break;
        case SettingsPage::Saving: reset_saving(app); break;
        default: break;
    }
}

}  // namespace zk

namespace zk {

bool poll_detection(SettingsApp& app) {
    if (!app.detection_channel) return false;
    std::optional<ToolInventory> message;
    switch (app.detection_channel->receive(message, std::chrono::milliseconds(0))) {
        case Channel<ToolInventory>::Wait::Value:
            app.tool_inventory = std::move(message);
            app.detection_channel.reset();
            return false;
        case Channel<ToolInventory>::Wait::Closed:
            // A probe that ended without an answer leaves the rows waiting.
            app.detection_channel.reset();
            return false;
        case Channel<ToolInventory>::Wait::Timeout: return true;
    }
    return false;
}

ConverterStatus converter_status(const std::optional<ToolInventory>& inventory, ToolKind kind, Language language) {
    if (!inventory) return {"…", false};
    if (auto path = tool_path(*inventory, kind))
        return {fmt::format("{} · {}", ui_text(language, 404), path->string()), true};
    return {std::string(ui_text(language, 405)), false};
}

std::string with_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 40);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void show_notices(SettingsApp& app, std::string_view notices, const std::function<void(std::string_view)>& open) {
    const auto folder = state_folder_or_none();
    if (!folder) return;
    const fs::path path = *folder / "THIRD-PARTY-NOTICES.txt";
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) {
        app.save_error = fmt::format("{}: {}", path.string(), ec.message());
        return;
    }
    if (auto written = write_file(path, with_crlf(notices)); !written) {
        app.save_error = fmt::format("{}: {}", path.string(), written.error().message());
        return;
    }
    if (open) open(path.string());
}

}  // namespace zk
