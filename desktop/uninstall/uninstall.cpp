#include "desktop/uninstall/uninstall.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "desktop/ai_apps/ai_apps.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/locks.hpp"
#include "platform/log.hpp"
#include "setup/removal/removal.hpp"

namespace zk {

int run_uninstall() {
    auto installation = find_installation();
    if (!installation) {
        std::fputs("zentaruko: no installation found\n", stderr);
        return 1;
    }
    auto lock = take_instance_lock(SETUP_LOCK);
    if (!lock.acquired()) {
        std::fputs(fmt::format("zentaruko: {}\n", lock.busy() ? std::string(SETUP_BUSY_MESSAGE) : lock.error().text).c_str(),
                   stderr);
        return 1;
    }
    remove_installation(installation->folder, [](const std::filesystem::path&) {
        if (auto removed = ai_apps_command("remove"); !removed)
            append_log_line(fmt::format("uninstall: ai apps: {}", removed.error()));
    });
    return 0;
}

}  // namespace zk
