#pragma once
// The setup program's whole view of the system: the state scan, the install
// and uninstall steps and the start of the installed program. It holds only
// its configuration (the payload, time limits), so one instance serves every
// thread at once.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "setup/payload/payload.hpp"
#include "setup/removal/removal.hpp"

namespace zk {

inline constexpr std::string_view SETUP_VERSION = "1.0.1";
inline constexpr std::string_view SETUP_BUILD_ID = "145fc3b99cd2c7df";

enum class FfmpegState : std::uint8_t { NotInstalled, UpToDate, UpdateAvailable, FoundOnThisPc };

struct SetupStatus {
    std::string installed_version;  // "v1.0.1", "v1.0.0 → v1.0.1", or empty
    std::uint8_t version_kind = 0;  // 0 nothing installed, 1 this build, 2 another build
    std::string ffmpeg_found_at;
    FfmpegState ffmpeg = FfmpegState::NotInstalled;
    bool installed = false;
};

struct CurrentState {
    bool autostart = false;
    bool context_menu = false;
    bool desktop_shortcut = false;
    bool mcp = false;
    bool skills = false;
    std::uint8_t language = 0;
};

struct InstallChoices {
    std::string folder;
    bool autostart = true;
    bool context_menu = true;
    bool desktop_shortcut = false;
    bool ffmpeg = false;
    bool mcp = true;
    bool skills = true;
    std::uint8_t language = 0;
};

// The step text and the fraction of the work done.
using ProgressSink = std::function<void(std::string_view step, float fraction)>;
inline void silent_sink(std::string_view, float) {}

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

class InstallerBackend {
public:
    explicit InstallerBackend(BackendOptions options) : options_(std::move(options)) {}

    std::string_view setup_version() const { return SETUP_VERSION; }
    std::string agreement_text() const;
    std::string default_install_dir() const;
    SetupStatus ffmpeg_state(std::string_view folder) const;
    std::expected<void, std::string> install_steps(const InstallChoices& choices, const ProgressSink& sink) const;
    std::expected<void, std::string> uninstall_steps(std::string_view folder) const;
    std::optional<CurrentState> scan_current_state() const;
    std::expected<void, std::string> start_installed_app(std::string_view folder, bool open_settings) const;

    const BackendOptions& options() const { return options_; }

private:
    BackendOptions options_;
};

// Starts PROGRAM ai-apps COMMAND in the program's folder and waits for it
// at most `limit`; a non-zero exit, a failed start and a child stopped at
// the limit are logged, never returned.
void run_ai_apps(const std::filesystem::path& program, std::string_view command,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

// The links ~/.local/bin/zentaruko and zentaruko-cli to the programs in FOLDER.
std::expected<void, std::string> link_user_commands(const std::filesystem::path& folder);

// The menu entry, with its icon, and with `desktop` the desktop's copy;
// failures are logged.
void create_shortcuts(const std::filesystem::path& program, bool desktop);

}  // namespace zk
