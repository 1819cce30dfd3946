#pragma once
// The updater of the resident process: once an hour it lets the manifest
// check run when one is due, then installs a newer release silently (when
// allowed, from the installed program, with nobody working) or announces it
// once with a balloon. The settings window's Updates section uses the
// download, mark and run steps for its own install button.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/settings/settings.hpp"
#include "core/update/update.hpp"
#include "platform/io.hpp"

namespace zk {

inline constexpr std::uint64_t INSTALLER_MAX_BYTES = 314'572'800;
inline constexpr std::uint32_t INSTALLER_TIMEOUT_SECONDS = 1'800;
// The setup program carries both programs inside it: no real one is
// smaller than this, whatever a manifest's digest says.
inline constexpr std::uint64_t INSTALLER_MIN_BYTES = 1'048'576;
// Held for the whole of a download and for the clean-up of old downloads,
// so that two processes never work on the download folders at once.
inline constexpr std::string_view DOWNLOAD_LOCK_NAME = "update-download";
inline constexpr std::string_view INSTALLER_FALLBACK_NAME = "ZentarukoUpdate";
// A silent install waits until keyboard and pointer have rested this long.
inline constexpr std::chrono::seconds INSTALL_AFTER_IDLE{120};
inline constexpr std::chrono::seconds UPDATER_PAUSE{3'600};
inline constexpr std::chrono::seconds UPDATER_BUSY_PAUSE{60};

// BadFile: what came is not the release's installer (its digest or its
// size is wrong); Unreachable: nothing usable came or it could not be kept.
enum class DownloadFailure : std::uint8_t { Unreachable, BadFile };
struct DownloadError {
    DownloadFailure kind = DownloadFailure::Unreachable;
    std::string cause;  // what went wrong, in words, for the log and the notice
    bool operator==(const DownloadError&) const = default;
};
// The kind's name, as the log shows it.
std::string_view download_error_name(DownloadFailure kind);
// The log line of a failed download: "update: download of V failed: KIND: cause".
std::string download_failure_line(std::string_view version, const DownloadError& error);

// A downloaded installer, the digest it was checked against (which it must
// still have when it is started) and the read-only descriptor of the file
// that was hashed, which is what gets started.
struct DownloadedUpdate {
    std::filesystem::path path;
    std::string sha256;
    std::shared_ptr<const UniqueFd> file;
};

// The asset address's last part with only ASCII letters, digits, "-", "."
// and "_" kept; the fallback name when nothing but dots is left.
std::string installer_file_name(std::string_view url);

// Downloads this platform's asset into a fresh folder "update-XXXXXX" of
// mode 0700 in the cache folder (~/.cache/zentaruko) and checks the digest
// of the bytes received and of the file written.
// `ca_file` is an extra trust anchor (tests only; releases pass none).
std::expected<DownloadedUpdate, DownloadError> download_update(
    const std::map<std::string, Asset>& files, const std::optional<std::filesystem::path>& ca_file = std::nullopt);
// Deletes the download folders of earlier downloads (ours only); nothing
// when another download is under way.
void remove_update_download();
// Logs the install and records its version in ".update.installing".
void mark_update_installing(std::string_view version);
// Starts the installer silently, not waited for, from the very file whose
// digest it checks right before the start; a file changed since its check
// is refused.
IoResult<void> run_installer(const DownloadedUpdate& installer);
// The same without arguments, for the user to follow its steps.
IoResult<void> open_installer(const DownloadedUpdate& installer);
// Whether this program is the one of the recorded installation.
bool running_from_installation();
// An overlay, the settings window or a working process holds its lock, or
// the user used keyboard or pointer within the last INSTALL_AFTER_IDLE.
bool install_would_disturb();

// What the updater reads from and does to the world, so that tests stand in
// for the clock, the server and its key, the installation and the balloons.
struct UpdaterWorld {
    std::function<Settings()> settings = settings_or_default;
    std::function<UpdateOrigin()> origin = release_origin;
    std::function<SystemTime()> now = [] { return std::chrono::system_clock::now(); };
    std::function<bool()> installed = running_from_installation;
    std::function<bool()> busy = install_would_disturb;
    // Balloon threads; the resident process lets them run on their own.
    std::function<void(std::function<void()>)> start_thread = [](std::function<void()> body) {
        std::thread(std::move(body)).detach();
    };
    // Started with "settings" when the user clicks an "available" balloon;
    // none: this program.
    std::optional<std::filesystem::path> program;
};

// The thread's only memory across passes.
struct UpdaterMemory {
    std::optional<std::string> attempted;  // the version whose install was tried
};

// Once at the start of the thread: old downloads go, and an install of
// this very version is reported with the "updated" balloon.
void updater_start(const UpdaterWorld& world);
// One pass of the loop; the pause before the next.
std::chrono::seconds updater_pass(const UpdaterWorld& world, UpdaterMemory& memory);
// The "available" balloon, once per version.
void announce_update(const UpdaterWorld& world, LanguageSetting language, std::string_view version);
// The thread body of the resident process.
[[noreturn]] void updater_thread();

}  // namespace zk
