/*
 * Turns the command line into one parsed command and runs the matching mode, whose result becomes
 * the process exit code. Success gives 0, a runtime failure 1 and a usage error 2. Instance locks
 * keep the settings window and the plain overlay to one process each, and a second start exits
 * quietly with 0. Editor mode differs in ending the process itself instead of returning.
 */
#include "desktop/app/desktop_main.hpp"

#include <cstdio>
#include <cstdlib>
#include <span>

#include <fmt/format.h>

#include "desktop/ai_apps/ai_apps.hpp"
#include "desktop/app/update_services.hpp"
#include "desktop/command/command.hpp"
#include "desktop/resident/resident.hpp"
#include "desktop/selection/selection.hpp"
#include "desktop/uninstall/uninstall.hpp"
#include "platform/crash.hpp"
#include "platform/folders.hpp"
#include "platform/io.hpp"
#include "platform/locks.hpp"
#include "platform/log.hpp"
#include "platform/sensor/sensor.hpp"
#include "ui/editor/makers/makers.hpp"
#include "ui/editor/window/make_editor.hpp"
#include "ui/overlay/overlay.hpp"
#include "ui/settings_window/settings_window.hpp"

namespace fs = std::filesystem;

namespace zk {
namespace {

// Writes exactly the given bytes, so callers add their own newline.
void say(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

template <class... Args>
int fail_with(int code, fmt::format_string<Args...> format, Args&&... args) {
    say(stderr, fmt::format(format, std::forward<Args>(args)...));
    return code;
}

// Merges several lambdas into one callable, so that std::visit picks the handler by the
// alternative's type.
template <class... Ts>
struct Visit : Ts... {
    using Ts::operator()...;
};


// The lock is a local that outlives the window call in the return statement, so it is held for as
// long as the window runs.
int run_settings_mode() {
    sync_autostart();
    // A settings window already open is brought to the front instead.
    {
        // The probe sits in its own block so that it is gone before the lock is taken again below.
        // When another process holds the lock, a file named settings.raise is written as the
        // signal; a failed write is ignored and the exit code is still 0.
        auto probe = take_instance_lock("settings");
        if (probe.busy()) {
            if (auto folder = state_folder_or_none()) (void)write_file(*folder / "settings.raise", "");
            return 0;
        }
    }
    auto lock = take_instance_lock("settings");
    // Another process can take the lock between the probe and this point; this one then leaves
    // without writing the raise file.
    if (lock.busy()) return 0;
    if (!lock.acquired()) return fail_with(1, "zentaruko: cannot take instance lock: {}\n", lock.error().message());
    return window_exit_code(run_settings_window(desktop_update_services()));
}

// Takes the request by value because it replaces the files and may fill in the position. When
// gathering yields no files, the process ends with 0 and shows no overlay.
int run_selection_overlay(OverlayRequest request) {
    auto files = gather_selection(request.files);
    if (!files) return 0;
    request.files = std::move(*files);
    // A position given in the request wins; otherwise the current pointer is used, and if that
    // cannot be read the position stays unset.
    if (!request.at) {
        const InputSnapshot pointer = input_snapshot();
        if (pointer.cursor_ok) request.at = std::pair{pointer.x, pointer.y};
    }
    return run_overlay(request);
}

// Only a request with neither files nor standby takes the overlay lock, so overlays opened on
// files can run side by side. Files are tested first, so standby has no effect when there are any.
int run_overlay_mode(const OverlayRequest& request) {
    if (!request.files.empty()) {
        if (request.selection) return run_selection_overlay(request);
        return run_overlay(request);
    }
    if (request.standby) return run_overlay(request);
    return run_overlay_locked(request);
}

// Registration comes before make_editor, which is called with the tool's name and files while the
// busy lock is held.
int run_editor_mode(const EditorCommand& editor) {
    BusyLock busy = take_busy_lock();
    register_built_editors();
    const auto result = make_editor(editor.tool, editor.files);
    // Released by hand because _Exit below runs no destructors for locals.
    release_instance_lock(busy);
    const int code = result ? *result : window_exit_code(std::unexpected(result.error()));
    // Start-up workers may still run: the process ends without static
    // destructors under them.
    std::fflush(nullptr);
    // _Exit need not write out buffered streams either, hence the flush just before it.
    std::_Exit(code);
}

// Failures go to the log as well as to standard error; successes are only printed.
int run_ai_apps_mode(const AiAppsCommand& command) {
    auto done = ai_apps_command(command.action);
    if (done) {
        say(stdout, *done + "\n");
        return 0;
    }
    append_log_line(fmt::format("ai-apps {}: {}", command.action, done.error()));
    return fail_with(1, "zentaruko: {}\n", done.error());
}

std::string joined(std::span<const std::string> args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        out += args[i];
    }
    return out;
}

}  // namespace

// Shared by the window modes: an error is logged and printed before it becomes exit code 1.
int window_exit_code(const WindowResult& result) {
    if (result) return 0;
    log_problem(result.error().text);
    return fail_with(1, "zentaruko: {}\n", result.error().text);
}

int run_overlay_locked(const OverlayRequest& request) {
    auto lock = take_instance_lock("overlay");
    if (lock.busy()) return 0;
    if (!lock.acquired()) return fail_with(1, "zentaruko: cannot take instance lock: {}\n", lock.error().message());
    return run_overlay(request);
}

// The crash hook goes in first so that it covers parsing and everything after it.
int desktop_main(int argc, char** argv) {
    install_crash_hook();
    // Drops the program name. With argc 3 two arguments remain; with argc 0 both ends of the range
    // are argv, which gives an empty list instead of an invalid range.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    append_log_line(fmt::format("start v1.0.1 {}", joined(args)));
    DesktopCommand command = parse_desktop_command(args);
    std::error_code cwd_error;
    const fs::path working_folder = fs::current_path(cwd_error);
    // If the working folder cannot be read, the command keeps its file paths as parsed.
    if (!cwd_error) make_files_absolute(command, working_folder);
    // std::visit needs the same return type from every handler, so each yields an int exit code.
    return std::visit(
        Visit{
            [&](const DaemonCommand&) -> int { run_daemon(args); },
            [](const OverlayCommand& c) { return run_overlay_mode(c.request); },
            [](const SettingsCommand&) { return run_settings_mode(); },
            [](const EditorCommand& c) { return run_editor_mode(c); },
            [](const UninstallCommand&) { return run_uninstall(); },
            [](const AiAppsCommand& c) { return run_ai_apps_mode(c); },
            [](const HelpCommand&) {
                say(stdout, fmt::format("{}\n", desktop_usage_text()));
                return 0;
            },
            [](const VersionCommand&) {
                say(stdout, fmt::format("{}\n", DESKTOP_VERSION_LINE));
                return 0;
            },
            [](const UsageError& e) {
                return fail_with(2, "zentaruko: {}\n\n{}\n", e.message, desktop_usage_text());
            },
        },
        command);
}

}  // namespace zk
