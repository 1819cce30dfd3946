#pragma once
// The Updates section's state apart from drawing: checking for a newer
// version and installing it, each on a worker thread that sends one message
// over a channel the window polls once per frame. The update functions come
// in as services, so that tests stand in for the server and the installer.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings/settings.hpp"
#include "core/update/update.hpp"
#include "platform/channel.hpp"
#include "ui/texts/texts.hpp"
#include "ui/kit/widget_metrics.hpp"

namespace zk {

using CheckResult = std::expected<std::optional<Release>, CheckFailed>;
enum class InstallOutcome : std::uint8_t { Rejected, DownloadFailed, InstallerOpen, Restarting };
// The install worker's message; a failed download or start says why, in the
// words of the log.
struct InstallResult {
    InstallResult(InstallOutcome outcome, std::string error = {}) : outcome(outcome), error(std::move(error)) {}
    InstallOutcome outcome;
    std::string error;
    bool operator==(const InstallResult&) const = default;
};
// What a worker that ended without its message leaves as the reason.
inline constexpr std::string_view INSTALL_WORKER_VANISHED = "the download stopped without a result";

struct UpdateServices {
    std::function<CheckResult()> check;
    std::function<std::optional<Release>()> cached;
    std::function<bool()> check_due;
    // Downloads, verifies and starts the release's setup program.
    std::function<InstallResult(const Release&)> install;
    std::function<void(std::string_view)> open_page;
    // Runs a worker; the window's form starts a detached thread.
    std::function<void(std::function<void()>)> start_worker;
};

enum class UpdateKind : std::uint8_t {
    Idle,
    Checking,
    UpToDate,
    CheckFailed,
    Available,
    Downloading,
    Rejected,
    DownloadFailed,
    InstallerOpen,
    Restarting,
};

struct UpdateState {
    UpdateKind kind = UpdateKind::Idle;
    std::optional<Release> release;  // Available, Downloading, Rejected, DownloadFailed
    std::string error;               // DownloadFailed
    std::shared_ptr<Channel<CheckResult>> check;        // Checking
    std::shared_ptr<Channel<InstallResult>> install;  // Downloading
};

// Runs the body through the services' worker starter, or at once without one.
void run_update_worker(const UpdateServices& services, std::function<void()> body);

UpdateState start_update_check(const UpdateServices& services);
UpdateState start_update_install(const UpdateServices& services, const Release& release);
// The state the window opens with: a newer cached manifest, a check when
// one is due and checks are on, else nothing; the "update-failed" snapshot
// state starts failed.
UpdateState initial_update_state(const UpdateServices& services, const Settings& settings, bool snapshot_failed);
// Takes the worker's message, when it has come; a worker that ended
// without one leaves the section failed, not waiting for ever. True while a
// worker runs (the window then looks again within 200 ms).
bool poll_update_state(UpdateState& state);

struct UpdateNotice {
    NoticeTone tone;
    TextKey text;
    bool try_again = false;
};
// The notice under "Check now"; none for Idle.
std::optional<UpdateNotice> update_notice(UpdateKind kind);
// The notice's text in the language, with the release's version in place.
// A failed download reads as a failed check: the server's own words stay in
// the log, out of the translated sentence.
std::string update_notice_text(Language language, const UpdateState& state, const UpdateNotice& notice);
// The release whose install the section offers (Available, Rejected,
// DownloadFailed), if any.
const Release* offered_release(const UpdateState& state);
// Whether the release has an installer this program can fetch and check.
bool release_installs(const Release& release);

}  // namespace zk
