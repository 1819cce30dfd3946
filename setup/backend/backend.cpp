#include "setup/backend/backend.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/notices/notices.hpp"
#include "core/ai_apps/catalogue.hpp"
#include "core/ai_apps/skills.hpp"
#include "core/settings/settings.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/folders.hpp"
#include "platform/io.hpp"
#include "platform/locks.hpp"
#include "platform/log.hpp"
#include "platform/process/process.hpp"
#include "platform/replace.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace zk {
namespace {

constexpr std::string_view kAgreement =
    "Zentaruko end-user agreement\n"
    "\n"
    "Zentaruko converts and edits files on your own computer. It sends none of your files\n"
    "anywhere: every result is written as a new file beside its input, and inputs are never\n"
    "changed.\n"
    "\n"
    "You may install and use Zentaruko on any number of computers you use. It is provided\n"
    "as it is, without any warranty; you use it at your own risk, and keeping copies of\n"
    "files that matter to you is your own task.\n"
    "\n"
    "Zentaruko is built with open-source components, each under its own licence; their\n"
    "notices are in THIRD-PARTY-NOTICES.txt in the installation folder.\n";

std::string system_text(const std::error_code& ec) { return IoError::from_code(ec).text; }

fs::path canonical_or_same(const fs::path& p) {
    std::error_code ec;
    auto c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

bool exists_no_follow(const fs::path& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0;
}

void remove_old_copies(const fs::path& folder) {
    for (auto name : CARRIED_FILES) (void)::unlink(old_path(folder / std::string(name)).c_str());
}

bool any_old_copy(const fs::path& folder) {
    for (auto name : CARRIED_FILES)
        if (exists_no_follow(old_path(folder / std::string(name)))) return true;
    return false;
}

// The settings file changes in its two values only, every other byte kept;
// one that does not load stays as it is, and so does autostart.
std::expected<void, std::string> write_settings(const InstallChoices& choices, const fs::path& program) {
    if (auto path = settings_path()) {
        auto saved = save_language_and_login(*path, static_cast<LanguageSetting>(choices.language), choices.autostart);
        if (!saved) return std::unexpected(saved.error().message());
        if (!*saved) {
            append_log_line(
                fmt::format("setup: {} does not load; settings and autostart left as they are", path->string()));
            return {};
        }
    }
    if (auto a = set_autostart(choices.autostart, program); !a) return std::unexpected(a.error().text);
    return {};
}

// Both false without a home folder or a command-line program to name.
bool ai_apps_name_our_command() {
    auto dirs = ai_app_dirs();
    auto launch = find_cli();
    if (!dirs || !launch) return false;
    return std::any_of(ALL_AI_APPS.begin(), ALL_AI_APPS.end(),
                       [&](AiApp app) { return ai_app_has_entry(app, *dirs, *launch); });
}

bool our_skills_installed() {
    auto dirs = ai_app_dirs();
    return dirs && find_cli() && skills_installed(*dirs);
}

}  // namespace

void run_ai_apps(const fs::path& program, std::string_view command, std::chrono::milliseconds limit) {
    ProcessSpec launch;
    launch.program = program;
    launch.args = {"ai-apps", std::string(command)};
    launch.working_dir = program.has_parent_path() ? std::optional(program.parent_path()) : std::nullopt;
    CaptureOptions options;
    options.timeout = limit;
    options.poll_interval = 100ms;
    options.out_limit = 1 << 20;
    options.err_tail = 4096;
    auto run = run_capture(launch, options);
    if (!run) {
        append_log_line(fmt::format("setup: ai-apps {}: {}", command, run.error().text));
    } else if (run->end == CaptureEnd::TimedOut) {
        append_log_line(fmt::format("setup: ai-apps {}: timed out", command));
    } else if (!run->status.success()) {
        append_log_line(fmt::format("setup: ai-apps {}: {}", command,
                                    run->status.signal ? 128 + run->status.signal : run->status.code));
    }
}

std::expected<void, std::string> link_user_commands(const fs::path& folder) {
    std::vector<std::string> failed;
    for (auto name : LINKED_PROGRAMS) {
        if (auto linked = link_into_user_bin(folder / std::string(name), name); !linked)
            failed.push_back(fmt::format("{}: {}", name, linked.error().text));
    }
    if (failed.empty()) return {};
    return std::unexpected(fmt::format("{}", fmt::join(failed, "; ")));
}

std::vector<std::string> commands_not_linked(const fs::path& folder) {
    auto bin = user_bin_folder();
    if (!bin) return {"the commands were not linked: there is no home folder"};
    std::vector<std::string> problems;
    for (auto name : LINKED_PROGRAMS) {
        const fs::path link = *bin / std::string(name), program = folder / std::string(name);
        std::error_code ec;
        if (fs::equivalent(link, program, ec)) continue;
        if (!exists_no_follow(link)) {
            // The nearest folder there is tells why nothing could be made.
            fs::path there = *bin;
            while (!exists_no_follow(there) && there.has_relative_path()) there = there.parent_path();
            problems.push_back(::access(there.c_str(), W_OK) != 0
                                   ? fmt::format("{} cannot be written: {}", there.string(), IoError::from_errno(errno).text)
                                   : fmt::format("{} could not be made", link.string()));
        } else if (fs::is_symlink(link, ec)) {
            problems.push_back(fmt::format("{} is not our link: it leads to {}", link.string(),
                                           fs::read_symlink(link, ec).string()));
        } else {
            problems.push_back(fmt::format("{} is not our link: another program of that name is there", link.string()));
        }
    }
    return problems;
}

void create_shortcuts(const fs::path& program, bool desktop) {
    auto text = menu_entry_text(program);
    if (!text) {
        append_log_line(fmt::format("setup: no menu entry: {}", text.error().text));
        return;
    }
    if (auto icon = install_logo_icon(); !icon) append_log_line(fmt::format("setup: no menu icon: {}", icon.error().text));
    const auto write = [&](const fs::path& path, unsigned mode, std::string_view what) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            append_log_line(fmt::format("setup: no {} at {}: {}", what, path.string(), system_text(ec)));
            return;
        }
        if (auto done = replace_file(path, *text, {.new_file_mode = mode}); !done)
            append_log_line(fmt::format("setup: no {}: {}", what, done.error().message()));
    };
    if (auto menu = menu_entry_path()) write(*menu, 0644, "menu entry");
    if (desktop) {
        if (auto copy = desktop_shortcut_path()) write(*copy, 0755, "desktop shortcut");
    }
}

