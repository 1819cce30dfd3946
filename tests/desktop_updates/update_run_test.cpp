// The Updates section's whole road against a release server of the test's
// own on 127.0.0.1 (a certificate authority made for the run, which alone
// the client trusts, and a release key made for the run): the check finds a
// newer version, the download is hashed and the installer started; a
// manifest with a wrong signature, an installer with a wrong digest and a
// missing installer each end in their own notice with nothing started.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "desktop/app/update_services.hpp"
#include "tests/support/env.hpp"
#include "tests/support/manifest_signer.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_server.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TlsServer;

class UpdateRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        certs_dir_ = certs_.emplace("update-run-certs").path();
        ASSERT_TRUE(test::make_test_certificates(certs_dir_));
        server_ = new TlsServer(certs_dir_ / "srv.pem", certs_dir_ / "srv.key",
                                [](const std::string& path, const TlsServer::Send& send) {
                                    if (!files_.answer(path, send)) send(TlsServer::head(404, "Content-Length: 0\r\n"));
                                });
    }
    static void TearDownTestSuite() {
        delete server_;
        certs_.reset();
    }
    static void serve(const std::string& path, const std::string& body) { files_.put(path, body); }
    static int hits(const std::string& path) { return files_.hits(path); }

    void SetUp() override {
        files_.clear();
        for (const char* v : {"HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const fs::path folder = root_ / v;
            fs::create_directories(folder);
            env_.set(v, folder.string());
        }
        // A stand-in setup program that records the arguments it got.
        installer_ = "#!/bin/sh\necho \"$@\" > '" + (root_ / "args.tmp").string() + "'\nmv '" +
                     (root_ / "args.tmp").string() + "' '" + started().string() + "'\n";
        installer_ += "# " + std::string(INSTALLER_MIN_BYTES, 'x') + "\n";
        serve("/Zentaruko-1.2.0.run", installer_);
    }

    fs::path started() const { return root_ / "started.txt"; }
    fs::path cache() const { return root_ / "XDG_CACHE_HOME" / "zentaruko"; }
    std::string log() const { return test::read_text(root_ / "XDG_STATE_HOME" / "zentaruko" / "zentaruko.log"); }

    // The manifest of one release whose installer is `path` with `sha256`.
    void publish(const test::ManifestSigner& signer, const std::string& path, const std::string& sha256) {
        serve("/latest.json", signer.manifest(test::release_body("1.2.0", server_->url(path), sha256)));
    }

    UpdateServices services(bool installed) const {
        InstallWorld world;
        world.installed = [installed] { return installed; };
        return desktop_update_services(
            UpdateOrigin{server_->url("/latest.json"), certs_dir_ / "ca.pem", signer_.public_key()}, std::move(world));
    }

    // Polls as the General page does, once per frame, until the worker's
    // message has come.
    static void settle(UpdateState& state) {
        ASSERT_TRUE(test::eventually([&] { return !poll_update_state(state); }, 30s)) << "no message from the worker";
    }
    // A check that finds the release, then "Update" clicked.
    static UpdateState check_then_install(const UpdateServices& s) {
        UpdateState state = start_update_check(s);
        settle(state);
        EXPECT_EQ(state.kind, UpdateKind::Available);
        if (!offered_release(state)) return state;
        state = start_update_install(s, *offered_release(state));
        settle(state);
        return state;
    }
    static std::string notice(const UpdateState& state) {
        auto n = update_notice(state.kind);
        return n ? update_notice_text(Language::English, state, *n) : std::string();
    }

    static inline std::optional<test::TempDir> certs_;
    static inline fs::path certs_dir_;
    static inline TlsServer* server_ = nullptr;
    static inline const test::ManifestSigner signer_;
    static inline test::ServedFiles files_;

    test::TempDir temp_{"update-run"};
    const fs::path root_ = temp_.path();
    test::EnvGuard env_;
    std::string installer_;
};

