#include "ui/settings_window/updates_model.hpp"

#include <chrono>

namespace zk {

void run_update_worker(const UpdateServices& services, std::function<void()> body) {
    if (services.start_worker) services.start_worker(std::move(body));
    else body();
}

UpdateState start_update_check(const UpdateServices& services) {
    auto channel = std::make_shared<Channel<CheckResult>>(1);
    run_update_worker(services, [channel, check = services.check] {
        if (check) channel->send(check());
        channel->sender_done();
    });
    return {UpdateKind::Checking, std::nullopt, {}, channel, nullptr};
}

UpdateState start_update_install(const UpdateServices& services, const Release& release) {
    auto channel = std::make_shared<Channel<InstallResult>>(1);
    run_update_worker(services, [channel, install = services.install, release] {
        if (install) channel->send(install(release));
        channel->sender_done();
    });
    return {UpdateKind::Downloading, release, {}, nullptr, channel};
}

UpdateState initial_update_state(const UpdateServices& services, const Settings& settings, bool snapshot_failed) {
    if (snapshot_failed) return {UpdateKind::CheckFailed};
    if (services.cached)
        if (auto release = services.cached()) return {UpdateKind::Available, std::move(*release)};
    if (settings.check_updates && services.check_due && services.check_due()) return start_update_check(services);
    return {};
}

bool poll_update_state(UpdateState& state) {
    using namespace std::chrono_literals;
    if (state.kind == UpdateKind::Checking && state.check) {
        std::optional<CheckResult> message;
        switch (state.check->receive(message, 0ms)) {
            case Channel<CheckResult>::Wait::Value:
                if (!*message) state = {UpdateKind::CheckFailed};
                else if (**message) state = {UpdateKind::Available, std::move(***message)};
                else state = {UpdateKind::UpToDate};
                return false;
            case Channel<CheckResult>::Wait::Closed: state = {UpdateKind::CheckFailed}; return false;
            case Channel<CheckResult>::Wait::Timeout: return true;
        }
    }
    if (state.kind == UpdateKind::Downloading && state.install) {
        std::optional<InstallResult> message;
        const auto got = state.install->receive(message, 0ms);
        if (got == Channel<InstallResult>::Wait::Timeout) return true;
        std::optional<Release> release = std::move(state.release);
        InstallResult result = got == Channel<InstallResult>::Wait::Value
                                   ? std::move(*message)
                                   : InstallResult{InstallOutcome::DownloadFailed, std::string(INSTALL_WORKER_VANISHED)};
        switch (result.outcome) {
            case InstallOutcome::Rejected: state = {UpdateKind::Rejected, std::move(release)}; break;
            case InstallOutcome::DownloadFailed:
                state = {UpdateKind::DownloadFailed, std::move(release), std::move(result.error)};
                break;
            case InstallOutcome::InstallerOpen: state = {UpdateKind::InstallerOpen}; break;
            case InstallOutcome::Restarting: state = {UpdateKind::Restarting}; break;
        }
        return false;
    }
    return false;
}

std::optional<UpdateNotice> update_notice(UpdateKind kind) {
    switch (kind) {
        case UpdateKind::Idle: return std::nullopt;
        case UpdateKind::Checking: return UpdateNotice{NoticeTone::Neutral, 368};
        case UpdateKind::UpToDate: return UpdateNotice{NoticeTone::Good, 369};
        case UpdateKind::CheckFailed: return UpdateNotice{NoticeTone::Bad, 370, true};
        case UpdateKind::Available: return UpdateNotice{NoticeTone::Neutral, 371};
        case UpdateKind::Downloading: return UpdateNotice{NoticeTone::Neutral, 373};
        case UpdateKind::Rejected: return UpdateNotice{NoticeTone::Bad, 374};
        case UpdateKind::DownloadFailed: return UpdateNotice{NoticeTone::Bad, 370};
        case UpdateKind::InstallerOpen: return UpdateNotice{NoticeTone::Good, 375};
        case UpdateKind::Restarting: return UpdateNotice{NoticeTone::Good, 364};
    }
    return std::nullopt;
}

std::string update_notice_text(Language language, const UpdateState& state, const UpdateNotice& notice) {
    if (state.kind == UpdateKind::Available && state.release)
        return ui_text_filled(language, notice.text, "{v}", state.release->version);
    return std::string(ui_text(language, notice.text));
}

const Release* offered_release(const UpdateState& state) {
    const bool offers = state.kind == UpdateKind::Available || state.kind == UpdateKind::Rejected ||
                        state.kind == UpdateKind::DownloadFailed;
    return offers && state.release ? &*state.release : nullptr;
}

bool release_installs(const Release& release) { return select_platform_asset(release.files).has_value(); }

}  // namespace zk