std::string SystemBackend::agreement_text() const {
    std::vector<std::string> paragraphs;
    std::string_view rest = kAgreement;
    while (true) {
        auto cut = rest.find("\n\n");
        auto words = split_ascii_words(rest.substr(0, cut));
        paragraphs.push_back(fmt::format("{}", fmt::join(words, " ")));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 2);
    }
    return fmt::format("{}", fmt::join(paragraphs, "\n\n"));
}

std::string SystemBackend::default_install_dir() const {
    if (auto installation = find_installation()) return installation->folder.string();
    if (auto home = home_folder()) return (*home / ".local" / "lib" / "zentaruko").string();
    return "/opt/zentaruko";
}

SetupStatus SystemBackend::ffmpeg_state(std::string_view) const {
    SetupStatus status;
    if (auto installation = find_installation()) {
        status.installed = true;
        if (installation->build == SETUP_BUILD_ID) {
            status.version_kind = 1;
            status.installed_version = "v" + installation->version;
        } else {
            status.version_kind = 2;
            status.installed_version = fmt::format("v{} → v{}", installation->version, SETUP_VERSION);
        }
    }
    // FFmpeg is not carried: Debian's package is the converter.
    if (auto found = find_in_path("ffmpeg")) {
        status.ffmpeg = FfmpegState::FoundOnThisPc;
        status.ffmpeg_found_at = found->string();
    }
    return status;
}

std::optional<CurrentState> SystemBackend::scan_current_state() const {
    if (!find_installation()) return std::nullopt;
    CurrentState state;
    state.mcp = options_.ai_apps_connected ? options_.ai_apps_connected() : ai_apps_name_our_command();
    state.skills = options_.skills_installed ? options_.skills_installed() : our_skills_installed();
    if (auto path = settings_path()) {
        if (auto settings = load_settings(*path)) state.language = static_cast<std::uint8_t>(settings->language);
    }
    state.autostart = autostart_enabled();
    state.context_menu = file_manager_entry_registered();
    if (auto copy = desktop_shortcut_path()) {
        std::error_code ec;
        state.desktop_shortcut = fs::exists(*copy, ec);
    }
    return state;
}

std::optional<SavedSettings> SystemBackend::saved_settings() const {
    auto path = settings_path();
    std::error_code ec;
    if (!path || !fs::exists(*path, ec)) return std::nullopt;
    auto settings = load_settings(*path);
    if (!settings) return std::nullopt;
    return SavedSettings{settings->launch_at_login, static_cast<std::uint8_t>(settings->language)};
}

