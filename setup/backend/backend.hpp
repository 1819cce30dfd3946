#pragma once
// The installer backend over the real system. It holds only its
// configuration (the payload, time limits), so one instance serves every
// thread at once.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/payload/payload.hpp"
#include "setup/removal/removal.hpp"
#include "setup/interface/backend.hpp"

namespace zk {

struct BackendOptions {
    Payload payload;
    LibraryResolver resolves_library;  // none: the system's linker cache
    std::chrono::milliseconds ai_apps_limit{30000};
    CloseTiming close;
    // Whether the AI apps name our command and whether our skills are
    // installed, for the state scan; none: the AI apps' own files say.
    std::function<bool()> ai_apps_connected;
    std::function<bool()> skills_installed;
};

class SystemBackend final : public InstallerBackend {
public:
    explicit SystemBackend(BackendOptions options) : options_(std::move(options)) {}

    std::string agreement_text() const override;
    std::string default_install_dir() const override;
    SetupStatus ffmpeg_state(std::string_view folder) const override;
    std::expected<void, std::string> install_steps(const InstallChoices& choices,
                                                   const ProgressSink& sink) const override;
    std::expected<void, std::string> uninstall_steps(std::string_view folder) const override;
    std::optional<CurrentState> scan_current_state() const override;
    std::expected<void, std::string> start_installed_app(std::string_view folder, bool open_settings) const override;
    // FFmpeg comes from the distribution's package.
    bool carries_ffmpeg() const override { return false; }
    std::optional<SavedSettings> saved_settings() const override;

    const BackendOptions& options() const { return options_; }

private:
    BackendOptions options_;
};

// Starts PROGRAM ai-apps COMMAND in the program's folder and waits for it
// at most `limit`; a non-zero exit, a failed start and a child stopped at
// the limit are logged, never returned.
void run_ai_apps(const std::filesystem::path& program, std::string_view command,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

// The links ~/.local/bin/zentaruko and zentaruko-cli to the programs in
// FOLDER, each tried; the errors of those that failed, joined.
std::expected<void, std::string> link_user_commands(const std::filesystem::path& folder);

// For each of those links that does not lead to its program in FOLDER,
// what is in the way ("… is not our link: …", "… cannot be written: …").
std::vector<std::string> commands_not_linked(const std::filesystem::path& folder);

// The menu entry, with its icon, and with `desktop` the desktop's copy;
// failures are logged.
void create_shortcuts(const std::filesystem::path& program, bool desktop);

}  // namespace zk
