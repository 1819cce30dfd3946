// The Updates section's state machine with stand-in update functions:
// every state and transition, a worker that ends without its message, and
// the releases that offer an install.
#include <gtest/gtest.h>

#include "ui/settings_window/updates_model.hpp"

namespace zk {
namespace {

Release release(std::string version, std::string url = "https://example.org/Zentaruko-2.0.0.run",
                std::string sha = std::string(64, 'a')) {
    Release r;
    r.version = std::move(version);
    r.page = "https://example.org/release";
    r.files[std::string(PLATFORM_KEY)] = Asset{std::move(url), std::move(sha), std::nullopt};
    return r;
}

// Workers kept until the test lets them run, as threads would run later.
struct Fake {
    UpdateServices services;
    std::vector<std::function<void()>> pending;
    CheckResult answer = std::optional<Release>();
    InstallOutcome outcome = InstallOutcome::InstallerOpen;
    std::optional<Release> cached;
    bool due = false;
    int checks = 0, installs = 0;
    Fake() {
        services.check = [this] {
            ++checks;
            return answer;
        };
        services.cached = [this] { return cached; };
        services.check_due = [this] { return due; };
        services.install = [this](const Release&) {
            ++installs;
            return outcome;
        };
        services.start_worker = [this](std::function<void()> body) { pending.push_back(std::move(body)); };
    }
    void run_workers() {
        for (auto& body : pending) body();
        pending.clear();
    }
};

TEST(UpdateSection, OpeningState) {
    Fake f;
    Settings settings;
    EXPECT_EQ(initial_update_state(f.services, settings, false).kind, UpdateKind::Idle);
    f.due = true;
    EXPECT_EQ(initial_update_state(f.services, settings, false).kind, UpdateKind::Checking);
    settings.check_updates = false;
    EXPECT_EQ(initial_update_state(f.services, settings, false).kind, UpdateKind::Idle);
    // A cached newer manifest shows at once, without a check.
    f.cached = release("2.0.0");
    const UpdateState cached = initial_update_state(f.services, settings, false);
    EXPECT_EQ(cached.kind, UpdateKind::Available);
    EXPECT_EQ(cached.release->version, "2.0.0");
    EXPECT_EQ(initial_update_state(f.services, settings, true).kind, UpdateKind::CheckFailed);
    f.run_workers();
    EXPECT_EQ(f.checks, 1);  // only the one started while due
}

TEST(UpdateSection, CheckResults) {
    const struct {
        CheckResult answer;
        UpdateKind kind;
    } cases[] = {
        {std::optional<Release>(release("2.0.0")), UpdateKind::Available},
        {std::optional<Release>(), UpdateKind::UpToDate},
        {std::unexpected(CheckFailed{}), UpdateKind::CheckFailed},
    };
    for (const auto& c : cases) {
        Fake f;
        f.answer = c.answer;
        UpdateState state = start_update_check(f.services);
        EXPECT_EQ(state.kind, UpdateKind::Checking);
        EXPECT_TRUE(poll_update_state(state));  // still waiting
        EXPECT_EQ(state.kind, UpdateKind::Checking);
        f.run_workers();
        EXPECT_FALSE(poll_update_state(state));
        EXPECT_EQ(state.kind, c.kind);
    }
}

TEST(UpdateSection, InstallOutcomesKeepTheReleaseWhereUpdateIsOfferedAgain) {
    const struct {
        InstallOutcome outcome;
        UpdateKind kind;
        bool offers_again;
    } cases[] = {
        {InstallOutcome::Rejected, UpdateKind::Rejected, true},
        {InstallOutcome::DownloadFailed, UpdateKind::DownloadFailed, true},
        {InstallOutcome::InstallerOpen, UpdateKind::InstallerOpen, false},
        {InstallOutcome::Restarting, UpdateKind::Restarting, false},
    };
    for (const auto& c : cases) {
        Fake f;
        f.outcome = c.outcome;
        UpdateState state = start_update_install(f.services, release("2.0.0"));
        EXPECT_EQ(state.kind, UpdateKind::Downloading);
        EXPECT_FALSE(offered_release(state));
        EXPECT_TRUE(poll_update_state(state));
        f.run_workers();
        poll_update_state(state);
        EXPECT_EQ(state.kind, c.kind);
        EXPECT_EQ(offered_release(state) != nullptr, c.offers_again);
        if (c.offers_again) {
            state = start_update_install(f.services, *offered_release(state));  // a second download
            f.run_workers();
            poll_update_state(state);
            EXPECT_EQ(f.installs, 2);
        }
    }
}

// A worker that ends without sending leaves the section failed instead of
// checking or downloading for ever.
TEST(UpdateSection, AWorkerWithoutAMessageFails) {
    Fake f;
    f.services.check = nullptr;
    f.services.install = nullptr;
    UpdateState check = start_update_check(f.services);
    UpdateState install = start_update_install(f.services, release("2.0.0"));
    f.run_workers();
    EXPECT_FALSE(poll_update_state(check));
    EXPECT_EQ(check.kind, UpdateKind::CheckFailed);
    EXPECT_FALSE(poll_update_state(install));
    EXPECT_EQ(install.kind, UpdateKind::DownloadFailed);
    EXPECT_EQ(install.error, INSTALL_WORKER_VANISHED);
    EXPECT_TRUE(offered_release(install));
}

// A failed download reads as a failed check, in the window's language only
// (the server's own reason goes to the log), and offers Update again.
TEST(UpdateSection, AFailedDownloadReadsAsAFailedCheckWithUpdateOffered) {
    Fake f;
    f.services.install = [](const Release&) {
        return InstallResult{InstallOutcome::DownloadFailed, "https://example.org/setup: the server answered with status 404"};
    };
    UpdateState state = start_update_install(f.services, release("2.0.0"));
    f.run_workers();
    poll_update_state(state);
    ASSERT_EQ(state.kind, UpdateKind::DownloadFailed);
    const auto notice = update_notice(state.kind);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text, 370);
    EXPECT_FALSE(notice->try_again);
    EXPECT_EQ(update_notice_text(Language::English, state, *notice),
              "Could not check: no internet, or the server did not answer.");
    EXPECT_EQ(update_notice_text(Language::German, state, *notice), ui_text(Language::German, 370));
    EXPECT_TRUE(offered_release(state));
    UpdateState available{UpdateKind::Available, release("2.0.0")};
    EXPECT_EQ(update_notice_text(Language::English, available, *update_notice(available.kind)), "Update available: 2.0.0");
}

TEST(UpdateSection, NoticesAndInstallableReleases) {
    EXPECT_FALSE(update_notice(UpdateKind::Idle));
    EXPECT_EQ(update_notice(UpdateKind::CheckFailed)->text, 370);
    EXPECT_TRUE(update_notice(UpdateKind::CheckFailed)->try_again);
    EXPECT_FALSE(update_notice(UpdateKind::DownloadFailed)->try_again);
    EXPECT_EQ(update_notice(UpdateKind::Rejected)->tone, NoticeTone::Bad);
    EXPECT_EQ(update_notice(UpdateKind::Restarting)->tone, NoticeTone::Good);
    EXPECT_EQ(update_notice(UpdateKind::Available)->tone, NoticeTone::Neutral);

    EXPECT_TRUE(release_installs(release("2.0.0")));
    EXPECT_FALSE(release_installs(release("2.0.0", "http://example.org/a.run")));
    EXPECT_FALSE(release_installs(release("2.0.0", "https://example.org/a.run", std::string(63, 'a'))));
    EXPECT_FALSE(release_installs(release("2.0.0", "https://example.org/a.run", std::string(63, 'a') + "g")));
    EXPECT_TRUE(release_installs(release("2.0.0", "https://example.org/a.run", std::string(64, 'F'))));
    Release other = release("2.0.0");
    other.files = {{"windows-x86_64", other.files.begin()->second}};
    EXPECT_FALSE(release_installs(other));
}

}  // namespace
}  // namespace zk