std::expected<void, std::string> SystemBackend::install_steps(const InstallChoices& choices,
                                                                 const ProgressSink& sink) const {
    const fs::path folder(choices.folder);
    if (!folder.is_absolute()) return std::unexpected(fmt::format("{}: the install folder must be an absolute path", choices.folder));
    auto lock = take_instance_lock(SETUP_LOCK);
    if (lock.busy()) return std::unexpected(std::string(SETUP_BUSY_MESSAGE));
    if (!lock.acquired()) return std::unexpected(fmt::format("cannot take the setup lock: {}", lock.error().text));
    // Nothing is written before the programs are known to run here.
    const auto resolver = options_.resolves_library ? options_.resolves_library : system_library_resolver();
    if (auto libs = check_needed_libraries(options_.payload.libraries, resolver); !libs) return libs;

    const auto before = find_installation();
    const fs::path program = installed_program(folder);
    // An update into another folder takes the old installation away first,
    // so that nothing of it is left behind without a record.
    const bool moved = before && canonical_or_same(before->folder) != canonical_or_same(folder);
    const bool first = !before || moved;

    sink("Closing the running Zentaruko…", 0.05f);
    if (moved) {
        close_running_app(before->folder, true, options_.close);
        remove_desktop_integration(before->folder);
        delete_installed_files(before->folder);
    }
    close_running_app(folder, true, options_.close);

    // The folders this install makes, innermost first.
    std::vector<fs::path> made;
    for (fs::path p = folder; p.has_relative_path() && !exists_no_follow(p); p = p.parent_path()) made.push_back(p);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", folder.string(), system_text(ec)));

    remove_old_copies(folder);
    if (any_old_copy(folder)) {
        close_running_app(folder, false, options_.close);
        remove_old_copies(folder);
    }

    // A first install that fails before its record is written takes its
    // files away again: uninstall could not find them.
    const auto undo = [&](std::string message) -> std::expected<void, std::string> {
        if (first) {
            delete_installed_files(folder);
            for (const auto& p : made)
                if (::rmdir(p.c_str()) != 0 && errno != ENOENT) break;
        }
        return std::unexpected(std::move(message));
    };

    sink("Copying Zentaruko…", 0.2f);
    const auto& streams = options_.payload.streams;
    const auto decoded = decode_streams(streams);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (!decoded[i]) return undo(decoded[i].error());
        if (auto placed = place_unpacked(*decoded[i], folder / std::string(streams[i].name)); !placed)
            return undo(placed.error());
    }
    const fs::path notices = folder / std::string(NOTICES_FILE);
    if (auto written = replace_file_atomically(notices, notices_text()); !written)
        return undo(fmt::format("{}: {}", notices.string(), written.error().text));

    sink("Registering…", 0.8f);
    if (auto recorded = write_installation_record({std::string(SETUP_VERSION), std::string(SETUP_BUILD_ID), folder});
        !recorded)
        return undo(recorded.error().text);

    if (auto linked = link_user_commands(folder); !linked)
        append_log_line(fmt::format("setup: the commands were not linked into ~/.local/bin: {}", linked.error()));
    create_shortcuts(program, choices.desktop_shortcut);
    if (auto settings = write_settings(choices, program); !settings) return settings;
    if (auto entry = register_file_manager_entry(choices.context_menu, program); !entry)
        return std::unexpected(entry.error().text);

    if (choices.mcp) {
        sink("Connecting AI apps…", 0.9f);
        run_ai_apps(program, before && !moved ? "refresh" : "connect", options_.ai_apps_limit);
    }
    if (choices.skills) {
        sink("Connecting AI apps…", 0.9f);
        run_ai_apps(program, "skills", options_.ai_apps_limit);
    }
    sink("Done", 1.0f);
    return {};
}

std::expected<void, std::string> SystemBackend::uninstall_steps(std::string_view folder_text) const {
    auto lock = take_instance_lock(SETUP_LOCK);
    if (lock.busy()) return std::unexpected(std::string(SETUP_BUSY_MESSAGE));
    if (!lock.acquired()) return std::unexpected(fmt::format("cannot take the setup lock: {}", lock.error().text));
    fs::path folder(folder_text);
    if (auto installation = find_installation()) folder = installation->folder;
    if (!folder.is_absolute()) return std::unexpected(fmt::format("{}: the install folder must be an absolute path", folder.string()));
    const auto limit = options_.ai_apps_limit;
    remove_installation(folder, [limit](const fs::path& program) {
        std::error_code ec;
        if (fs::exists(program, ec)) run_ai_apps(program, "remove", limit);
    }, options_.close);
    return {};
}

std::expected<void, std::string> SystemBackend::start_installed_app(std::string_view folder_text,
                                                                       bool open_settings) const {
    const fs::path folder(folder_text);
    const fs::path program = installed_program(folder);
    if (auto started = spawn_detached({program, {}, folder, true}); !started)
        return std::unexpected(fmt::format("{}: {}", program.string(), started.error().text));
    if (open_settings) {
        if (auto started = spawn_detached({program, {"settings"}, folder, true}); !started)
            return std::unexpected(fmt::format("{}: {}", program.string(), started.error().text));
    }
    return {};
}

}  // namespace zk
