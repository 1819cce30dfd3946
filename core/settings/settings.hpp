#pragma once
// The user's settings record, kept in settings.toml, and the folder a
// result goes to by its output rule.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/engine_error.hpp"

namespace zk {

inline constexpr std::uint32_t SETTINGS_VERSION = 2;

enum class LanguageSetting : std::uint8_t { System, En, Ru, Tg, Es, De, Fr, It, Pt, Tr, Ja, Zh };
enum class TriggerMode : std::uint8_t { Modifier, DragStart, ScreenEdge, Manual };
enum class ScreenEdge : std::uint8_t { Top, Right, Bottom, Left };
enum class ModifierKey : std::uint8_t { Shift, Ctrl, Alt, Cmd };
enum class OutputLocation : std::uint8_t { NextToSource, Folder };
enum class Theme : std::uint8_t { System, Light, Dark };
enum class OverlayStyle : std::uint8_t { Floating, Solid };

struct Trigger {
    TriggerMode mode = TriggerMode::Modifier;
    ScreenEdge edge = ScreenEdge::Left;
    std::string hotkey = "Ctrl+Alt+T";
    bool pin_to_pointer = true;
    bool operator==(const Trigger&) const = default;
};

struct Modifiers {
    ModifierKey convert = ModifierKey::Shift;
    ModifierKey tools = ModifierKey::Ctrl;
    ModifierKey actions = ModifierKey::Alt;
    bool operator==(const Modifiers&) const = default;
};

struct Output {
    OutputLocation location = OutputLocation::NextToSource;
    std::optional<std::filesystem::path> folder;
    bool operator==(const Output&) const = default;
};

struct Appearance {
    Theme theme = Theme::System;
    OverlayStyle overlay_style = OverlayStyle::Floating;
    std::string accent = "#FFB400";
    float wheel_scale = 0.85f;
    bool reduce_motion = false;
    bool operator==(const Appearance&) const = default;
};

struct Settings {
    std::uint32_t version = SETTINGS_VERSION;
    LanguageSetting language = LanguageSetting::System;
    bool launch_at_login = true;
    Trigger trigger;
    Modifiers modifiers;
    Output output;
    Appearance appearance;
    bool check_updates = true;
    bool auto_install_updates = false;
    bool operator==(const Settings&) const = default;
};

Settings default_settings();

// Parses a TOML document (a leading byte order mark is skipped) and reads the
// record from it. On failure, the reader's full error text: the place in the
// file with the offending line and carets under it, then the reason.
std::expected<Settings, std::string> deserialize_settings_text(std::string_view toml_text);
// The file's text in its fixed layout, or the writer's error text.
std::expected<std::string, std::string> serialize_settings(const Settings& settings);

// The folder a result goes to: the chosen folder, or the one the input lies
// in ("Trip/" lies in the current folder).
std::filesystem::path output_dir_for(const Output& output, const std::filesystem::path& input);

EngineResult<Settings> load_settings(const std::filesystem::path& path);
// The record of a settings file's bytes, as load_settings reads them.
EngineResult<Settings> settings_from_bytes(std::string_view bytes);
// The settings of settings.toml; the defaults when there is no such path or
// file or it does not load.
Settings settings_or_default();
EngineResult<void> validate_settings(const Settings& settings);
// Writes the record over the file as it is, by the rule of
// platform/replace.hpp; failures name the file.
EngineResult<void> save_settings(const Settings& settings, const std::filesystem::path& path);

// The setup program's change of a settings file: `language` and
// `launch_at_login` set where they stand, every other byte as it was (a
// missing key gets a line of its own after the file's first keys). The
// text's load error when it does not load.
EngineResult<std::string> set_language_and_login(std::string_view text, LanguageSetting language,
                                                 bool launch_at_login);
// The same over a fresh read of the file, written by the rule of
// platform/replace.hpp; a missing file is written whole from the defaults.
// False when the file does not load: it is left as it is.
EngineResult<bool> save_language_and_login(const std::filesystem::path& path, LanguageSetting language,
                                           bool launch_at_login);

// What a window that turned `before` into `after` writes over `current`,
// the file as it is now: the fields it changed, the rest as the file has
// them. The three ring keys and the output rule go as wholes, so that a
// merge never pairs halves that fail validation.
Settings merge_settings_changes(const Settings& current, const Settings& before, const Settings& after);
// Saves `after`'s changes from `before` over a fresh read of the file (the
// defaults when there is none); gives the record written. A file that does
// not load is left as it is, with its error; one that another program
// changed before the rename is read and merged once more.
EngineResult<Settings> save_settings_changes(const Settings& before, const Settings& after,
                                             const std::filesystem::path& path);

}  // namespace zk
