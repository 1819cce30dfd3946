#pragma once
// The setup program's whole view of the system, as the wizard and the silent
// install see it: the records it passes and its eight operations. The one
// real implementation is setup/backend's; it holds no state of its own, so
// one instance serves every thread at once.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// The two values of a settings file that loads, which the setup changes.
struct SavedSettings {
    bool launch_at_login = true;
    std::uint8_t language = 0;  // as in CurrentState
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

class InstallerBackend {
public:
    virtual ~InstallerBackend() = default;

    std::string_view setup_version() const { return SETUP_VERSION; }
    virtual std::string agreement_text() const = 0;
    virtual std::string default_install_dir() const = 0;
    virtual SetupStatus ffmpeg_state(std::string_view folder) const = 0;
    virtual std::expected<void, std::string> install_steps(const InstallChoices& choices,
                                                           const ProgressSink& sink) const = 0;
    virtual std::expected<void, std::string> uninstall_steps(std::string_view folder) const = 0;
    virtual std::optional<CurrentState> scan_current_state() const = 0;
    virtual std::expected<void, std::string> start_installed_app(std::string_view folder,
                                                                 bool open_settings) const = 0;
    // Whether this setup brings an FFmpeg of its own to install; without
    // one, the wizard offers none.
    virtual bool carries_ffmpeg() const = 0;
    // The settings file's values when it loads, installed or not: without an
    // installation they are the wizard's defaults, so that a reinstall keeps
    // what the user had chosen.
    virtual std::optional<SavedSettings> saved_settings() const { return std::nullopt; }
};

}  // namespace zk
