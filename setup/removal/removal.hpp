#pragma once
// What an installation is made of, how its running programs are ended, and
// its removal: one implementation for the setup program's uninstall and the
// desktop program's `uninstall` command.
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/shell/shell.hpp"

namespace zk {

// The files the setup program puts into the install folder: the two
// programs and the modules they load from beside themselves.
inline constexpr std::array<std::string_view, 5> CARRIED_FILES = {
    "zentaruko", "zentaruko-cli", "zentaruko-cli-work.so", "zentaruko-office-worker.so", "zentaruko-exr.so"};
inline constexpr std::string_view NOTICES_FILE = "THIRD-PARTY-NOTICES.txt";
// The command links in ~/.local/bin and the programs they name.
inline constexpr std::array<std::string_view, 2> LINKED_PROGRAMS = {"zentaruko", "zentaruko-cli"};

// Installs, updates and removals take this lock, so that two of them never
// interleave their renames; a busy lock fails them with the message.
inline constexpr std::string_view SETUP_LOCK = "setup";
inline constexpr std::string_view SETUP_BUSY_MESSAGE = "another Zentaruko setup is already running";

// The fixed list of files an installation may hold: every carried file
// with its ".part" and ".old" companions, and the notices. Nothing else in
// the folder is ours.
std::vector<std::filesystem::path> installed_files(const std::filesystem::path& folder);

// The running processes (not this one) of our own programs, and of their
// ".old" copies, in exactly `folder`; with `keep_cli` the command-line
// program's are left out.
std::vector<ProcessEntry> own_program_processes(const std::filesystem::path& folder, bool keep_cli = false);

struct CloseTiming {
    std::chrono::milliseconds quit_wait{4000};  // for the resident process to hear the quit signal
    std::chrono::milliseconds term_wait{4000};  // from SIGTERM to SIGKILL
    std::chrono::milliseconds poll{150};
    std::chrono::milliseconds settle{300};
};

// Ends our programs running from `folder`: the quit signal, when a resident
// process hears it, and a wait for them to end; then SIGTERM to the rest and
// SIGKILL to what is left after `term_wait`. Never fails.
void close_running_app(const std::filesystem::path& folder, bool keep_cli, const CloseTiming& timing = {});

// The desktop's copy of the menu entry (mode 0755, so that it may be started).
std::optional<std::filesystem::path> desktop_shortcut_path();

// Takes the installation out of the desktop: autostart, the file-manager
// entry, the menu entry, the desktop copy, the logo icon and our links in
// ~/.local/bin. Failures are ignored: each step runs.
void remove_desktop_integration(const std::filesystem::path& folder);

// Unlinks the fixed list of files, then removes the folder when nothing else
// is left in it (never recursively): a file the user put there stays.
void delete_installed_files(const std::filesystem::path& folder);

// The whole removal: ends the programs (command-line ones included), runs
// `remove_from_ai_apps` with the installed desktop program, takes the
// installation out of the desktop, removes the installation record and the
// files. Settings, state and log stay.
void remove_installation(const std::filesystem::path& folder,
                         const std::function<void(const std::filesystem::path& program)>& remove_from_ai_apps,
                         const CloseTiming& timing = {});

}  // namespace zk
