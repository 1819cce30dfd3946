#include "core/settings/settings.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/settings/settings_words.hpp"
#include "platform/text.hpp"
#include "platform/toml_string.hpp"

namespace zk {

namespace w = settings_words;

Settings default_settings() { return Settings{}; }

namespace {

std::string word(std::string_view w) { return toml_basic_string(w); }
const char* boolean(bool b) { return b ? "true" : "false"; }

// The shortest plain decimal that reads back as the same 32-bit float; whole
// values keep a ".0" so that the file says float.
std::string float_text(float v) {
    std::string s = shortest_decimal(v);
    if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::expected<std::string, std::string> serialize_settings(const Settings& s) {
    std::string folder_line;
    if (s.output.folder) {
        const std::string& p = s.output.folder->native();
        if (!is_valid_utf8(p)) return std::unexpected(std::string("path contains invalid UTF-8 characters"));
        folder_line = fmt::format("folder = {}\n", toml_basic_string(p));
    }
    // Texts typed elsewhere may be anything; an invalid file must never be written.
    if (!is_valid_utf8(s.trigger.hotkey)) return std::unexpected(std::string("hotkey contains invalid UTF-8 characters"));
    if (!is_valid_utf8(s.appearance.accent)) return std::unexpected(std::string("accent contains invalid UTF-8 characters"));

    std::string out;
    out += fmt::format("version = {}\n", s.version);
    out += fmt::format("language = {}\n", word(w::word_of(w::LANGUAGE, s.language)));
    out += fmt::format("launch_at_login = {}\n", boolean(s.launch_at_login));
    out += fmt::format("check_updates = {}\n", boolean(s.check_updates));
    out += fmt::format("auto_install_updates = {}\n", boolean(s.auto_install_updates));
    out += "\n[trigger]\n";
    out += fmt::format("mode = {}\n", word(w::word_of(w::TRIGGER_MODE, s.trigger.mode)));
    out += fmt::format("edge = {}\n", word(w::word_of(w::SCREEN_EDGE, s.trigger.edge)));
    out += fmt::format("hotkey = {}\n", toml_basic_string(s.trigger.hotkey));
    out += fmt::format("pin_to_pointer = {}\n", boolean(s.trigger.pin_to_pointer));
    out += "\n[modifiers]\n";
    out += fmt::format("convert = {}\n", word(w::word_of(w::MODIFIER_KEY, s.modifiers.convert)));
    out += fmt::format("tools = {}\n", word(w::word_of(w::MODIFIER_KEY, s.modifiers.tools)));
    out += fmt::format("actions = {}\n", word(w::word_of(w::MODIFIER_KEY, s.modifiers.actions)));
    out += "\n[output]\n";
    out += fmt::format("location = {}\n", word(w::word_of(w::OUTPUT_LOCATION, s.output.location)));
    out += folder_line;
    out += "\n[appearance]\n";
    out += fmt::format("theme = {}\n", word(w::word_of(w::THEME, s.appearance.theme)));
    out += fmt::format("overlay_style = {}\n", word(w::word_of(w::OVERLAY_STYLE, s.appearance.overlay_style)));
    out += fmt::format("accent = {}\n", toml_basic_string(s.appearance.accent));
    out += fmt::format("wheel_scale = {}\n", float_text(s.appearance.wheel_scale));
    out += fmt::format("reduce_motion = {}\n", boolean(s.appearance.reduce_motion));
    return out;
}

std::filesystem::path output_dir_for(const Output& output, const std::filesystem::path& input) {
    if (output.location == OutputLocation::Folder && output.folder) return *output.folder;
    // "Trip/" names the folder Trip, whose parent is the current folder.
    std::filesystem::path named = input;
    while (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
    // A bare name has an empty parent (the current folder); only a path with
    // no parent at all ("/" or nothing) falls back to ".".
    if (named.relative_path().empty()) return ".";
    return named.parent_path();
}

}  // namespace zk