TEST_F(UpdateRun, CheckDownloadVerifyAndStartTheInstaller) {
    publish(signer_, "/Zentaruko-1.2.0.run", sha256_hex(installer_));
    const UpdateServices s = services(true);
    UpdateState state = start_update_check(s);
    EXPECT_EQ(notice(state), "Checking…");
    settle(state);
    ASSERT_EQ(state.kind, UpdateKind::Available);
    EXPECT_EQ(notice(state), "Update available: 1.2.0");
    ASSERT_TRUE(offered_release(state));
    ASSERT_TRUE(release_installs(*offered_release(state)));

    state = start_update_install(s, *offered_release(state));
    EXPECT_EQ(notice(state), "Downloading…");
    settle(state);
    ASSERT_EQ(state.kind, UpdateKind::Restarting);
    EXPECT_EQ(notice(state), "Updating: Zentaruko will start again in a moment.");
    ASSERT_TRUE(test::eventually([&] { return fs::exists(started()); }));
    EXPECT_EQ(test::read_text(started()), "/VERYSILENT /RESTARTAPPLICATIONS\n");
    EXPECT_EQ(hits("/Zentaruko-1.2.0.run"), 1);
    EXPECT_NE(log().find("update: installing 1.2.0 over 1.0.1\n"), std::string::npos) << log();
}

// A copy that is not the installed program opens the installer for the
// user to follow: no arguments.
TEST_F(UpdateRun, OutsideTheInstallationTheInstallerOpens) {
    publish(signer_, "/Zentaruko-1.2.0.run", sha256_hex(installer_));
    const UpdateState state = check_then_install(services(false));
    ASSERT_EQ(state.kind, UpdateKind::InstallerOpen);
    EXPECT_EQ(notice(state), "The installer is open: follow its steps.");
    ASSERT_TRUE(test::eventually([&] { return fs::exists(started()); }));
    EXPECT_EQ(test::read_text(started()), "\n");
}

TEST_F(UpdateRun, AWrongSignatureIsACheckFailure) {
    publish(test::ManifestSigner(), "/Zentaruko-1.2.0.run", sha256_hex(installer_));
    UpdateState state = start_update_check(services(true));
    settle(state);
    EXPECT_EQ(state.kind, UpdateKind::CheckFailed);
    EXPECT_EQ(notice(state), "Could not check: no internet, or the server did not answer.");
    EXPECT_FALSE(offered_release(state));
    EXPECT_EQ(hits("/Zentaruko-1.2.0.run"), 0);
    EXPECT_FALSE(fs::exists(started()));
}

TEST_F(UpdateRun, AWrongDigestIsRejectedAndNothingStarts) {
    publish(signer_, "/Zentaruko-1.2.0.run", sha256_hex(installer_ + "# the signed one\n"));
    const UpdateState state = check_then_install(services(true));
    EXPECT_EQ(state.kind, UpdateKind::Rejected);
    EXPECT_EQ(notice(state), "The download did not pass the check and was deleted. Try again later.");
    EXPECT_TRUE(offered_release(state)) << "Update is offered again";
    EXPECT_EQ(hits("/Zentaruko-1.2.0.run"), 1);
    EXPECT_TRUE(!fs::exists(cache()) || test::folder_names(cache()).empty()) << "nothing is stored";
    EXPECT_EQ(log().find("installing"), std::string::npos);
    EXPECT_NE(log().find("update: download of 1.2.0 failed: BadFile: the file does not match the release's digest\n"),
              std::string::npos)
        << log();
    EXPECT_FALSE(fs::exists(started()));
}

// A download that fails reads as a failed check in the window, with the
// update still offered; the log says why.
TEST_F(UpdateRun, AFailedDownloadSaysWhy) {
    publish(signer_, "/gone.run", sha256_hex(installer_));
    const UpdateState state = check_then_install(services(true));
    ASSERT_EQ(state.kind, UpdateKind::DownloadFailed);
    const std::string cause = server_->url("/gone.run") + ": the server answered with status 404";
    EXPECT_EQ(notice(state), "Could not check: no internet, or the server did not answer.");
    EXPECT_NE(log().find("update: download of 1.2.0 failed: Unreachable: " + cause + "\n"), std::string::npos) << log();
    EXPECT_TRUE(offered_release(state));
    EXPECT_FALSE(fs::exists(started()));
}

}  // namespace
}  // namespace zk
