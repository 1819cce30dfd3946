#include "platform/desktop_entry/desktop_entry.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "platform/fonts/logo.hpp"
#include "platform/replace.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace fs = std::filesystem;

namespace zk {
namespace {

constexpr std::string_view kGroup = "Desktop Entry";
constexpr std::string_view kProgramName = "zentaruko";

std::optional<fs::path> absolute_env(const char* name) {
    auto p = env_path(name);
    if (p && p->is_absolute()) return p;
    return std::nullopt;
}

std::optional<fs::path> xdg_home(const char* var, const char* fallback) {
    if (auto p = absolute_env(var)) return p;
    if (auto h = home_folder()) return *h / fallback;
    return std::nullopt;
}

IoError no_home() { return IoError::custom(std::errc::no_such_file_or_directory, "no home folder"); }

// The string escapes of desktop files.
std::string escape_value(std::string_view v) {
    std::string out;
    for (char c : v) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
    return out;
}

std::string unescape_value(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (v[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default: out += '\\', out += v[i];
        }
    }
    return out;
}

// The keys of one group; later duplicates lose, as in other readers.
std::map<std::string, std::string> read_group(std::string_view text, std::string_view group) {
    std::map<std::string, std::string> keys;
    bool inside = false;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inside = line == fmt::format("[{}]", group);
            continue;
        }
        auto eq = line.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        auto key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        auto value = line.substr(eq + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        keys.emplace(std::string(key), unescape_value(value));
    }
    return keys;
}

std::optional<std::map<std::string, std::string>> read_entry(const std::optional<fs::path>& path) {
    if (!path) return std::nullopt;
    auto text = read_file_bytes(*path);
    if (!text) return std::nullopt;
    return read_group(*text, kGroup);
}

bool is_true(const std::map<std::string, std::string>& keys, const std::string& key) {
    auto it = keys.find(key);
    return it != keys.end() && it->second == "true";
}

bool is_false(const std::map<std::string, std::string>& keys, const std::string& key) {
    auto it = keys.find(key);
    return it != keys.end() && it->second == "false";
}

// The parent folders are made first; an existing file is replaced by the
// rule of platform/replace.hpp (keeping its mode), a new one gets `mode`.
// The error names the file.
IoResult<void> write_file_atomically(const fs::path& target, std::string_view text, unsigned mode = 0644) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    const auto named = [&](const IoError& e) { return IoError{e.code, fmt::format("{}: {}", to_valid_utf8(target.string()), e.text)}; };
    if (ec) return std::unexpected(named(IoError::from_code(ec)));
    if (auto r = replace_file(target, text, {.new_file_mode = mode}); !r) return std::unexpected(IoError{r.error().error.code, r.error().message()});
    return {};
}

IoResult<void> remove_if_present(const std::optional<fs::path>& path) {
    if (!path) return std::unexpected(no_home());
    if (unlink(path->c_str()) != 0 && errno != ENOENT) return std::unexpected(IoError::from_errno(errno));
    return {};
}

bool has_control(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

IoResult<std::string> exec_line(const fs::path& program, std::initializer_list<std::string_view> args) {
    const std::string p = program.string();
    if (!program.is_absolute() || has_control(p))
        return std::unexpected(IoError::custom(std::errc::invalid_argument, "the program path cannot go into an entry"));
    // The program is always quoted, whatever it looks like.
    std::string line = "\"";
    for (char c : p) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') line += '\\';
        line += c == '%' ? std::string("%%") : std::string(1, c);
    }
    line += '"';
    for (auto a : args) line += ' ', line += a;
    return line;
}

