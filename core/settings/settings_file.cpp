#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/settings/settings.hpp"
#include "platform/folders.hpp"
#include "platform/io.hpp"
#include "platform/replace.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

// Far above any real settings file; a pipe or a device is refused, not read.
constexpr std::uint64_t MAX_SETTINGS_BYTES = 1 << 20;

EngineError too_large() { return EngineError::parse_settings("settings file is larger than 1 MiB\n"); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool accent_ok(std::string_view a) {
    if (a == "system") return true;
    if (a.size() != 7 || a[0] != '#') return false;
    for (char c : a.substr(1))
        if (!is_hex(c)) return false;
    return true;
}

EngineError settings_io_error(const fs::path& path, const IoError& e) {
    return EngineError::from_io(IoError{e.code, fmt::format("{}: {}", to_valid_utf8(path.string()), e.text)});
}

EngineError settings_replace_error(const ReplaceError& e) { return EngineError::from_io(IoError{e.error.code, e.message()}); }

EngineResult<std::string> settings_file_text(const Settings& s, const fs::path& path) {
    TRY(validate_settings(s));
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(settings_io_error(path, IoError::from_code(ec)));
    }
    auto text = serialize_settings(s);
    if (!text) return std::unexpected(EngineError::serialize_settings(std::move(text.error())));
    return std::move(*text);
}

// Reads the file, makes its new text from what it read (none: nothing to
// write) and replaces it; read and made once more when another program
// wrote the file between the read and the rename. A file deleted meanwhile
// is not made again.
template <class Make>
EngineResult<void> rewrite_settings_file(const fs::path& path, Make make) {
    for (int attempt = 0;; ++attempt) {
        const auto snap = read_for_replace(path, MAX_SETTINGS_BYTES);
        const std::optional<std::string> text = TRY(make(snap));
        if (!text) return {};
        auto written = replace_file(path, *text, {.before = &*snap});
        if (written) return {};
        if (written.error().kind != ReplaceError::ChangedMeanwhile || attempt > 0)
            return std::unexpected(settings_replace_error(written.error()));
    }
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
    auto bytes = read_small_file(path, MAX_SETTINGS_BYTES);
    if (!bytes) {
        if (bytes.error().code == std::errc::no_such_file_or_directory) return default_settings();
        if (bytes.error().code == std::errc::file_too_large) return std::unexpected(too_large());
        return std::unexpected(EngineError::from_io(bytes.error()));
    }
    return settings_from_bytes(*bytes);
}

EngineResult<Settings> settings_from_bytes(std::string_view bytes) {
    if (!is_valid_utf8(bytes))
        return std::unexpected(EngineError::from_io(
            IoError::custom(std::errc::illegal_byte_sequence, "stream did not contain valid UTF-8")));
    auto read = deserialize_settings_text(bytes);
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
    const std::string text = TRY(settings_file_text(s, path));
    if (auto r = replace_file(path, text); !r) return std::unexpected(settings_replace_error(r.error()));
    return {};
}

EngineResult<bool> save_language_and_login(const fs::path& path, LanguageSetting language, bool launch_at_login) {
    bool loads = true;
    TRY(rewrite_settings_file(path, [&](const ReplaceResult<FileSnapshot>& snap) -> EngineResult<std::optional<std::string>> {
        loads = snap.has_value();
        if (!snap) return std::nullopt;
        if (snap->existed) {
            auto edited = set_language_and_login(snap->text, language, launch_at_login);
            loads = edited.has_value();
            if (!edited || *edited == snap->text) return std::nullopt;
            return std::move(*edited);
        }
        Settings s = default_settings();
        s.language = language;
        s.launch_at_login = launch_at_login;
        return TRY(settings_file_text(s, path));
    }));
    return loads;
}

EngineResult<Settings> save_settings_changes(const Settings& before, const Settings& after, const fs::path& path) {
    Settings merged;
    TRY(rewrite_settings_file(path, [&](const ReplaceResult<FileSnapshot>& snap) -> EngineResult<std::optional<std::string>> {
        if (!snap) {
            if (snap.error().error.code == std::errc::file_too_large) return std::unexpected(too_large());
            return std::unexpected(settings_replace_error(snap.error()));
        }
        const Settings current = snap->existed ? TRY(settings_from_bytes(snap->text)) : default_settings();
        merged = merge_settings_changes(current, before, after);
        return TRY(settings_file_text(merged, path));
    }));
    return merged;
}

}  // namespace zk
