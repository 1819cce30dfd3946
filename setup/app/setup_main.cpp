#include "setup/app/setup_main.hpp"

#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/crash.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/folders.hpp"
#include "platform/io.hpp"
#include "platform/log.hpp"
#include "platform/process/process.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text.hpp"
#include "setup/backend/backend.hpp"
#include "setup/wizard/installer_app.hpp"
#include "setup/wizard/wizard_window.hpp"

namespace fs = std::filesystem;

namespace zk {
namespace {

constexpr std::string_view kAsUser = "--as-user";

void say(std::string_view text) { std::fputs(fmt::format("ZentarukoSetup: {}\n", text).c_str(), stderr); }

// The shipped file's launcher runs this program from memory and names the
// file here; programs started later must not inherit the name.
constexpr const char* kSetupFileVariable = "ZENTARUKO_SETUP_FILE";

std::optional<fs::path> setup_file() {
    static const std::optional<fs::path> file = [] {
        const char* named = std::getenv(kSetupFileVariable);
        std::optional<fs::path> path = named && *named == '/' ? std::optional(fs::path(named)) : running_program_path();
        // Run from memory, the process would be called after the memory file.
        if (named) ::prctl(PR_SET_NAME, "ZentarukoSetup");
        ::unsetenv(kSetupFileVariable);
        return path;
    }();
    return file;
}

// Started as root on behalf of a desktop user: the same setup again as that
// user, with that user's home, so that the installation is theirs. Its exit
// code is ours.
std::optional<int> relaunch_as_desktop_user(const std::vector<std::string>& args) {
    auto uid = desktop_user_for_root();
    if (!uid) return std::nullopt;
    const passwd* pw = getpwuid(*uid);
    auto self = setup_file();
    auto setpriv = find_in_path("setpriv", "/usr/bin:/bin:/usr/sbin:/sbin");
    if (!pw || !self || !setpriv) return std::nullopt;
    ProcessSpec launch;
    launch.program = *setpriv;
    launch.args = {fmt::format("--reuid={}", pw->pw_uid), fmt::format("--regid={}", pw->pw_gid), "--init-groups", "--",
                 self->string(), std::string(kAsUser)};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    // Root's own folders must not be taken over: empty counts as unset.
    const fs::path runtime = fmt::format("/run/user/{}", pw->pw_uid);
    std::error_code ec;
    launch.env_add = {{"HOME", pw->pw_dir},        {"USER", pw->pw_name},      {"LOGNAME", pw->pw_name},
                    {"XDG_CONFIG_HOME", ""},     {"XDG_DATA_HOME", ""},      {"XDG_STATE_HOME", ""},
                    {"XDG_CACHE_HOME", ""},      {"XDG_DESKTOP_DIR", ""},
                    {"XDG_RUNTIME_DIR", fs::is_directory(runtime, ec) ? runtime.string() : ""}};
    launch.in = launch.out = launch.err = StdioMode::Inherit;
    launch.working_dir = "/";
    auto child = start_process(launch);
    if (!child) return std::nullopt;
    auto status = child->wait();
    if (!status) return 1;
    return status->signal ? 1 : status->code;
}

bool on_path(const fs::path& folder) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    for (auto entry : split_at(path, ':'))
        if (same_path_text(entry, folder.string())) return true;
    return false;
}

// The login profile that names the user's command folder: bash reads the
// first of its three, other shells ~/.profile.
std::optional<fs::path> login_profile_naming(const fs::path& bin) {
    auto home = home_folder();
    if (!home) return std::nullopt;
    const std::string tail = "/" + bin.lexically_relative(*home).string();
    for (const char* name : {".bash_profile", ".bash_login", ".profile", ".zprofile"}) {
        const fs::path profile = *home / name;
        if (auto text = read_file_bytes(profile); text && text->find(tail) != std::string::npos) return profile;
    }
    return std::nullopt;
}

// The wizard's defaults, as a user who clicks Next on every page gets them,
// with the tasks the switches name.
InstallChoices silent_choices(std::shared_ptr<const InstallerBackend> backend, const SetupSwitches& switches) {
    InstallerApp app = new_installer_app(std::move(backend), Palette{});
    apply_task_overrides(app, switches.mcp, switches.skills);
    return app.choices;
}

}  // namespace

