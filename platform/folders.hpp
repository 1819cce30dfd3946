#pragma once
// Per-user folders: the state folder (locks, hand-off files, caches, the log)
// and the config folder (settings.toml), after the XDG base-directory rules.
#include <filesystem>
#include <optional>

#include "platform/io.hpp"

namespace zk {

// The running program's path as it was started (through a link, say), when
// that still names this program; else its canonical path; none if unknown.
std::optional<std::filesystem::path> running_program_path();

// One environment variable as a path; unset or empty yields none.
std::optional<std::filesystem::path> env_path(const char* name);

// HOME set to this user's home from the password database where it is
// unset, empty or relative, so that every folder of this process and of
// the programs it starts lies in one home; false when there is none.
bool settle_home_variable();

// $XDG_STATE_HOME/zentaruko (default ~/.local/state/zentaruko), or none when
// neither the variable nor HOME gives an absolute folder.
std::optional<std::filesystem::path> state_folder_or_none();
// Like state_folder_or_none, falling back to a per-user temporary folder
// ($TMPDIR or /tmp joined with "zentaruko-UID").
std::filesystem::path state_folder();
// $XDG_CONFIG_HOME/zentaruko (default ~/.config/zentaruko), or none.
std::optional<std::filesystem::path> config_folder();
// The config folder joined with "settings.toml", or none.
std::optional<std::filesystem::path> settings_path();

// Creates the state folder with its parents and returns it. The temporary
// fallback is made mode 0700 and refused when another user owns it, so no
// one else can plant or read our lock and hand-off files there.
IoResult<std::filesystem::path> prepare_state_folder();

}  // namespace zk
