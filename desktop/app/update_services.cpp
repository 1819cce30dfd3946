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
        append_log_line(fmt::format("update: download of {} failed: {}", release.version,
                                    download_error_name(downloaded.error())));
        if (downloaded.error() == DownloadError::BadFile) return InstallOutcome::Rejected;
        return {InstallOutcome::DownloadFailed, std::string(download_error_text(downloaded.error()))};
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

UpdateServices desktop_update_services() {
    UpdateServices s;
    s.check = [] { return check_for_update(release_origin(), std::chrono::system_clock::now()); };
    s.cached = [] { return cached_update(release_origin().key); };
    s.check_due = [] { return update_check_due(); };
    s.install = [](const Release& release) { return install_release(release); };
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
