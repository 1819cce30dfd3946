#pragma once
// The settings window's Updates section on the updater of this program:
// the release server's check, the cached manifest, and the install steps.
#include "desktop/updater/updater.hpp"
#include "ui/settings_window/updates_model.hpp"

namespace zk {

// Download and checks, then the silent install from the installed program
// (the setup program restarts this one), else the installer opened for the
// user to follow.
struct InstallWorld {
    std::function<std::expected<DownloadedUpdate, DownloadError>(const std::map<std::string, Asset>&)> download =
        [](const std::map<std::string, Asset>& files) { return download_update(files); };
    std::function<bool()> installed = running_from_installation;
    std::function<void(std::string_view)> mark = mark_update_installing;
    std::function<IoResult<void>(const DownloadedUpdate&)> run_silent = run_installer;
    std::function<IoResult<void>(const DownloadedUpdate&)> open = open_installer;
};
InstallResult install_release(const Release& release, const InstallWorld& world = {});

// The section's services on a release origin (tests pass a server and key
// of their own) and the install steps' world; releases use the defaults.
UpdateServices desktop_update_services(UpdateOrigin origin = release_origin(), InstallWorld world = {});

}  // namespace zk
