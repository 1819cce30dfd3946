#pragma once
// The settings window's state and its rules apart from drawing: the pages,
// saving by itself shortly after a change (and at once on closing), the load
// and save errors, the raise hand-off, and what each page's controls do to
// the edited record. Time comes in as seconds on a monotonic scale, so tests
// drive it with their own clock.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalog/catalog.hpp"
#include "core/settings/settings.hpp"
#include "platform/dialogs/dialogs.hpp"
#include "ui/kit/snapshot.hpp"
#include "ui/settings_window/ai_apps_model.hpp"
#include "ui/settings_window/editors_model.hpp"
#include "ui/settings_window/report_model.hpp"
#include "ui/settings_window/updates_model.hpp"
#include "ui/texts/texts.hpp"
#include "ui/theme/theme.hpp"

namespace zk {

enum class SettingsPage : std::uint8_t { General, Editors, Wheel, Appearance, Saving, Converters, Help, AiApps };
inline constexpr std::array<SettingsPage, 8> SETTINGS_PAGES = {
    SettingsPage::General,    SettingsPage::Editors, SettingsPage::Wheel, SettingsPage::Appearance,
    SettingsPage::Saving,     SettingsPage::Converters, SettingsPage::Help, SettingsPage::AiApps};

TextKey settings_page_title_key(SettingsPage page);
std::string_view settings_page_title(SettingsPage page, Language language);
// The pages whose header offers "Reset to defaults".
bool page_has_reset(SettingsPage page);

// A preset look of the window for documentation snapshots.
enum class SnapshotState : std::uint8_t { None, UpdateFailed, Help, Bottom, ByHand, FirstRun };
SnapshotState snapshot_state_from(std::optional<std::string_view> value);
// ZENTARUKO_SNAPSHOT_PAGE: the page at n modulo 9 (0 General, 1 Editors,
// 2 Wheel, 3 Appearance, 4 Saving, 6 Converters, 7 Help, 8 AI apps); none
// for remainder 5 and for values that are not numbers.
std::optional<SettingsPage> snapshot_page_from(std::optional<std::string_view> value);

inline constexpr double SAVE_DELAY = 0.3;
inline constexpr double SAVED_NOTE_TIME = 1.6;
inline constexpr std::uint32_t RAISE_POLL_MS = 700;
inline constexpr double SNAPSHOT_SETTLE = 1.5;

using ThemeMaker = std::function<Palette(const Appearance&)>;

struct SettingsApp {
    Settings edited_settings;
    Settings saved_settings;
    std::optional<Settings> rejected;
    std::optional<std::string> load_error;
    std::optional<std::string> save_error;
    std::optional<std::filesystem::path> settings_file;
    std::optional<double> dirty_since;
    std::optional<double> saved_at;
    SettingsPage current_page = SettingsPage::General;
    bool help_open = false;
    Palette palette;
    Theme applied_theme = Theme::System;
    std::string applied_accent;
    bool was_focused = false;
    bool style_installed = false;
    bool explorer_menu = false;
    // The folder dialog could not be shown: zenity is missing.
    bool dialogs_missing = false;
    UpdateState update_state;
    UpdateServices updates;
    // The converters found; absent until the detection has answered.
    std::optional<ToolInventory> tool_inventory;
    std::shared_ptr<Channel<ToolInventory>> detection_channel;
    AiAppsState ai_apps;
    std::string editor_search;
    std::optional<EditorGroup> editor_filter;
    // The problem report, made when the help first shows it after the
    // window started, a page was chosen or the help panel opened.
    std::optional<ReportData> help_report;
    // Opens a mail link or a web address; the desktop's opener when empty.
    std::function<void(std::string_view)> open_link;

