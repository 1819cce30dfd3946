#include "ui/kit/desktop_actions.hpp"

#include <filesystem>
#include <system_error>

#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/shell/shell.hpp"

namespace zk {

void open_in_explorer(std::string_view target) {
    std::string argument(target);
    // A relative name that starts with "-" must not read as an option.
    if (argument.starts_with('-')) argument.insert(0, "./");
    (void)spawn_detached(DetachedStart{"xdg-open", {argument}, std::nullopt, true});
}

void apply_launch_at_login(LaunchAtLoginState& state) {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) program.clear();
    if (auto done = set_autostart(state.value, program); !done) {
        state.error = done.error().message();
        state.value = autostart_enabled();
    } else {
        state.error.reset();
    }
    state.applied = state.value;
}

}  // namespace zk
