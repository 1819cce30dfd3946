#pragma once
// A stand-in for the setup program's backend: what it answers is set by
// the test, and every install, uninstall and start is recorded.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "setup/interface/backend.hpp"

namespace zk::test {

class FakeBackend final : public InstallerBackend {
public:
    std::string folder = "/home/u/.local/lib/zentaruko";
    std::optional<CurrentState> state;
    SetupStatus status;
    // Per folder text, where a folder differs from `status`.
    std::map<std::string, SetupStatus> status_of;
    std::string install_error;
    std::string start_error;
    bool carried_ffmpeg = true;

    mutable std::mutex mutex;
    mutable std::vector<InstallChoices> installs;
    mutable std::vector<std::string> uninstalls;
    mutable std::vector<std::pair<std::string, bool>> starts;

    std::string agreement_text() const override { return "Agreement.\n\nSecond paragraph."; }
    std::string default_install_dir() const override { return folder; }
    SetupStatus ffmpeg_state(std::string_view f) const override {
        auto it = status_of.find(std::string(f));
        return it == status_of.end() ? status : it->second;
    }
    std::expected<void, std::string> install_steps(const InstallChoices& choices,
                                                   const ProgressSink& sink) const override {
        sink("Copying Zentaruko…", 0.2f);
        std::lock_guard guard(mutex);
        installs.push_back(choices);
        if (!install_error.empty()) return std::unexpected(install_error);
        return {};
    }
    std::expected<void, std::string> uninstall_steps(std::string_view f) const override {
        std::lock_guard guard(mutex);
        uninstalls.emplace_back(f);
        return {};
    }
    std::optional<CurrentState> scan_current_state() const override { return state; }
    bool carries_ffmpeg() const override { return carried_ffmpeg; }
    std::expected<void, std::string> start_installed_app(std::string_view f, bool open_settings) const override {
        std::lock_guard guard(mutex);
        starts.emplace_back(std::string(f), open_settings);
        if (!start_error.empty()) return std::unexpected(start_error);
        return {};
    }

    // An installation of this build with some options switched on.
    void make_installed() {
        status.installed = true;
        status.version_kind = 1;
        status.installed_version = "v1.0.1";
        state = CurrentState{false, true, true, false, true, 10};
    }
};

}  // namespace zk::test