std::optional<std::string> command_note(const fs::path& folder) {
    if (auto problems = commands_not_linked(folder); !problems.empty())
        return fmt::format("{}; the programs are in {}", fmt::join(problems, "; "), folder.string());
    auto bin = user_bin_folder();
    if (!bin || on_path(*bin)) return std::nullopt;
    // No shell start-up file is edited: say whether one puts the folder on
    // PATH at the next login.
    if (auto profile = login_profile_naming(*bin))
        return fmt::format("{} is not on PATH in this session yet; {} adds it at the next login", bin->string(),
                           profile->string());
    return fmt::format("{} is not on PATH, and no login profile (~/.profile) adds it: add it to PATH to run "
                       "zentaruko and zentaruko-cli by name",
                       bin->string());
}

SetupSwitches parse_setup_switches(const std::vector<std::string>& args) {
    SetupSwitches s;
    for (const auto& arg : args) {
        if (arg == kAsUser) s.as_user = true;
        const std::string upper = ascii_upper(arg);
        if (upper == "/SILENT" || upper == "/VERYSILENT") s.silent = true;
        else if (upper == "/RESTARTAPPLICATIONS") s.restart = true;
        else if (upper.size() >= 12 && upper.starts_with("/MERGETASKS=")) {
            std::string_view list = std::string_view(upper).substr(12);
            while (!list.empty() && list.front() == '"') list.remove_prefix(1);
            while (!list.empty() && list.back() == '"') list.remove_suffix(1);
            for (auto item : split_at(list, ',')) {
                item = trim_ascii_space(item);
                const bool on = !item.starts_with('!');
                if (!on) item.remove_prefix(1);
                if (item == "MCP") s.mcp = on;
                else if (item == "SKILLS") s.skills = on;
            }
        }
    }
    return s;
}

int setup_main(int argc, char** argv, Payload payload) {
    (void)setup_file();
    install_crash_hook();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto switches = parse_setup_switches(args);
    if (!switches.as_user) {
        if (auto code = relaunch_as_desktop_user(args)) return *code;
    }
    // Every step (the programs, the AI apps, the skills, the log) must find
    // the same home, the child programs too.
    if (!settle_home_variable()) {
        say("no home folder: HOME is not set and the password database names none");
        return 1;
    }
    BackendOptions options;
    options.payload = std::move(payload);
    auto backend = std::make_shared<const SystemBackend>(std::move(options));
    if (!switches.silent) {
        auto ran = run_installer_window(backend, switches.mcp, switches.skills);
        if (!ran) {
            append_log_line(fmt::format("setup: {}", ran.error().text));
            say(ran.error().text);
            return 1;
        }
        return 0;
    }
    const auto choices = silent_choices(backend, switches);
    const bool installed_before = backend->ffmpeg_state(choices.folder).installed;
    auto done = backend->install_steps(choices, silent_sink);
    if (switches.restart || installed_before) (void)backend->start_installed_app(choices.folder, false);
    if (!done) {
        append_log_line(fmt::format("setup: {}", done.error()));
        say(done.error());
        return 1;
    }
    append_log_line(fmt::format("setup: installed v{} into {}", SETUP_VERSION, choices.folder));
    if (backend->ffmpeg_state(choices.folder).ffmpeg == FfmpegState::NotInstalled)
        say("FFmpeg is not on this computer; sound and video work needs it: `sudo apt-get install ffmpeg`");
    if (auto note = command_note(choices.folder)) say(*note);
    return 0;
}

}  // namespace zk