// A word a POSIX shell reads back as it is.
std::string shell_quoted(std::string_view word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

constexpr std::string_view kVerbName = "Convert with Zentaruko";
constexpr std::string_view kVerbComment = "Convert or edit the selected files with Zentaruko";

// Where each file manager looks for the verb, under the data home.
struct VerbPlace {
    std::string_view folder;
    std::string_view name;
    unsigned mode;
};
// Open With, Nautilus, Nemo, Dolphin (which wants its menus executable),
// Caja and the other FileManager-Actions readers.
constexpr VerbPlace kVerbPlaces[] = {
    {"applications", "zentaruko-open-with.desktop", 0644},
    {"nautilus/scripts", kVerbName, 0755},
    {"nemo/actions", "zentaruko-convert.nemo_action", 0644},
    {"kio/servicemenus", "zentaruko-convert.desktop", 0755},
    {"file-manager/actions", "zentaruko-convert.desktop", 0644},
};

// The Open With entry of earlier versions: its file types made it the
// default for plain text.
std::optional<fs::path> legacy_file_manager_entry_path() {
    if (auto d = data_home()) return *d / "applications" / "zentaruko-convert.desktop";
    return std::nullopt;
}

// The texts in the order of kVerbPlaces. The program runs once with all
// the selected files; nothing goes through a shell but the script, which
// hands its arguments on quoted.
IoResult<std::vector<std::string>> verb_texts(const fs::path& program) {
    const std::string exec = escape_value(TRY(exec_line(program, {"overlay", "--selection", "%F"})));
    std::vector<std::string> texts;
    // Never any file type's default: no MimeType, out of the menus.
    texts.push_back(fmt::format("[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name={}\n"
                                "Comment={}\n"
                                "Icon=zentaruko\n"
                                "Exec={}\n"
                                "NoDisplay=true\n"
                                "Terminal=false\n",
                                kVerbName, kVerbComment, exec));
    // The selected names come as arguments, relative to the folder shown.
    texts.push_back(fmt::format("#!/bin/sh\n"
                                "# {}: the files selected in the file manager.\n"
                                "for f do\n"
                                "    case $f in /*) ;; *) f=$PWD/$f ;; esac\n"
                                "    set -- \"$@\" \"$f\"\n"
                                "    shift\n"
                                "done\n"
                                "exec {} overlay --selection \"$@\"\n",
                                kVerbName, shell_quoted(program.string())));
    texts.push_back(fmt::format("[Nemo Action]\n"
                                "Name={}\n"
                                "Comment={}\n"
                                "Exec={}\n"
                                "Icon-Name=zentaruko\n"
                                "Selection=notnone\n"
                                "Extensions=nodirs;\n"
                                "Quote=double\n",
                                kVerbName, kVerbComment, exec));
    texts.push_back(fmt::format("[Desktop Entry]\n"
                                "Type=Service\n"
                                "MimeType=all/allfiles;\n"
                                "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                                "X-KDE-Priority=TopLevel\n"
                                "Actions=convert;\n"
                                "\n"
                                "[Desktop Action convert]\n"
                                "Name={}\n"
                                "Icon=zentaruko\n"
                                "Exec={}\n",
                                kVerbName, exec));
    texts.push_back(fmt::format("[Desktop Entry]\n"
                                "Type=Action\n"
                                "Name={}\n"
                                "Tooltip={}\n"
                                "Icon=zentaruko\n"
                                "Profiles=files;\n"
                                "\n"
                                "[X-Action-Profile files]\n"
                                "Name=Files\n"
                                "Exec={}\n"
                                "MimeTypes=all/allfiles;\n"
                                "SelectionCount=>0\n",
                                kVerbName, kVerbComment, exec));
    return texts;
}

fs::path canonical_or_same(const fs::path& p) {
    std::error_code ec;
    auto c = fs::weakly_canonical(p, ec);
    return ec ? p : c;
}

std::string_view trim_path_text(std::string_view s) {
    s = trim_ascii_space(s);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<fs::path> home_folder() {
    if (auto h = absolute_env("HOME")) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return fs::path(pw->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> data_home() { return xdg_home("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> file_manager_entry_path() {
    if (auto d = data_home()) return *d / kVerbPlaces[0].folder / kVerbPlaces[0].name;
    return std::nullopt;
}

std::vector<fs::path> file_manager_entry_paths() {
    std::vector<fs::path> out;
    if (auto d = data_home())
        for (const VerbPlace& place : kVerbPlaces) out.push_back(*d / place.folder / place.name);
    return out;
}

std::optional<fs::path> autostart_entry_path() {
    if (auto c = config_home()) return *c / "autostart" / "zentaruko.desktop";
    return std::nullopt;
}

std::optional<fs::path> installation_record_path() {
    if (auto d = data_home()) return *d / "zentaruko" / "installation";
    return std::nullopt;
}

std::optional<fs::path> menu_entry_path() {
    if (auto d = data_home()) return *d / "applications" / "zentaruko.desktop";
    return std::nullopt;
}

std::optional<fs::path> desktop_folder() {
    if (auto d = absolute_env("XDG_DESKTOP_DIR")) return d;
    auto home = home_folder();
    if (!home) return std::nullopt;
    // user-dirs.dirs holds shell assignments such as XDG_DESKTOP_DIR="$HOME/Desktop".
    if (auto config = config_home()) {
        if (auto text = read_file_bytes(*config / "user-dirs.dirs")) {
            for (auto line : split_at(*text, '\n')) {
                line = trim_ascii_space(line);
                constexpr std::string_view key = "XDG_DESKTOP_DIR=";
                if (!line.starts_with(key)) continue;
                line.remove_prefix(key.size());
                if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
                line = line.substr(1, line.size() - 2);
                if (line.starts_with("$HOME/")) return *home / std::string(line.substr(6));
                if (!line.empty() && line.front() == '/') return fs::path(std::string(line));
            }
        }
    }
    return *home / "Desktop";
}

IoResult<std::string> menu_entry_text(const fs::path& program) {
    auto settings = TRY(exec_line(program, {"settings"}));
    auto uninstall = TRY(exec_line(program, {"uninstall"}));
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Zentaruko\n"
        "Comment=Convert and edit files on this computer\n"
        "Icon=zentaruko\n"
        "Exec={}\n"
        "Terminal=false\n"
        "Categories=Utility;\n"
        "Actions=uninstall;\n"
        "\n"
        "[Desktop Action uninstall]\n"
        "Name=Uninstall\n"
        "Exec={}\n",
        escape_value(settings), escape_value(uninstall));
}

IoResult<std::string> autostart_entry_text(const fs::path& program, bool switched_off) {
    auto exec = TRY(exec_line(program, {"daemon"}));
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Zentaruko\n"
        "Icon=zentaruko\n"
        "Exec={}\n"
        "Terminal=false\n"
        "{}",
        escape_value(exec), switched_off ? "Hidden=true\nX-GNOME-Autostart-enabled=false\n" : "");
}

std::optional<fs::path> logo_icon_path() {
    if (auto d = data_home()) return *d / "icons" / "hicolor" / "256x256" / "apps" / "zentaruko.png";
    return std::nullopt;
}

IoResult<void> install_logo_icon() {
    auto path = logo_icon_path();
    if (!path) return std::unexpected(no_home());
    auto png = logo_png();
    return write_file_atomically(*path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

IoResult<void> register_file_manager_entry(bool enable, const fs::path& program) {
    const std::vector<fs::path> paths = file_manager_entry_paths();
    if (paths.empty()) return std::unexpected(no_home());
    const auto remove_all = [&]() -> IoResult<void> {
        IoResult<void> result;
        for (const auto& path : paths)
            if (auto removed = remove_if_present(path); !removed && result) result = removed;
        if (auto removed = remove_if_present(legacy_file_manager_entry_path()); !removed && result) result = removed;
        return result;
    };
    if (!enable) return remove_all();
    const std::vector<std::string> texts = TRY(verb_texts(program));
    if (auto icon = install_logo_icon(); !icon) return icon;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (auto written = write_file_atomically(paths[i], texts[i], kVerbPlaces[i].mode); !written) {
            // All of them or none: a half-registered verb shows in some
            // file managers only.
            (void)remove_all();
            return written;
        }
    }
    return remove_if_present(legacy_file_manager_entry_path());
}

bool file_manager_entry_registered() {
    const std::vector<fs::path> paths = file_manager_entry_paths();
    return !paths.empty() && std::all_of(paths.begin(), paths.end(), [](const fs::path& path) {
        std::error_code ec;
        return fs::is_regular_file(path, ec);
    });
}

IoResult<void> set_autostart(bool enable, const fs::path& program) {
    auto path = autostart_entry_path();
    if (!enable) return remove_if_present(path);
    if (!path) return std::unexpected(no_home());
    bool switched_off = false;
    if (auto old = read_entry(path))
        switched_off = is_true(*old, "Hidden") || is_false(*old, "X-GNOME-Autostart-enabled");
    auto text = TRY(autostart_entry_text(program, switched_off));
    return write_file_atomically(*path, text);
}

bool autostart_enabled() {
    auto keys = read_entry(autostart_entry_path());
    if (!keys || !keys->contains("Exec")) return false;
    return !is_true(*keys, "Hidden") && !is_false(*keys, "X-GNOME-Autostart-enabled");
}

fs::path installed_program(const fs::path& folder) { return folder / kProgramName; }

IoResult<void> write_installation_record(const Installation& installation) {
    auto path = installation_record_path();
    if (!path) return std::unexpected(no_home());
    if (!installation.folder.is_absolute())
        return std::unexpected(IoError::custom(std::errc::invalid_argument, "the installation folder is not absolute"));
    return write_file_atomically(*path, fmt::format("[Installation]\nDir={}\nVersion={}\nBuild={}\n",
                                                    escape_value(installation.folder.string()),
                                                    escape_value(installation.version),
                                                    escape_value(installation.build)));
}

IoResult<void> remove_installation_record() { return remove_if_present(installation_record_path()); }

std::optional<Installation> find_installation() {
    auto path = installation_record_path();
    if (!path) return std::nullopt;
    auto text = read_file_bytes(*path);
    if (!text) return std::nullopt;
    auto keys = read_group(*text, "Installation");
    auto dir = keys.find("Dir");
    if (dir == keys.end() || dir->second.empty()) return std::nullopt;
    Installation found{keys["Version"], keys["Build"], fs::path(dir->second)};
    std::error_code ec;
    if (!found.folder.is_absolute() || !fs::is_regular_file(installed_program(found.folder), ec)) return std::nullopt;
    return found;
}

bool same_path_text(std::string_view a, std::string_view b) { return trim_path_text(a) == trim_path_text(b); }

std::optional<std::string_view> PathEntryCursor::next_other_path_entry() {
    while (!done_) {
        auto colon = rest_.find(':');
        std::string_view entry = rest_.substr(0, colon);
        if (colon == std::string_view::npos) {
            done_ = true;
        } else {
            rest_.remove_prefix(colon + 1);
        }
        if (!same_path_text(entry, folder_)) return entry;
    }
    return std::nullopt;
}

std::string path_without(std::string_view path_value, std::string_view folder) {
    PathEntryCursor cursor(path_value, folder);
    std::string out;
    bool first = true;
    while (auto entry = cursor.next_other_path_entry()) {
        if (!first) out += ':';
        out.append(*entry);
        first = false;
    }
    return out;
}

bool path_is_inside(const fs::path& path, const fs::path& folder) {
    const fs::path p = path.lexically_normal(), f = folder.lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty() && std::next(fi) == f.end()) break;  // trailing slash
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

std::optional<fs::path> user_bin_folder() {
    if (auto h = home_folder()) return *h / ".local" / "bin";
    return std::nullopt;
}

IoResult<void> link_into_user_bin(const fs::path& target, std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos || has_control(name))
        return std::unexpected(IoError::custom(std::errc::invalid_argument, "not a command name"));
    if (!target.is_absolute())
        return std::unexpected(IoError::custom(std::errc::invalid_argument, "the link target is not absolute"));
    auto bin = user_bin_folder();
    if (!bin) return std::unexpected(no_home());
    std::error_code ec;
    fs::create_directories(*bin, ec);
    if (ec) return std::unexpected(IoError::from_code(ec));
    const fs::path link = *bin / std::string(name);
    struct stat st{};
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return std::unexpected(IoError::custom(std::errc::file_exists, fmt::format("{} is not our link", link.string())));
    // A fresh link under a work name, renamed over the old one at once.
    static std::atomic<unsigned> counter{0};
    const fs::path work = *bin / fmt::format(".{}.{}-{}.tmp", name, getpid(), counter++);
    if (symlink(target.c_str(), work.c_str()) != 0) return std::unexpected(IoError::from_errno(errno));
    if (rename(work.c_str(), link.c_str()) != 0) {
        int err = errno;
        unlink(work.c_str());
        return std::unexpected(IoError::from_errno(err));
    }
    return {};
}

IoResult<void> remove_user_bin_links(const fs::path& folder, std::span<const std::string_view> names) {
    // An empty folder holds nothing; it must not match every link.
    if (folder.empty()) return {};
    auto bin = user_bin_folder();
    if (!bin) return std::unexpected(no_home());
    const fs::path inside = canonical_or_same(folder);
    for (auto name : names) {
        const fs::path link = *bin / std::string(name);
        std::error_code ec;
        if (!fs::is_symlink(link, ec)) continue;
        fs::path target = fs::read_symlink(link, ec);
        if (ec) continue;
        if (target.is_relative()) target = *bin / target;
        if (path_is_inside(target, folder) || path_is_inside(canonical_or_same(target), inside)) {
            if (unlink(link.c_str()) != 0 && errno != ENOENT) return std::unexpected(IoError::from_errno(errno));
        }
    }
    return {};
}

std::optional<fs::path> desktop_program_path() {
    const auto executable = [](const fs::path& path) {
        std::error_code ec;
        return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
    };
    if (auto running = running_program_path()) {
        if (const fs::path beside = installed_program(running->parent_path()); executable(beside)) return beside;
        std::error_code ec;
        if (const fs::path canonical = fs::canonical(*running, ec); !ec) {
            if (const fs::path beside = installed_program(canonical.parent_path()); executable(beside)) return beside;
        }
    }
    if (auto installation = find_installation()) {
        if (const fs::path program = installed_program(installation->folder); executable(program)) return program;
    }
    return std::nullopt;
}

}  // namespace zk
