// The pacing of checks and the check against a release server of the test.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/update/update.hpp"
#include "tests/support/env.hpp"
#include "tests/support/manifest_signer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_server.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

SystemTime at(std::uint64_t seconds) { return SystemTime(std::chrono::seconds(seconds)); }

class UpdateState : public ::testing::Test {
protected:
    UpdateState() {
        env_.set("XDG_STATE_HOME", temp_.path().string());
        env_.set("HOME", temp_.path().string());
    }
    fs::path state(const char* name) const { return temp_.path() / "zentaruko" / name; }
    void stamp(const char* name, std::string_view text) const { test::write_text(state(name), text); }

    test::TempDir temp_{"update-state"};
    test::EnvGuard env_;
};

TEST_F(UpdateState, PacingWithAnInjectedClock) {
    const std::uint64_t now = 10'000'000;
    struct Case {
        const char* at;     // nullptr: no file
        const char* tried;
        bool due;
    };
    const std::string day_ago = std::to_string(now - 86'400), hour_ago = std::to_string(now - 3'600);
    const std::string almost_day = std::to_string(now - 86'399), almost_hour = std::to_string(now - 3'599);
    const std::string future = std::to_string(now + 5), padded = " " + almost_day + "\n";
    const std::vector<Case> cases = {
        {nullptr, nullptr, true},
        {day_ago.c_str(), hour_ago.c_str(), true},
        {almost_day.c_str(), hour_ago.c_str(), false},  // a success less than a day ago
        {day_ago.c_str(), almost_hour.c_str(), false},  // an attempt less than an hour ago
        {"+", hour_ago.c_str(), true},                  // a lone sign is old
        {future.c_str(), hour_ago.c_str(), true},       // so is a time in the future
        {"garbage", "", true},
        {padded.c_str(), nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.at ? c.at : "-") + " / " + (c.tried ? c.tried : "-"));
        fs::remove_all(temp_.path() / "zentaruko");
        if (c.at) stamp(".update.at", c.at);
        if (c.tried) stamp(".update.tried", c.tried);
        EXPECT_EQ(update_check_due(at(now)), c.due);
    }
}

TEST_F(UpdateState, NoStateFolderMeansNoCheckAndNoCache) {
    env_.set("XDG_STATE_HOME", std::nullopt);
    env_.set("HOME", std::nullopt);
    EXPECT_FALSE(update_state_path(".update"));
    EXPECT_FALSE(update_check_due(at(10'000'000)));
    const test::ManifestSigner signer;
    EXPECT_FALSE(cached_update(signer.public_key()));
}

// A release server on 127.0.0.1 serving whatever the test puts in `manifest`.
class UpdateCheck : public UpdateState {
protected:
    static void SetUpTestSuite() {
        // The server is on loopback; no proxy from the environment may step in.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        dir_ = certs_.emplace("update-certs").path();
        ASSERT_TRUE(test::make_test_certificates(dir_));
        server_ = new test::TlsServer(dir_ / "srv.pem", dir_ / "srv.key",
                                      [](const std::string& path, const test::TlsServer::Send& send) {
                                          if (path == "/latest.json") send(test::TlsServer::ok(manifest_));
                                          else if (path == "/big.json")
                                              send(test::TlsServer::ok(std::string(MANIFEST_MAX_BYTES + 1, ' ')));
                                          else send(test::TlsServer::head(404, "Content-Length: 0\r\n"));
                                      });
    }
    static void TearDownTestSuite() {
        delete server_;
        certs_.reset();
    }
    UpdateOrigin origin(const char* path = "/latest.json") const {
        return {server_->url(path), dir_ / "ca.pem", signer_.public_key()};
    }
    std::string cached_text() const { return test::read_text(state(".update")); }

    static inline std::optional<test::TempDir> certs_;
    static inline fs::path dir_;
    static inline test::TlsServer* server_ = nullptr;
    static inline std::string manifest_;
    static inline const test::ManifestSigner signer_;
};

TEST_F(UpdateCheck, VerifiedManifestIsCachedAndStamped) {
    manifest_ = signer_.manifest(test::release_body("1.2.0", "https://h/s", std::string(64, '0'))) + "\n";
    auto r = check_for_update(origin(), at(5000));
    ASSERT_TRUE(r);
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->version, "1.2.0");
    EXPECT_EQ(cached_text(), manifest_) << "stored as fetched";
    EXPECT_EQ(test::read_text(state(".update.at")), "5000");
    EXPECT_EQ(test::read_text(state(".update.tried")), "5000");
    EXPECT_EQ(cached_update(signer_.public_key()), **r);
    // The cache is verified on every use: another key does not accept it.
    EXPECT_FALSE(cached_update(test::ManifestSigner().public_key()));

    // Not newer: no release, but the check counts as done.
    manifest_ = signer_.manifest(R"({"version":"1.0.1"})");
    r = check_for_update(origin(), at(6000));
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_EQ(test::read_text(state(".update.at")), "6000");
    EXPECT_FALSE(cached_update(signer_.public_key()));
}

TEST_F(UpdateCheck, FailuresKeepTheLastVerifiedManifest) {
    const std::string good = signer_.manifest(R"({"version":"2.0.0"})");
    manifest_ = good;
    ASSERT_TRUE(check_for_update(origin(), at(100)));
    const std::string body = R"({"version":"3.0.0"})";
    const std::vector<std::pair<std::string, UpdateOrigin>> failing = {
        {"bad signature", origin()},
        {"not UTF-8", origin()},
        {"over the cap", origin("/big.json")},
        {"not found", origin("/missing.json")},
        {"untrusted server", {server_->url("/latest.json"), std::nullopt, signer_.public_key()}},
    };
    for (const auto& [what, o] : failing) {
        SCOPED_TRACE(what);
        if (what == "bad signature") manifest_ = test::ManifestSigner().manifest(body);
        else if (what == "not UTF-8") manifest_ = signer_.manifest(R"({"version":"3.0.0","page":"\xff"})");
        else manifest_ = signer_.manifest(body);
        EXPECT_FALSE(check_for_update(o, at(200)));
        EXPECT_EQ(cached_text(), good);
        EXPECT_EQ(test::read_text(state(".update.at")), "100");
        EXPECT_EQ(test::read_text(state(".update.tried")), "200");
    }
}

TEST_F(UpdateCheck, OnlyHttpsAddressesAreFetched) {
    EXPECT_FALSE(fetch_https("http://127.0.0.1/x", 100, 5));
    EXPECT_FALSE(fetch_https("https://127.0.0.1", 100, 5)) << "no path";
    EXPECT_FALSE(fetch_https("https:/", 100, 5));
    EXPECT_FALSE(fetch_https("https://127.0.0.1:99999/x", 100, 5, dir_ / "ca.pem"));
    EXPECT_FALSE(fetch_https("https://127.0.0.1:/x", 100, 5, dir_ / "ca.pem"));
    manifest_ = "abc";
    EXPECT_EQ(fetch_https(server_->url("/latest.json"), 100, 5, dir_ / "ca.pem"), "abc");
    EXPECT_FALSE(fetch_https(server_->url("/latest.json"), 2, 5, dir_ / "ca.pem"));
}

}  // namespace
}  // namespace zk
