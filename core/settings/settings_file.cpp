#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "core/settings/settings.hpp"
#include "platform/folders.hpp"
#include "platform/io.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool accent_ok(std::string_view a) {
    if (a == "system") return true;
    if (a.size() != 7 || a[0] != '#') return false;
    for (char c : a.substr(1))
        if (!is_hex(c)) return false;
    return true;
}

}  // namespace

EngineResult<void> validate_settings(const Settings& s) {
    const auto& m = s.modifiers;
    if (m.convert == m.tools || m.convert == m.actions || m.tools == m.actions)
        return std::unexpected(EngineError::invalid_settings("each ring needs a different modifier key"));
    if (!accent_ok(s.appearance.accent))
        return std::unexpected(EngineError::invalid_settings("accent must be `system` or look like #RRGGBB"));
    const float scale = s.appearance.wheel_scale;
    if (!(scale >= 0.75f && scale <= 1.5f))
        return std::unexpected(EngineError::invalid_settings("wheel size must be between 75% and 150%"));
    if (s.output.location == OutputLocation::Folder && !s.output.folder)
        return std::unexpected(EngineError::invalid_settings("choose an output folder"));
    return {};
}

EngineResult<Settings> load_settings(const fs::path& path) {
    // Far above any real settings file; a pipe or a device is refused, not read.
    constexpr std::uint64_t MAX_SETTINGS_BYTES = 1 << 20;
    auto bytes = read_small_file(path, MAX_SETTINGS_BYTES);
    if (!bytes) {
        if (bytes.error().code == std::errc::no_such_file_or_directory) return default_settings();
        if (bytes.error().code == std::errc::file_too_large)
            return std::unexpected(EngineError::parse_settings("settings file is larger than 1 MiB\n"));
        return std::unexpected(EngineError::from_io(bytes.error()));
    }
    if (!is_valid_utf8(*bytes))
        return std::unexpected(EngineError::from_io(
            IoError::custom(std::errc::illegal_byte_sequence, "stream did not contain valid UTF-8")));
    auto read = deserialize_settings_text(*bytes);
    if (!read) return std::unexpected(EngineError::parse_settings(std::move(read.error())));
    Settings s = std::move(*read);
    if (s.version <= 1) {
        if (s.trigger.mode == TriggerMode::DragStart) s.trigger.mode = TriggerMode::Modifier;
        if (s.appearance.accent == "system") s.appearance.accent = "#FFB400";
        s.version = SETTINGS_VERSION;
    }
    TRY(validate_settings(s));
    return s;
}

Settings settings_or_default() {
    auto path = settings_path();
    if (!path) return default_settings();
    auto loaded = load_settings(*path);
    return loaded ? std::move(*loaded) : default_settings();
}

EngineResult<void> save_settings(const Settings& s, const fs::path& path) {
    TRY(validate_settings(s));
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(EngineError::from_io(IoError::from_code(ec)));
    }
    auto text = serialize_settings(s);
    if (!text) return std::unexpected(EngineError::serialize_settings(std::move(text.error())));
    if (auto r = replace_file_atomically(path, *text, {.mode = 0600, .keep_mode = true}); !r) return std::unexpected(EngineError::from_io(r.error()));
    return {};
}

}  // namespace zk
