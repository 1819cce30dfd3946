// The settings window's install steps on the updater: a failed check of the
// download, a failed download, the silent install from the installed
// program, and the installer opened otherwise.
#include <gtest/gtest.h>

#include "desktop/app/update_services.hpp"
#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

struct FakeInstall {
    std::vector<std::string> steps;
    InstallWorld world;
    FakeInstall(std::expected<DownloadedUpdate, DownloadError> download, bool installed, bool silent_ok = true,
                 bool open_ok = true) {
        world.download = [this, download](const std::map<std::string, Asset>&) {
            steps.push_back("download");
            return download;
        };
        world.installed = [installed] { return installed; };
        world.mark = [this](std::string_view v) { steps.push_back("mark " + std::string(v)); };
        world.run_silent = [this, silent_ok](const DownloadedUpdate&) -> IoResult<void> {
            steps.push_back("silent");
            if (!silent_ok) return std::unexpected(IoError::from_errno(EACCES));
            return {};
        };
        world.open = [this, open_ok](const DownloadedUpdate&) -> IoResult<void> {
            steps.push_back("open");
            if (!open_ok) return std::unexpected(IoError::from_errno(ENOEXEC));
            return {};
        };
    }
};

TEST(InstallRelease, Steps) {
    test::TempDir dir;
    test::EnvGuard env;
    env.set("XDG_STATE_HOME", dir.path().string());
    Release release;
    release.version = "2.0.0";
    const DownloadedUpdate file{dir / "Zentaruko-2.0.0.run", std::string(64, 'a'), nullptr};
    const struct {
        std::expected<DownloadedUpdate, DownloadError> download;
        bool installed, silent_ok, open_ok;
        InstallResult result;
        std::vector<std::string> steps;
    } cases[] = {
        {std::unexpected(DownloadError{DownloadFailure::BadFile, "the file does not match the release's digest"}),
         true, true, true, InstallOutcome::Rejected, {"download"}},
        {std::unexpected(DownloadError{DownloadFailure::Unreachable, "https://h/s.run: the server answered with status 404"}),
         true,
         true,
         true,
         {InstallOutcome::DownloadFailed, "https://h/s.run: the server answered with status 404"},
         {"download"}},
        {file, true, true, true, InstallOutcome::Restarting, {"download", "mark 2.0.0", "silent"}},
        {file, true, false, true, InstallOutcome::InstallerOpen, {"download", "mark 2.0.0", "silent", "open"}},
        {file, false, true, true, InstallOutcome::InstallerOpen, {"download", "open"}},
        {file,
         false,
         true,
         false,
         {InstallOutcome::DownloadFailed, "cannot start the installer: Exec format error"},
         {"download", "open"}},
    };
    for (const auto& c : cases) {
        FakeInstall fake(c.download, c.installed, c.silent_ok, c.open_ok);
        EXPECT_EQ(install_release(release, fake.world), c.result);
        EXPECT_EQ(fake.steps, c.steps);
    }
    // Each failed download is logged with its kind and cause.
    const std::string log = test::read_text(dir / "zentaruko" / "zentaruko.log");
    EXPECT_NE(log.find("] update: download of 2.0.0 failed: BadFile: the file does not match the release's digest\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("] update: download of 2.0.0 failed: Unreachable: https://h/s.run: the server answered with "
                       "status 404\n"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace zk
