#pragma once
// The entry of `ZentarukoSetup`: its switches, the relaunch as the desktop
// user when started as root through sudo or pkexec, and the silent install.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "setup/payload/payload.hpp"

namespace zk {

struct SetupSwitches {
    bool silent = false;
    bool restart = false;
    std::optional<bool> mcp;  // "/MERGETASKS=": on, off or not given
    std::optional<bool> skills;
    bool as_user = false;
};

// Switches are compared in ASCII upper case as whole arguments; anything
// else is ignored without a message.
SetupSwitches parse_setup_switches(const std::vector<std::string>& args);

// After an install, what the user must know to run the commands by name:
// what kept them out of ~/.local/bin, or that the folder is not on PATH and
// whether a login profile puts it there. None when they run by name now.
std::optional<std::string> command_note(const std::filesystem::path& folder);

int setup_main(int argc, char** argv, Payload payload);

}  // namespace zk
