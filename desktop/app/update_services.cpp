#include "desktop/app/update_services.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "ui/kit/desktop_actions.hpp"

namespace zk {

InstallResult install_release(const Release& release, const InstallWorld& world) {
    auto downloaded = world.download(release.files);
    if (!downloaded) {
        append_log_line(download_failure_line(release.version, downloaded.error()));
        if (downloaded.error().kind == DownloadFailure::BadFile) return InstallOutcome::Rejected;
        return {InstallOutcome::DownloadFailed, downloaded.error().cause};
    }
    if (world.installed()) {
        world.mark(release.version);
        if (world.run_silent(*downloaded)) return InstallOutcome::Restarting;
    }
    if (auto opened = world.open(*downloaded); !opened) {
        append_log_line(fmt::format("update: cannot start {}: {}", downloaded->path.string(), opened.error().message()));
        return {InstallOutcome::DownloadFailed, fmt::format("cannot start the installer: {}", opened.error().message())};
    }
    return InstallOutcome::InstallerOpen;
}

UpdateServices desktop_update_services(UpdateOrigin origin, InstallWorld world) {
    UpdateServices s;
    s.check = [origin] { return check_for_update(origin, std::chrono::system_clock::now()); };
    s.cached = [key = origin.key] { return cached_update(key); };
    s.check_due = [] { return update_check_due(); };
    if (origin.ca_file)
        world.download = [ca = origin.ca_file](const std::map<std::string, Asset>& files) {
            return download_update(files, ca);
        };
    s.install = [world = std::move(world)](const Release& release) { return install_release(release, world); };
    s.open_page = [](std::string_view page) { open_in_explorer(page); };
    s.start_worker = [](std::function<void()> body) {
        try {
            std::thread(std::move(body)).detach();
        } catch (const std::system_error&) {
            // Without the thread the channel closes unsent: the section fails.
        }
    };
    return s;
}

}  // namespace zk