    std::optional<SnapshotOptions> snapshot;
    SnapshotState snapshot_state = SnapshotState::None;
    double created_at = 0;
    ThemeMaker theme;
};

struct SettingsStart {
    std::optional<std::filesystem::path> settings_file;
    bool explorer_menu = false;
    std::optional<SnapshotOptions> snapshot;
    std::optional<std::string> page_variable;   // ZENTARUKO_SNAPSHOT_PAGE
    std::optional<std::string> state_variable;  // ZENTARUKO_SNAPSHOT_STATE
    double now = 0;
    ThemeMaker theme;
    UpdateServices updates;
    // The converter probe, run on a worker (through the updates' worker
    // starter) when given.
    std::function<ToolInventory()> detect;
};

// Loads settings.toml (the defaults without a path or a file; on a failure
// the defaults with the load message, logged as a problem), picks the first
// page and builds the palette. The AI apps' consent prompt is pending only
// in the "first-run" state.
SettingsApp make_settings_app(SettingsStart start);
// A load error as its notice shows it: the place in the file (the line and
// the carets under it) in the monospace face, so the carets point at their
// column.
std::string load_error_notice_text(std::string_view error);

// False while the file did not load; true when the record differs from the
// one saved, unless it is the very record whose save failed.
bool settings_dirty(const SettingsApp& app);

// One save attempt: the fields changed in this window over a fresh read of
// settings.toml. Success takes the file's record as saved and edited.
void save_now(SettingsApp& app, double now);

// The saving decision of one frame: saves when `closing` or once
// SAVE_DELAY has passed since the first unsaved change; gives the
// milliseconds after which the next frame is wanted, if any. The "Saved"
// note is cleared after SAVED_NOTE_TIME.
std::optional<std::uint32_t> saving_step(SettingsApp& app, double now, bool closing);

// The window closes: a pending change is saved at once.
void settings_on_exit(SettingsApp& app, double now);

// Deletes settings.raise in the state folder; true when it was there.
bool take_raise_request(const std::optional<std::filesystem::path>& state_folder);

// Rebuilds the palette when the theme or the accent changed, or when the
// window has just got the focus (the desktop's colours may have changed);
// true when it did. A snapshot theme replaces the settings' theme.
bool refresh_palette(SettingsApp& app, bool focused);

// Whether the snapshot is due (SNAPSHOT_SETTLE seconds after the window was
// built); until then a frame is wanted within 100 ms.
struct SnapshotStep {
    bool request = false;
    std::optional<std::uint32_t> repaint_ms;
};
SnapshotStep snapshot_step(const SettingsApp& app, double now);

void select_page(SettingsApp& app, SettingsPage page);
// The "?" button of a page's header: the help panel opens with a fresh
// problem report.
void open_help_panel(SettingsApp& app);

// General page.
inline constexpr std::array<LanguageSetting, 12> LANGUAGE_CHOICES = {
    LanguageSetting::System, LanguageSetting::En, LanguageSetting::Ru, LanguageSetting::Tg,
    LanguageSetting::Es,     LanguageSetting::De, LanguageSetting::Fr, LanguageSetting::It,
    LanguageSetting::Pt,     LanguageSetting::Tr, LanguageSetting::Ja, LanguageSetting::Zh};
// "System default" in the interface language, else the language's own name.
std::string_view language_choice_label(LanguageSetting choice, Language interface_language);
// The autostart entry follows `launch_at_login` at once; on failure the
// error shows and the switch takes what the desktop really has.
void apply_launch_at_login(SettingsApp& app);
// The file-manager entry written or removed at once; the switch then shows
// whether the entry is there.
void apply_explorer_menu(SettingsApp& app, bool on);
void reset_general(SettingsApp& app);

// Wheel page.
struct TriggerChoice {
    TriggerMode mode;
    TextKey label;
    bool offered;
};
inline constexpr std::array<TriggerChoice, 4> TRIGGER_CHOICES = {{
    {TriggerMode::Modifier, 380, true},
    {TriggerMode::DragStart, 382, true},
    {TriggerMode::ScreenEdge, 383, false},
    {TriggerMode::Manual, 384, true},
}};
// A stored mode that is not offered becomes the first offered one.
void keep_trigger_offered(Settings& settings);
// The ring keys shown: Shift, Ctrl, Alt (Win is never offered).
inline constexpr std::array<ModifierKey, 3> RING_KEY_CHOICES = {ModifierKey::Shift, ModifierKey::Ctrl,
                                                                ModifierKey::Alt};
std::string_view ring_key_label(ModifierKey key);
// The key of ring 0 (Convert), 1 (Tools) or 2 (Actions).
ModifierKey& ring_key(Modifiers& modifiers, std::size_t ring);
// Picks the key for the ring; a ring that holds it already takes this
// ring's previous key, so the three stay different.
void pick_ring_key(Modifiers& modifiers, std::size_t ring, ModifierKey key);
// The size slider's value (75..150) for a wheel scale.
int wheel_size_percent(float wheel_scale);
void reset_wheel(SettingsApp& app);

// Appearance page.
inline constexpr std::array<std::string_view, 8> ACCENT_SWATCHES = {
    "#FFB400", "#FF8A1F", "#FF5A1F", "#34C759", "#14B8A6", "#3B82F6", "#7C3AED", "#EC4899"};
void reset_appearance(SettingsApp& app);

// Saving page. The picker blocks until the user closes it.
using FolderPicker = std::function<DialogAnswer<std::filesystem::path>()>;
// A click on a choice of the output card: the folder choice without a
// folder asks the picker first, and cancelling it changes nothing.
void choose_output_location(SettingsApp& app, OutputLocation choice, const FolderPicker& pick);
// "Browse…": a picked folder replaces the chosen one.
void browse_output_folder(SettingsApp& app, const FolderPicker& pick);
void reset_saving(SettingsApp& app);

void reset_page(SettingsApp& app, SettingsPage page);

// Converters page. Takes the detection's answer when it has come; true
// while it is awaited.
bool poll_detection(SettingsApp& app);
struct ConverterRow {
    ToolKind kind;
    std::string_view name;
    TextKey description;
};
inline constexpr std::array<ConverterRow, 3> CONVERTER_ROWS = {{
    {ToolKind::FFmpeg, "FFmpeg", 315},
    {ToolKind::Ghostscript, "Ghostscript", 316},
    {ToolKind::LibreOffice, "LibreOffice", 317},
}};
// "…" while detecting, "Found · PATH" or "Not found"; `found` picks the
// success colour.
struct ConverterStatus {
    std::string text;
    bool found = false;
};
ConverterStatus converter_status(const std::optional<ToolInventory>& inventory, ToolKind kind, Language language);
// Every LF as CR LF.
std::string with_crlf(std::string_view text);
// Writes THIRD-PARTY-NOTICES.txt (CR LF line ends) into the state folder and
// opens it; nothing without a state folder; a failure becomes the page's
// error notice.
void show_notices(SettingsApp& app, std::string_view notices, const std::function<void(std::string_view)>& open);

}  // namespace zk
