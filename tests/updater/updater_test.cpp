// The updater against a release server of the test's own on 127.0.0.1 (a
// test certificate authority, manifests signed with a key made for the
// run), with a stand-in installer that records its start, and a
// notification server of the test's own on a private session bus.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/updater/updater.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/locks.hpp"
#include "tests/support/env.hpp"
#include "ui/texts/tool_texts.hpp"
#include "tests/support/fake_notifications.hpp"
#include "tests/support/manifest_signer.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_server.hpp"
#include "tests/support/xvfb.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TlsServer;

// Reduces a download's result to its kind of failure. Success becomes nullopt, so comparing with a
// DownloadFailure also fails when a download went through that should not have.
std::optional<DownloadFailure> failure_of(const std::expected<DownloadedUpdate, DownloadError>& r) {
    if (r) return std::nullopt;
    return r.error().kind;
}

// Runs passes of the updater in this process with its surroundings replaced through world_. The
// certificates, the TLS server and the session bus are made once for the suite; folders, settings,
// notification server and the updater's memory are new for each test. A test publishes a signed
// manifest, calls updater_pass or updater_start, and then reads the state files, the log, the
// server's hit counts and the notices shown.
class Updater : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A proxy set in the developer's environment could draw the requests away from the local
        // server.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        certs_dir_ = certs_.emplace("updater-certs").path();
        // Without certificates the server below could not speak TLS, so the suite stops here.
        ASSERT_TRUE(test::make_test_certificates(certs_dir_));
        // The server outlives the single tests, so its handler is a static method that uses only
        // static members.
        server_ = new TlsServer(certs_dir_ / "srv.pem", certs_dir_ / "srv.key", &Updater::answer);
        bus_ = new test::PrivateBus;
    }
    static void TearDownTestSuite() {
        delete server_;
        delete bus_;
        // The certificate folder goes last, after the server that was given its files.
        certs_.reset();
    }

    // Served files come first, then the two redirects, and what is left gets a 404.
    static void answer(const std::string& path, const TlsServer::Send& send) {
        if (files_.answer(path, send)) return;
        if (path == "/to-http") {
            // The target exists as a served file, so a download that wrongly followed the step
            // down to plain http would be tried against this same server.
            send(TlsServer::head(302, "Location: http://127.0.0.1:" + std::to_string(server_->port()) +
                                          "/setup.bin\r\nContent-Length: 0\r\n"));
        } else if (path == "/to-https") {
            send(TlsServer::head(302, "Location: " + server_->url("/setup.bin") + "\r\nContent-Length: 0\r\n"));
        } else {
            send(TlsServer::head(404, "Content-Length: 0\r\n"));
        }
    }
    static void serve(const std::string& path, const std::string& body) { files_.put(path, body); }
    static int hits(const std::string& path) { return files_.hits(path); }

    // Points the user's folders into this test's own temporary folder, so neither the state nor
    // the downloads of a real installation are touched, and then fills world_ with the defaults
    // that single tests change.
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running.
        if (!bus_->ok()) GTEST_SKIP() << "dbus-daemon did not start";
        // The served files belong to the suite while the tests expect exact hit counts, so each
        // one starts from an empty set.
        files_.clear();
        // The cache folder is made in advance because tests list it even when nothing was
        // downloaded.
        for (const char* d : {"home", "tmp", "cache/zentaruko"}) fs::create_directories(root_ / d);
        env_.set("HOME", (root_ / "home").string());
        env_.set("XDG_STATE_HOME", (root_ / "state").string());
        env_.set("XDG_CONFIG_HOME", (root_ / "config").string());
        env_.set("XDG_DATA_HOME", (root_ / "data").string());
        env_.set("TMPDIR", (root_ / "tmp").string());
        env_.set("XDG_CACHE_HOME", (root_ / "cache").string());
        // Without a display the real gate for busy work cannot see the input of whoever runs the
        // tests.
        env_.set("DISPLAY", std::nullopt);
        // The script writes its arguments to a second name and then moves the file into place.
        // Both names lie in one folder, so the move is a rename, and a test that sees
        // installed.txt never reads it half written.
        installer_ = "#!/bin/sh\necho \"$@\" > '" + (root_ / "installed.tmp").string() + "'\nmv '" +
                     (root_ / "installed.tmp").string() + "' '" + (root_ / "installed.txt").string() + "'\nexit 0\n";
        // Padded to the size of a real setup program.
        installer_ += "# " + std::string(INSTALLER_MIN_BYTES, 'x') + "\n";
        serve("/setup.bin", installer_);
        // Read at each call, so a test may change settings_ after SetUp and the next pass sees it.
        world_.settings = [this] { return settings_; };
        world_.origin = [] {
            // Names the test's own authority and key, without which neither the server's
            // certificate nor the manifest's signature would be accepted.
            return UpdateOrigin{server_->url("/latest.json"), certs_dir_ / "ca.pem", signer_.public_key()};
        };
        // The clock stands still, so a second pass in the same test is not an hour later unless
        // the test removes the records of the last check.
        world_.now = [] { return SystemTime(std::chrono::seconds(1'700'000'000)); };
        world_.installed = [] { return true; };
        world_.busy = [this] { return busy_; };
        // Keeps the threads that show notices instead of detaching them, so that a test can wait
        // for them.
        world_.start_thread = [this](std::function<void()> body) { balloons_.emplace_back(std::move(body)); };
        // Stands in for the program that a clicked notice opens and records the arguments it was
        // started with.
        world_.program = test::write_script(root_ / "bin" / "zentaruko",
                                            "echo \"$@\" > '" + (root_ / "opened.txt").string() + "'\n");
        settings_.auto_install_updates = true;
        // A fixed language lets the tests compare whole notice texts.
        settings_.language = LanguageSetting::En;
    }
    void TearDown() override {
        // Destroying a thread that was not joined ends the whole process, so those that shown()
        // has not collected are joined here, while the members they use still exist.
        for (auto& t : balloons_) t.join();
    }

    // A signed manifest of one release whose asset is the served path.
    void publish(std::string_view version, const std::string& path, const std::string& sha256) const {
        // The digest comes from the caller and is not worked out from the served file, so a test
        // can sign one that does not match.
        serve("/latest.json", signer_.manifest(test::release_body(version, server_->url(path), sha256)));
    }
    // Waits for the notices under way before reading the list, as an earlier look could miss one.
    // The list goes back to the start of the notification server, so after two passes a size of 1
    // means one notice for both together. The vector is cleared because a thread can be joined
    // only once.
    std::vector<std::string> shown() {
        for (auto& t : balloons_) t.join();
        balloons_.clear();
        return notices_->bodies();
    }
    // The files of the release the server publishes now, through a check.
    std::map<std::string, Asset> fetched_files() {
        auto r = check_for_update(world_.origin(), world_.now());
        // Two things can be missing: the check itself may fail, or it may succeed and find no
        // newer release.
        if (!r || !*r) {
            // An ASSERT cannot be used in a method that returns a value, so the failure is
            // recorded and an empty map returned.
            ADD_FAILURE() << "no newer release published";
            return {};
        }
        return (**r).files;
    }
    fs::path state(const char* name) const { return root_ / "state" / "zentaruko" / name; }
    fs::path downloads() const { return root_ / "cache" / "zentaruko"; }
    std::string log() const { return test::read_text(state("zentaruko.log")); }
    // Returns as soon as the file appears. Tests that expect no run wait out their whole time,
    // which is why they pass a shorter one, 300 ms.
    bool installer_ran(std::chrono::milliseconds wait = 5s) const {
        return test::eventually([&] { return fs::exists(root_ / "installed.txt"); }, wait);
    }

    static inline std::optional<test::TempDir> certs_;
    static inline fs::path certs_dir_;
    static inline TlsServer* server_ = nullptr;
    static inline test::PrivateBus* bus_ = nullptr;
    static inline const test::ManifestSigner signer_;
    static inline test::ServedFiles files_;

    test::TempDir temp_{"updater"};
    // Taken from temp_, so it has to be declared after it.
    const fs::path root_ = temp_.path();
    test::EnvGuard env_;
    // The default answer dismisses each notice. The optional lets a test put a server with another
    // answer in its place.
    std::optional<test::FakeNotificationServer> notices_{
        std::in_place, [](const std::string&) { return test::NoticeAnswer{test::NoticeAnswer::Dismiss}; }};
    std::string installer_;
    Settings settings_ = default_settings();
    bool busy_ = false;
    UpdaterWorld world_;
    // What the updater remembers between passes in one process. Passes that share it act as one
    // running program.
    UpdaterMemory memory_;
    std::vector<std::thread> balloons_;
};

TEST_F(Updater, GoodUpdateIsDownloadedCheckedAndRunSilently) {
    publish("1.2.0", "/setup.bin", sha256_hex(installer_));
    EXPECT_EQ(updater_pass(world_, memory_), 3600s);
    // The installer runs as a process of its own, so its trace may appear only after the pass has
    // returned.
    ASSERT_TRUE(installer_ran());
    EXPECT_EQ(test::read_text(root_ / "installed.txt"), "/VERYSILENT /RESTARTAPPLICATIONS\n");
    // updater_start reads this record at a later start, to tell whether the install took place.
    EXPECT_EQ(test::read_text(state(".update.installing")), "1.2.0");
    EXPECT_NE(log().find("update: installing 1.2.0 over 1.0.1\n"), std::string::npos);
    EXPECT_TRUE(shown().empty()) << "a silent install is not announced";

    // The installer lies in a fresh private folder of its own in the user's
    // cache folder, none in the shared temporary folder.
    EXPECT_EQ(test::folder_names(root_ / "tmp"), std::vector<std::string>{});
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(downloads())) folders.push_back(e.path());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].filename().string().starts_with("update-"));
    // Read, write and search for the owner and nothing for group and others, that is mode 0700.
    EXPECT_EQ(fs::status(folders[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(test::folder_names(folders[0]), std::vector<std::string>{"setup.bin"});

    // Tried once per process: the next pass announces instead.
    EXPECT_EQ(updater_pass(world_, memory_), 3600s);
    // memory_ holds the attempt, so a release whose install did not take effect is not downloaded
    // again at each pass.
    EXPECT_EQ(hits("/setup.bin"), 1);
    EXPECT_EQ(shown(), std::vector<std::string>{"Version 1.2.0 is available. Click to update."});
}

TEST_F(Updater, BadSignatureIsNeverDownloaded) {
    // The URL and digest are right and the manifest is well signed, but with the key of a second
    // signer, so only the key can be the reason for the refusal.
    serve("/latest.json",
          test::ManifestSigner().manifest(test::release_body("1.2.0", server_->url("/setup.bin"), sha256_hex(installer_))));
    EXPECT_EQ(updater_pass(world_, memory_), 3600s);
    // One request shows that the manifest was fetched and then refused, not left alone.
    EXPECT_EQ(hits("/latest.json"), 1);
    EXPECT_EQ(hits("/setup.bin"), 0);
    // Nothing of the refused release is kept, so a later pass cannot announce or install it from
    // the record.
    EXPECT_FALSE(fs::exists(state(".update")));
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(installer_ran(300ms));
}

TEST_F(Updater, SwappedInstallerIsNeverRunAndIsAnnouncedOnce) {
    // The signed digest belongs to a text one line longer than the file the server hands out.
    publish("1.2.0", "/setup.bin", sha256_hex(installer_ + "# the signed one\n"));
    EXPECT_EQ(updater_pass(world_, memory_), 3600s);
    EXPECT_NE(log().find("update: download of 1.2.0 failed: BadFile: the file does not match the release's digest\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(shown(), std::vector<std::string>{"Version 1.2.0 is available. Click to update."});
    EXPECT_EQ(test::folder_names(downloads()), std::vector<std::string>{}) << "nothing is stored";
    // Not downloaded again in this process, not announced again.
    EXPECT_EQ(updater_pass(world_, memory_), 3600s);
    EXPECT_EQ(hits("/setup.bin"), 1);
    // The list still holds the notice of the first pass, so a size of 1 means that the second
    // added none.
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_FALSE(installer_ran(300ms));
    EXPECT_FALSE(fs::exists(state(".update.installing")));
}

// A signed manifest naming an installer smaller than any real one: refused
// like a wrong digest, nothing stored, nothing run.
TEST_F(Updater, TooSmallInstallerIsRefused) {
    // Would create the file that installer_ran looks for, so a run could not go unnoticed.
    const std::string tiny = "#!/bin/sh\ntouch '" + (root_ / "installed.txt").string() + "'\n";
    serve("/tiny.bin", tiny);
    // The digest fits the file, which leaves its size as the only ground for refusal.
    publish("1.2.0", "/tiny.bin", sha256_hex(tiny));
    EXPECT_EQ(updater_pass(world_, memory_), 3600s);
    EXPECT_NE(log().find("update: download of 1.2.0 failed: BadFile: the file has "), std::string::npos) << log();
    EXPECT_EQ(log().find("installing"), std::string::npos);
    EXPECT_EQ(test::folder_names(root_ / "tmp"), std::vector<std::string>{}) << "nothing is stored";
    EXPECT_FALSE(installer_ran(300ms));
}

TEST_F(Updater, InstallerRewrittenAfterItsCheckIsNeverRun) {
    publish("1.2.0", "/setup.bin", sha256_hex(installer_));
    const std::string evil = "#!/bin/sh\necho evil > '" + (root_ / "installed.txt").string() + "'\n";
    auto downloaded = download_update(fetched_files(), certs_dir_ / "ca.pem");
    ASSERT_TRUE(downloaded);
    // Overwrites the checked file under its own name after the download has passed its check, so
    // run_installer has to notice the change by itself.
    test::write_text(downloaded->path, evil);
    auto run = run_installer(*downloaded);
    // Has to hold before error() may be read.
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message(), "the installer changed after its check");
    EXPECT_FALSE(installer_ran(300ms));
}

// Unlike the test before, the checked file keeps its content here and only loses its name to
// another one.
TEST_F(Updater, AnotherFileAtTheInstallersPathIsNeverRunButTheCheckedOneIs) {
    publish("1.2.0", "/setup.bin", sha256_hex(installer_));
    const std::string evil = "#!/bin/sh\necho evil > '" + (root_ / "installed.txt").string() + "'\n";
    auto downloaded = download_update(fetched_files(), certs_dir_ / "ca.pem");
    ASSERT_TRUE(downloaded);
    test::write_executable(root_ / "evil", evil);
    // The rename takes the path away from the checked file. What runs below is still the checked
    // one, so run_installer cannot have started it through the path.
    fs::rename(root_ / "evil", downloaded->path);
    ASSERT_TRUE(run_installer(*downloaded));
    ASSERT_TRUE(installer_ran());
    // The other script would have written "evil" to this same file, so the content tells which of
    // the two ran.
    EXPECT_EQ(test::read_text(root_ / "installed.txt"), "/VERYSILENT /RESTARTAPPLICATIONS\n");
}

TEST_F(Updater, AnnouncedOncePerVersionAndAClickOpensTheSettings) {
    // With automatic installs off, the updater announces a release and downloads nothing.
    settings_.auto_install_updates = false;
    publish("1.2.0", "/setup.bin", sha256_hex(installer_));
    EXPECT_EQ(updater_pass(world_, memory_), 3600s);
    EXPECT_EQ(updater_pass(world_, memory_), 3600s);
    EXPECT_EQ(shown(), std::vector<std::string>{"Version 1.2.0 is available. Click to update."});
    EXPECT_EQ(test::read_text(state(".update.seen")), "1.2.0");
    EXPECT_EQ(hits("/latest.json"), 1) << "the second pass is not due";
    EXPECT_EQ(hits("/setup.bin"), 0);

    // A newer release is announced again; a click leads to the settings.
    notices_.reset();
    // The new server's list starts empty, so shown() below returns only the notice for 1.3.0.
    notices_.emplace([](const std::string&) { return test::NoticeAnswer{test::NoticeAnswer::Click}; });
    // The clock does not move during a test, so the records of the last check are removed to make
    // the next one due.
    fs::remove(state(".update.at"));
    fs::remove(state(".update.tried"));
    publish("1.3.0", "/setup.bin", sha256_hex(installer_));
    EXPECT_EQ(updater_pass(world_, memory_), 3600s);
    EXPECT_EQ(shown(), std::vector<std::string>{"Version 1.3.0 is available. Click to update."});
    // The click starts the program as a separate process, so its trace has to be waited for.
    ASSERT_TRUE(test::eventually([&] { return fs::exists(root_ / "opened.txt"); }));
    EXPECT_EQ(test::read_text(root_ / "opened.txt"), "settings\n");
}

TEST_F(Updater, BalloonsSpeakTheLanguageOfTheSettings) {
    settings_.auto_install_updates = false;
    settings_.language = LanguageSetting::De;
    publish("1.2.0", "/setup.bin", sha256_hex(installer_));
    updater_pass(world_, memory_);
    const auto bodies = shown();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], update_notice_texts(LanguageSetting::De, "1.2.0").available);
    // Makes sure the two languages differ, since the line above would also hold if German fell
    // back to the English text.
    EXPECT_NE(bodies[0], update_notice_texts(LanguageSetting::En, "1.2.0").available);
}

TEST_F(Updater, BusyWorkPostponesTheInstallByAMinute) {
    world_.busy = install_would_disturb;  // the real gate; no display here
    publish("1.2.0", "/setup.bin", sha256_hex(installer_));
    {
        // Held to the end of this block, which stands for work in progress during both passes.
        BusyLock working = take_busy_lock();
        ASSERT_TRUE(working.held());
        EXPECT_EQ(updater_pass(world_, memory_), 60s);
        // A postponed install does not use up the one attempt per process: the pass after the
        // block still installs.
        EXPECT_EQ(updater_pass(world_, memory_), 60s);
        EXPECT_EQ(hits("/setup.bin"), 0);
    }
    EXPECT_EQ(updater_pass(world_, memory_), 3600s);
    EXPECT_TRUE(installer_ran());
    EXPECT_TRUE(shown().empty());
}

TEST_F(Updater, ACopyOutsideTheInstallationOnlyAnnounces) {
    // The real check answers no, because the test program is not in a recorded installation; the
    // data folder of this test is empty.
    world_.installed = running_from_installation;
    publish("1.2.0", "/setup.bin", sha256_hex(installer_));
    EXPECT_EQ(updater_pass(world_, memory_), 3600s);
    EXPECT_EQ(hits("/setup.bin"), 0);
    EXPECT_EQ(shown().size(), 1u);
}

TEST_F(Updater, ChecksSwitchedOffDoNothingButTheStartStillReports) {
    settings_.check_updates = false;
    publish("1.2.0", "/setup.bin", sha256_hex(installer_));
    // The wait until the next pass is the usual hour although nothing was asked of the server.
    EXPECT_EQ(updater_pass(world_, memory_), 3600s);
    EXPECT_EQ(hits("/latest.json"), 0);
    EXPECT_TRUE(shown().empty());

    // The record names the running version, 1.0.1, so the start reports the update as done. The
    // white space around it is ignored.
    test::write_text(state(".update.installing"), " 1.0.1\n");
    updater_start(world_);
    EXPECT_FALSE(fs::exists(state(".update.installing")));
    EXPECT_EQ(shown(), std::vector<std::string>{"Zentaruko has been updated to version 1.0.1."});
}

TEST_F(Updater, StartRemovesOurOldDownloadsOnly) {
    // The record names 1.2.0 while 1.0.1 is running, so the start removes it without a notice.
    test::write_text(state(".update.installing"), "1.2.0");
    // A download folder is "update-" and six characters. "update" has no such ending and
    // "update-toolong" has seven characters there, so both have to stay.
    for (const char* d : {"update-abc123", "update-xyz789", "update", "update-toolong"})
        test::write_text(downloads() / d / "setup.bin", "x");
    updater_start(world_);
    EXPECT_FALSE(fs::exists(state(".update.installing"))) << "an install that did not happen";
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(test::folder_names(downloads()), (std::vector<std::string>{"update", "update-toolong"}));

    // Nothing is cleaned while another download holds the lock.
    test::write_text(downloads() / "update-abc123" / "setup.bin", "x");
    InstanceLock other = take_instance_lock(DOWNLOAD_LOCK_NAME);
    ASSERT_TRUE(other.acquired());
    // Called directly, because the lock taken above stands for a download in another process.
    remove_update_download();
    EXPECT_TRUE(fs::exists(downloads() / "update-abc123"));
}

TEST_F(Updater, DownloadFolderIsFreshAndPrivateNotTheSharedName) {
    // What was put under a predictable name is never used.
    fs::create_directories(downloads() / "update");
    test::write_text(downloads() / "update" / "setup.bin", "planted");
    // "linked" has six characters, so the name fits the pattern of a download folder. It is a
    // link, though, and the clean-up must neither remove it nor follow it into the home folder,
    // which is checked at the end.
    fs::create_symlink(root_ / "home", downloads() / "update-linked");
    publish("1.2.0", "/setup.bin", sha256_hex(installer_));
    const auto release = fetched_files();
    auto first = download_update(release, certs_dir_ / "ca.pem");
    ASSERT_TRUE(first);
    EXPECT_NE(first->path.parent_path().filename(), "update");
    EXPECT_EQ(first->path.parent_path().parent_path(), downloads());
    EXPECT_EQ(fs::status(first->path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(test::read_text(first->path), installer_);
    // The second download clears away the first one's folder, so the path in first no longer leads
    // to a file.
    auto second = download_update(release, certs_dir_ / "ca.pem");
    ASSERT_TRUE(second);
    EXPECT_NE(second->path.parent_path(), first->path.parent_path());
    EXPECT_FALSE(fs::exists(first->path.parent_path())) << "one installer at a time";
    EXPECT_EQ(test::read_text(downloads() / "update" / "setup.bin"), "planted");
    EXPECT_TRUE(fs::is_symlink(downloads() / "update-linked"));
    EXPECT_TRUE(fs::exists(root_ / "home"));
}

TEST_F(Updater, OneDownloadAtATime) {
    publish("1.2.0", "/setup.bin", sha256_hex(installer_));
    const auto release = fetched_files();
    InstanceLock other = take_instance_lock(DOWNLOAD_LOCK_NAME);
    ASSERT_TRUE(other.acquired());
    auto blocked = download_update(release, certs_dir_ / "ca.pem");
    ASSERT_FALSE(blocked);
    // A held lock is reported as Unreachable and not as BadFile, since nothing was wrong with the
    // file.
    EXPECT_EQ(blocked.error(),
              (DownloadError{DownloadFailure::Unreachable, "another download of the update is under way"}));
    // The lock is tried before the first request, so a blocked download costs the server nothing.
    EXPECT_EQ(hits("/setup.bin"), 0);
    other.release();
    EXPECT_TRUE(download_update(release, certs_dir_ / "ca.pem"));
}

TEST_F(Updater, RedirectsStayOnHttpsAndTheStatedSizeCapsTheDownload) {
    const std::string sha = sha256_hex(installer_);
    // Builds the asset map by hand, without a manifest, so that path and size can be chosen
    // freely.
    auto files = [&](const std::string& path, std::optional<std::uint64_t> size) {
        return std::map<std::string, Asset>{{std::string(PLATFORM_KEY), {server_->url(path), sha, size}}};
    };
    const fs::path ca = certs_dir_ / "ca.pem";
    EXPECT_EQ(failure_of(download_update(files("/to-http", std::nullopt), ca)), DownloadFailure::Unreachable);
    // Has to come before the downloads below, which raise this count themselves.
    EXPECT_EQ(hits("/setup.bin"), 0);
    EXPECT_TRUE(download_update(files("/to-https", std::nullopt), ca));
    EXPECT_TRUE(download_update(files("/setup.bin", installer_.size()), ca));
    // One byte less than the file has is enough to stop the download. It counts as Unreachable
    // because the transfer is cut off before there is a whole file to check.
    EXPECT_EQ(failure_of(download_update(files("/setup.bin", installer_.size() - 1), ca)), DownloadFailure::Unreachable);
    // Without the test's authority the server is not trusted.
    EXPECT_EQ(failure_of(download_update(files("/setup.bin", std::nullopt))), DownloadFailure::Unreachable);
    // No asset for this platform.
    EXPECT_EQ(failure_of(download_update({{"windows-x86_64", {server_->url("/setup.bin"), sha, std::nullopt}}}, ca)),
              DownloadFailure::Unreachable);
}

TEST_F(Updater, OnlyTheInstalledProgramInstalls) {
    // running_from_installation judges by the place of the running program, so a small program
    // that prints the answer is copied about and started from each place.
    const fs::path probe = fs::path(ZK_BINARY_DIR) / "tests/updater/zk_installation_probe";
    auto where = [&](const fs::path& copy) {
        fs::create_directories(copy.parent_path());
        // The same place is used more than once, so an earlier copy has to give way.
        fs::copy_file(probe, copy, fs::copy_options::overwrite_existing);
        return test::run({copy.string()}).out;
    };
    const fs::path folder = root_ / "data" / "Zentaruko Apps";
    EXPECT_EQ(where(folder / "probe"), "elsewhere\n") << "no installation recorded";
    test::write_executable(installed_program(folder), "#!/bin/sh\n");
    ASSERT_TRUE(write_installation_record({"1.0.1", "1", folder}));
    EXPECT_EQ(where(folder / "probe"), "installed\n");
    EXPECT_EQ(where(root_ / "build" / "probe"), "elsewhere\n");
    // A folder below the installation does not count; the program has to lie directly in the
    // recorded one.
    EXPECT_EQ(where(folder / "sub" / "probe"), "elsewhere\n");
    fs::create_directory_symlink(folder, root_ / "linked");
    // The record now names the link while the probe runs from the real folder, so comparing the
    // two paths as text would fail.
    ASSERT_TRUE(write_installation_record({"1.0.1", "1", root_ / "linked"}));
    EXPECT_EQ(where(folder / "probe"), "installed\n") << "the same folder through a link";
}

TEST_F(Updater, FreshInputOrAHeldLockDisturbs) {
    // Neither a lock nor a display is there yet, so nothing speaks against an install.
    EXPECT_FALSE(install_would_disturb());
    {
        InstanceLock settings_window = take_instance_lock("settings");
        ASSERT_TRUE(settings_window.acquired());
        EXPECT_TRUE(install_would_disturb());
    }
    // The part about locks has already been checked by now; only the part about input needs these
    // programs.
    if (!test::find_program("Xvfb") || !test::find_program("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is missing";
    pid_t xvfb = -1;
    const std::string display = test::start_xvfb(xvfb);
    ASSERT_FALSE(display.empty());
    env_.set("DISPLAY", display);
    // Moving the pointer counts as input, so the display's idle time starts again from zero.
    ASSERT_EQ(test::run({"xdotool", "mousemove", "10", "10"}).code, 0);
    EXPECT_TRUE(install_would_disturb()) << "the user is at work";
    kill(xvfb, SIGTERM);
    // Collects the ended server so that it does not stay behind as a zombie process.
    waitpid(xvfb, nullptr, 0);
}

TEST(InstallerName, KeepsOnlyPlainCharacters) {
    // The name is what follows the last slash, with only ASCII letters, digits, dot, hyphen and
    // underscore kept. Escapes are not decoded: "setup%201.exe" loses its percent sign and becomes
    // "setup201.exe". A query is not cut off either, so "?x=1" leaves "x1". If nothing is left, or
    // the name is "..", the fixed name takes its place.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://h/a/setup%201.exe", "setup201.exe"},
        {"https://h/a/", "ZentarukoUpdate"},
        {"https://h/a/..", "ZentarukoUpdate"},
        {"https://h/a/.x", ".x"},
        {"https://h/a/Setup-1.2_x86.run?x=1", "Setup-1.2_x86.runx1"},
        {"https://h/a/%C3%A9t%C3%A9", "C3A9tC3A9"},
        {"https://h/a/\xc3\xa9", "ZentarukoUpdate"},
    };
    for (const auto& [url, name] : cases) EXPECT_EQ(installer_file_name(url), name) << url;
}

TEST(InstallerName, DownloadErrorNamesAreWhatTheLogShows) {
    // These names stand in the log line of a failed download, which other tests here compare as
    // text.
    EXPECT_EQ(download_error_name(DownloadFailure::Unreachable), "Unreachable");
    EXPECT_EQ(download_error_name(DownloadFailure::BadFile), "BadFile");
}

}  // namespace
}  // namespace zk
