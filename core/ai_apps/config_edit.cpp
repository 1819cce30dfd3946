#include "core/ai_apps/config_edit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>

#include <fmt/format.h>

#include "core/ai_apps/json_config.hpp"
#include "core/ai_apps/toml_edit.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/folders.hpp"
#include "platform/io.hpp"
#include "platform/log.hpp"
#include "platform/replace.hpp"
#include "platform/text.hpp"
#include "platform/time_stamp.hpp"

namespace fs = std::filesystem;

namespace zk {
namespace {

std::string shown(const fs::path& p) { return to_valid_utf8(p.string()); }

ConnectFailed failed_at(const fs::path& p, std::string_view error) { return {fmt::format("{}: {}", shown(p), error)}; }

bool is_link(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

// The file a link chain ends at (the path itself when it is no link, or
// when the chain does not end).
fs::path link_target(const fs::path& p) { return link_target_of(p).value_or(p).lexically_normal(); }

// The record of what connecting created: one absolute path a line.
std::set<std::string> read_created() {
    std::set<std::string> out;
    auto path = created_record_path();
    if (!path) return out;
    // A few paths, one for each app's file.
    auto text = read_state_file(*path, 1 << 20);
    if (!text) return out;
    for (auto line : split_at(*text, '\n'))
        if (!line.empty()) out.insert(std::string(line));
    return out;
}

void write_created(const std::set<std::string>& paths) {
    auto path = created_record_path();
    if (!path || !prepare_state_folder()) return;
    std::string text;
    for (const auto& p : paths) text += p + "\n";
    if (paths.empty()) {
        std::error_code ec;
        fs::remove(*path, ec);
        return;
    }
    (void)replace_file_atomically(*path, text, {0600});
}

void record_created(const std::vector<fs::path>& made) {
    if (made.empty()) return;
    auto paths = read_created();
    // A line feed in a name would split its line: such a path is not
    // recorded, and so never deleted.
    for (const auto& p : made)
        if (p.string().find('\n') == std::string::npos) paths.insert(p.string());
    write_created(paths);
}

bool was_created(const fs::path& p) { return read_created().contains(p.lexically_normal().string()); }

void forget_created(const fs::path& p) {
    auto paths = read_created();
    if (paths.erase(p.lexically_normal().string())) write_created(paths);
}

// The folders that creating `folder` makes, outermost first.
std::vector<fs::path> missing_folders(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        out.push_back(p);
        if (p == p.parent_path()) break;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// A backup: the old file's bytes with its mode, and its owner where this
// process may hand it over (root on another user's file).
IoResult<void> write_backup(const fs::path& path, std::string_view bytes, const struct stat& old) {
    const mode_t mode = old.st_mode & 07777;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
    auto fail = [&](IoError e) -> IoResult<void> {
        discard_written(std::move(fd), path);
        return std::unexpected(std::move(e));
    };
    if (::geteuid() == 0) (void)::fchown(fd.get(), old.st_uid, old.st_gid);
    if (::fchmod(fd.get(), mode) != 0) return fail(IoError::from_errno(errno));
    if (auto w = write_all(fd.get(), bytes); !w) return fail(w.error());
    if (::fsync(fd.get()) != 0) return fail(IoError::from_errno(errno));
    return close_written(std::move(fd));
}

// The replace itself follows platform/replace.hpp; here the folders are made
// and recorded, and the backup is written once the file may be replaced.
ConnectOutcome write_checked(const fs::path& path, std::size_t read_length, std::string_view text,
                             const std::optional<ReadSnapshot>& before, bool* changed) {
    if (path.parent_path().empty()) return ConnectFailed{fmt::format("{}: no folder", shown(path))};
    auto replaceable = check_replaceable(path);
    if (!replaceable) return ConnectFailed{replaceable.error().message()};
    const fs::path target = replaceable->lexically_normal();
    const fs::path folder = target.parent_path();
    std::error_code ec;
    const std::vector<fs::path> made = missing_folders(folder);
    fs::create_directories(folder, ec);
    if (ec) return failed_at(path, IoError::from_code(ec).message());

    struct stat st {};
    const bool existed = ::stat(target.c_str(), &st) == 0;
    std::optional<fs::path> backup;
    if (existed && read_length > 0) {
        auto old = read_file_bytes(target);
        if (!old) return failed_at(path, old.error().message());
        backup = backup_path_for(path, unix_seconds(std::chrono::system_clock::now()));
        if (auto w = write_backup(*backup, *old, st); !w) return failed_at(*backup, w.error().message());
    }

    auto written = replace_file(path, text, {.before = before ? &*before : nullptr, .new_file_mode = 0600});
    if (!written) {
        // Read and merged once more; a deleted file is not made again.
        if (changed && written.error().kind == ReplaceError::ChangedMeanwhile) *changed = true;
        return ConnectFailed{written.error().message()};
    }
    if (!existed) {
        std::vector<fs::path> created = made;
        created.push_back(target);
        record_created(created);
    }
    return ConnectWritten{path, backup};
}

// Reads, merges and writes once more when another program wrote the file
// in between; a second such write fails.
template <class Attempt>
ConnectOutcome with_one_retry(Attempt attempt) {
    bool changed = false;
    ConnectOutcome first = attempt(&changed);
    if (!changed) return first;
    return attempt(nullptr);
}

// Read through the links as the replace reads it again before its rename:
// an empty read of a file being rewritten is read again.
std::expected<ReadSnapshot, std::string> read_snapshot(const fs::path& path) {
    auto snap = read_for_replace(path);
    if (!snap) return std::unexpected(snap.error().message());
    if (!is_valid_utf8(snap->text)) return std::unexpected(fmt::format("{}: the file is not UTF-8 text", shown(path)));
    return std::move(*snap);
}

std::string toml_error_message(const fs::path& path, const TomlEditError& e) {
    switch (e.kind) {
        case TomlEditError::Parse: return fmt::format("{} is not valid TOML ({}); fix or remove it", shown(path), e.text);
        case TomlEditError::NotTable: return fmt::format("`mcp_servers` in {} is not a table", shown(path));
        case TomlEditError::Unsafe: break;
    }
    return fmt::format("{} cannot be changed without touching its other settings; add Zentaruko by hand", shown(path));
}

bool is_root_folder(const fs::path& folder, const AiAppDirs& dirs) {
    return folder == dirs.home || folder == dirs.app_data || folder == dirs.config_home;
}

// Removes the empty folders that connecting made for a file, from its own
// folder up to the app's folder at most.
void tidy_up(const fs::path& file, const fs::path& app_folder, const AiAppDirs& dirs) {
    for (fs::path folder = link_target(file).parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (folder != app_folder && !path_is_inside(folder, app_folder)) return;
        if (is_root_folder(folder, dirs) || !was_created(folder)) return;
        if (::rmdir(folder.c_str()) != 0) return;
        forget_created(folder);
        if (folder == app_folder) return;
    }
}

// Deletes a configuration file that connecting created and that holds
// nothing any more; one the user made, or a link, is written instead.
bool may_delete(const fs::path& path) { return !is_link(path) && was_created(path); }

std::expected<bool, std::string> delete_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return false;
        return std::unexpected(failed_at(path, IoError::from_errno(errno).message()).message);
    }
    forget_created(path);
    return true;
}

enum class Removal { Untouched, Changed };

std::expected<Removal, std::string> disconnect_toml(const AiConfigFile& file, bool present, const McpServerSpec& launch) {
    std::expected<Removal, std::string> answer = Removal::Untouched;
    auto outcome = with_one_retry([&](bool* changed) -> ConnectOutcome {
        answer = Removal::Untouched;
        auto snap = read_snapshot(file.path);
        if (!snap) return ConnectFailed{snap.error()};
        auto rest = toml_remove_entry(snap->text, launch.command);
        if (!rest) {
            if (rest.error().kind == TomlEditError::Parse) return ConnectUnchanged{};
            return ConnectFailed{fmt::format("{} cannot be changed without touching its other settings: take `{}` out by hand",
                                             shown(file.path), SERVER_NAME)};
        }
        if (*rest == snap->text) return ConnectUnchanged{};
        answer = Removal::Changed;
        if (!present && is_blank_text(*rest) && may_delete(file.path)) {
            auto gone = delete_file(file.path);
            if (!gone) return ConnectFailed{gone.error()};
            return ConnectUnchanged{};
        }
        return write_checked(file.path, snap->text.size(), *rest, *snap, changed);
    });
    if (auto* f = std::get_if<ConnectFailed>(&outcome)) return std::unexpected(f->message);
    return answer;
}

std::expected<Removal, std::string> disconnect_json(const AiConfigFile& file, bool present, const McpServerSpec& launch) {
    const auto& json = std::get<JsonFormat>(file.format);
    std::expected<Removal, std::string> answer = Removal::Untouched;
    auto outcome = with_one_retry([&](bool* changed) -> ConnectOutcome {
        answer = Removal::Untouched;
        auto snap = read_snapshot(file.path);
        if (!snap) return ConnectFailed{snap.error()};
        if (is_blank_text(snap->text)) return ConnectUnchanged{};
        auto read = read_json_config_checked(snap->text);
        if (!read) return ConnectUnchanged{};
        OrderedJson* doc = &read->value;
        OrderedJson* at = doc;
        for (const auto& key : json.key_path) {
            if (!at->is_object() || !at->contains(key)) return ConnectUnchanged{};
            at = &(*at)[key];
        }
        if (!at->is_object() || !at->contains(SERVER_NAME)) return ConnectUnchanged{};
        const OrderedJson& entry = (*at)[std::string(SERVER_NAME)];
        if (!entry.is_object() || !entry.contains("command") || !entry["command"].is_string() ||
            entry["command"].get_ref<const std::string&>() != launch.command)
            return ConnectUnchanged{};
        if (read->lossy)
            return ConnectFailed{fmt::format("{} has comments, which writing it would lose: take `{}` out by hand",
                                             shown(file.path), SERVER_NAME)};
        remove_server_entry(*at);
        answer = Removal::Changed;
        if (!present && only_empty_objects(*doc) && may_delete(file.path)) {
            auto gone = delete_file(file.path);
            if (!gone) return ConnectFailed{gone.error()};
            return ConnectUnchanged{};
        }
        return write_checked(file.path, snap->text.size(), pretty_json(*doc, snap->text.size()) + "\n", *snap, changed);
    });
    if (auto* f = std::get_if<ConnectFailed>(&outcome)) return std::unexpected(f->message);
    return answer;
}

}  // namespace

std::optional<fs::path> created_record_path() {
    if (auto folder = state_folder_or_none()) return *folder / "ai-apps.created";
    return std::nullopt;
}

void set_before_rename_hook(std::function<void(const fs::path&)> hook) { set_replace_file_hook(std::move(hook)); }

fs::path backup_path_for(const fs::path& file, std::uint64_t seconds) {
    return file.parent_path() / fmt::format("{}{}{}", file.filename().string(), BACKUP_INFIX, seconds);
}

fs::path temp_path_for(const fs::path& file) {
    return file.parent_path() / fmt::format(".{}{}", file.filename().string(), TEMP_SUFFIX);
}

ConnectOutcome write_config_file(const fs::path& path, std::size_t read_length, std::string_view text,
                                 const std::optional<ReadSnapshot>& before) {
    return write_checked(path, read_length, text, before, nullptr);
}

ConnectOutcome update_json_config(const fs::path& path, std::span<const std::string> key_path, const OrderedJson& entry) {
    return with_one_retry([&](bool* changed) -> ConnectOutcome {
        auto snap = read_snapshot(path);
        if (!snap) return ConnectFailed{snap.error()};
        const bool blank = is_blank_text(snap->text);
        OrderedJson doc = OrderedJson::object();
        bool lossy = false;
        if (!blank) {
            auto parsed = read_json_config_checked(snap->text);
            if (!parsed)
                return ConnectFailed{fmt::format("{} is not valid JSON ({}); fix or remove it", shown(path), parsed.error())};
            doc = std::move(parsed->value);
            lossy = parsed->lossy;
        }
        if (!doc.is_object()) return ConnectFailed{fmt::format("{} is not a JSON object", shown(path))};
        OrderedJson* at = &doc;
        for (const auto& key : key_path) {
            if (!at->contains(key)) (*at)[key] = OrderedJson::object();
            at = &(*at)[key];
            if (!at->is_object()) return ConnectFailed{fmt::format("`{}` in {} is not an object", key, shown(path))};
        }
        OrderedJson& ours = (*at)[std::string(SERVER_NAME)];
        if (!ours.is_object()) ours = OrderedJson::object();
        const OrderedJson remembered = ours;
        for (const auto& [key, value] : entry.items()) ours[key] = value;
        if (json_equal(ours, remembered) && !blank) return ConnectUnchanged{};
        if (lossy) return ConnectHasComments{path};
        return write_checked(path, snap->text.size(), pretty_json(doc, snap->text.size() + 256) + "\n", *snap, changed);
    });
}

ConnectOutcome update_toml_config(const fs::path& path, const McpServerSpec& launch) {
    return with_one_retry([&](bool* changed) -> ConnectOutcome {
        auto snap = read_snapshot(path);
        if (!snap) return ConnectFailed{snap.error()};
        auto text = toml_set_entry(snap->text, launch);
        if (!text) return ConnectFailed{toml_error_message(path, text.error())};
        if (*text == snap->text) return ConnectUnchanged{};
        return write_checked(path, snap->text.size(), *text, *snap, changed);
    });
}

ConnectOutcome connect_ai_app(AiApp app, const AiAppDirs& dirs, const McpServerSpec& launch) {
    auto primary = ai_app_config(app, dirs, launch);
    if (!primary) return ConnectFailed{fmt::format("{} is connected with its install link", ai_app_name(app))};
    ConnectOutcome outcome;
    if (std::holds_alternative<TomlFormat>(primary->format)) {
        outcome = update_toml_config(primary->path, launch);
    } else {
        const auto& json = std::get<JsonFormat>(primary->format);
        outcome = update_json_config(primary->path, json.key_path, json.entry);
    }
    if (connect_failed(outcome)) return outcome;
    for (const auto& extra : ai_app_extra_configs(app, dirs, launch)) {
        const auto& json = std::get<JsonFormat>(extra.format);
        auto done = update_json_config(extra.path, json.key_path, json.entry);
        if (auto* f = std::get_if<ConnectFailed>(&done))
            append_log_line(fmt::format("\tai apps: {}: {}", ai_app_name(app), f->message));
    }
    return outcome;
}

std::expected<std::vector<fs::path>, std::string> disconnect_ai_app(AiApp app, const AiAppDirs& dirs,
                                                                     const McpServerSpec& launch) {
    const bool present = ai_app_present(app, dirs, launch);
    std::vector<fs::path> changed;
    std::vector<const AiConfigFile*> touched;
    auto primary = ai_app_config(app, dirs, launch);
    if (!primary) return changed;
    std::vector<AiConfigFile> files = {*primary};
    for (auto& extra : ai_app_extra_configs(app, dirs, launch)) files.push_back(std::move(extra));
    for (const auto& file : files) {
        auto done = std::holds_alternative<TomlFormat>(file.format) ? disconnect_toml(file, present, launch)
                                                                    : disconnect_json(file, present, launch);
        if (!done) return std::unexpected(done.error());
        if (*done == Removal::Changed) {
            changed.push_back(file.path);
            touched.push_back(&file);
        }
    }
    if (!present)
        for (const auto* file : touched) tidy_up(file->path, file->app_folder, dirs);
    return changed;
}

std::vector<std::pair<AiApp, ConnectOutcome>> connect_found_ai_apps(const AiAppDirs& dirs, const McpServerSpec& launch) {
    std::vector<std::pair<AiApp, ConnectOutcome>> out;
    for (AiApp app : ALL_AI_APPS)
        if (app != AiApp::LmStudio && ai_app_present(app, dirs, launch)) out.emplace_back(app, connect_ai_app(app, dirs, launch));
    return out;
}

std::vector<std::string> connected_app_names(std::span<const std::pair<AiApp, ConnectOutcome>> outcomes) {
    std::vector<std::string> out;
    for (const auto& [app, outcome] : outcomes)
        if (std::holds_alternative<ConnectWritten>(outcome) || std::holds_alternative<ConnectUnchanged>(outcome))
            out.emplace_back(ai_app_name(app));
    return out;
}

}  // namespace zk
