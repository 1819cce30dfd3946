#pragma once
// The entry of `ZentarukoSetup`: its switches, the relaunch as the desktop
// user when started as root through sudo or pkexec, and the silent install.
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

int setup_main(int argc, char** argv, Payload payload);

}  // namespace zk
