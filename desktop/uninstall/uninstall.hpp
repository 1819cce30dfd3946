#pragma once
// `zentaruko uninstall`: ends the running program, takes it out of the
// desktop (autostart, file-manager entry, menu entries, command links, the
// installation record) and leaves the deletion of the program files to a
// detached shell that runs once we have ended. Settings, state and log stay.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.hpp"

namespace zk {

// The shell script of the delayed delete; it reads the installation folder
// from ZK_DIR alone, so no folder name ever becomes part of a command.
std::string_view delayed_delete_script();

// The program files of an installation whose processes we may end: only
// these, by their full path, never everything in the folder (which may be
// shared, like ~/.local/bin).
std::vector<std::filesystem::path> installed_programs(const std::filesystem::path& folder);

// The running processes (other than this one) of exactly those programs.
std::vector<ProcessEntry> own_program_processes(const std::filesystem::path& folder);

// The menu entry and the desktop shortcut the setup program writes.
std::vector<std::filesystem::path> shortcut_paths();

// The whole command; the exit code.
int run_uninstall();

}  // namespace zk
