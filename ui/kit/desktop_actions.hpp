#pragma once
// Two things the windows' widgets do outside the window: open a folder, file
// or web address with the desktop's own handler, and apply the "start at
// login" switch.
#include <optional>
#include <string>
#include <string_view>

namespace zk {

// Starts the desktop's opener with the text as its single argument, without
// waiting; a failure to start is ignored.
void open_in_explorer(std::string_view target);

// The state of the settings window's switch for starting at login.
struct LaunchAtLoginState {
    bool value = false;                 // the switch
    std::optional<std::string> error;   // shown on the page
    std::optional<bool> applied;        // the value last applied
};

// Writes or removes the autostart entry for the switch's value; on failure
// keeps the error and sets the switch to what the desktop now has.
void apply_launch_at_login(LaunchAtLoginState& state);

}  // namespace zk
