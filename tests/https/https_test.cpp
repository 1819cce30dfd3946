// Requests against a TLS server on 127.0.0.1 whose certificate comes from a
// certificate authority the test makes with the openssl program.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/https/https.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tls_server.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What the server answers for each path of the tests.
void answer(const zk::test::TlsServer& server, const std::string& path, const zk::test::TlsServer::Send& send) {
    using zk::test::TlsServer;
    const auto& head = TlsServer::head;
    const std::string port = std::to_string(server.port());
    if (path == "/ok") {
        send(head(200, "Content-Length: 5\r\n") + "hello");
    } else if (path == "/204") {
        send(head(204, ""));
    } else if (path == "/404" || path == "/500") {
        // The status comes from the path after its slash, so "/404" gives 404. Both paths send the
        // same nine bytes, which match the Content-Length: the answer arrives whole and only its
        // status can make the request fail.
        send(head(std::stoi(path.substr(1)), "Content-Length: 9\r\n") + "not found");
    } else if (path.rfind("/sized/", 0) == 0) {
        send(TlsServer::ok(std::string(std::stoul(path.substr(7)), 'x')));
    } else if (path.rfind("/chunked/", 0) == 0) {
        // The whole body goes out as one chunk. Its size line is in hexadecimal, as chunked coding
        // requires, so 10000 becomes "2710". No length is announced up front, and the client can
        // find a body over its cap only by counting what arrives.
        std::string body(std::stoul(path.substr(9)), 'y');
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", body.size());
        send(head(200, "Transfer-Encoding: chunked\r\n") + size + body + "\r\n0\r\n\r\n");
    } else if (path == "/to-https") {
        // The target is this same server's "/ok", so a client that follows the redirect ends with
        // "hello".
        send(head(302, "Location: https://127.0.0.1:" + port + "/ok\r\nContent-Length: 0\r\n"));
    } else if (path == "/to-http") {
        send(head(302, "Location: http://127.0.0.1:" + port + "/ok\r\nContent-Length: 0\r\n"));
    } else if (path == "/stall") {
        // The head promises 100 bytes and only 3 follow. The loop then holds the connection open
        // for up to 200 * 50 ms = 10 s, so that the client has to end the wait itself. It looks at
        // stopping() on each turn to let the server shut down early.
        send("HTTP/1.1 200 X\r\nContent-Length: 100\r\n\r\nabc");
        for (int i = 0; i < 200 && !server.stopping(); ++i) std::this_thread::sleep_for(50ms);
    } else if (path == "/trickle") {
        // A byte every 400 ms: never a stall of a second, done after 4 s.
        send("HTTP/1.1 200 X\r\nContent-Length: 10\r\n\r\n");
        for (int i = 0; i < 10 && !server.stopping(); ++i) {
            std::this_thread::sleep_for(400ms);
            send("x");
        }
    } else {
        send(head(400, "Content-Length: 0\r\n"));
    }
}

// One server and one certificate directory serve the whole suite, held in static members. The
// helpers reduce a result to what a test compares: the body, the failure's reason, or the request
// as the server received it.
class Https : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A client that gives up early, as on "/stall" and "/trickle", can close the connection
        // while the server still writes. By default the resulting SIGPIPE would end the test
        // process.
        signal(SIGPIPE, SIG_IGN);
        // The server is on loopback; no proxy from the environment may step in.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        dir_ = temp_.emplace("https").path();
        // A fatal failure returns from the set-up here, so no server is started without its
        // certificate and server_ stays null.
        ASSERT_TRUE(zk::test::make_test_certificates(dir_));
        server_ = new zk::test::TlsServer(dir_ / "srv.pem", dir_ / "srv.key",
                                          [](const std::string& path, const zk::test::TlsServer::Send& send) {
                                              // server_ is read when a request arrives, not when
                                              // the lambda is made. The pointer is assigned only
                                              // after the constructor returns, so the first
                                              // request must come later; here it comes from a
                                              // test, after the set-up.
                                              answer(*server_, path, send);
                                          });
    }
    static void TearDownTestSuite() {
        // The server goes before the directory that holds its certificate and key. If the set-up
        // stopped early, server_ is null and the delete does nothing.
        delete server_;
        server_ = nullptr;
        temp_.reset();
    }

    static zk::HttpsEndpoint endpoint() { return {"127.0.0.1", server_->port(), dir_ / "ca.pem"}; }
    // Without a body the request is a GET. The defaults are a cap of 1 MiB and a limit of 5
    // seconds; tests of either pass their own.
    static std::optional<std::string> get(const std::string& path, std::uint64_t cap = 1 << 20, std::uint32_t t = 5) {
        return body(zk::https_request(endpoint(), path, std::nullopt, cap, t));
    }
    // The failure's reason is dropped here. A success with no body stays an empty string, distinct
    // from nullopt, which the "/204" check depends on.
    static std::optional<std::string> body(const zk::HttpsResult& r) {
        if (!r) return std::nullopt;
        return *r;
    }
    static std::string reason(const std::string& path, std::uint64_t cap = 1 << 20, std::uint32_t t = 5) {
        auto r = zk::https_request(endpoint(), path, std::nullopt, cap, t);
        return r ? std::string("no failure") : r.error().reason;
    }
    // Needs at least one request to have reached the server, since back() on an empty list is
    // undefined.
    static std::string last_request() { return server_->requests().back(); }

    static inline std::optional<zk::test::TempDir> temp_;
    static inline fs::path dir_;
    static inline zk::test::TlsServer* server_ = nullptr;
};

TEST_F(Https, GetAndPost) {
    EXPECT_EQ(get("/ok"), "hello");
    auto req = last_request();
    // rfind with position 0 can match only at the start, so this tests a prefix without searching
    // the rest.
    EXPECT_EQ(req.rfind("GET /ok HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(req.find("User-Agent: Zentaruko\r\n"), std::string::npos);
    EXPECT_EQ(req.find("Content-Type"), std::string::npos);

    // The third argument decides the method: nullopt sends a GET, a present value a POST.
    EXPECT_EQ(zk::https_request(endpoint(), "/ok", std::string_view(R"({"a":1})"), 100, 5), "hello");
    req = last_request();
    EXPECT_EQ(req.rfind("POST /ok ", 0), 0u);
    EXPECT_NE(req.find("Content-Type: application/json\r\n"), std::string::npos);
    // The JSON text is 7 bytes long, so the last 7 bytes of the request must be exactly the body.
    EXPECT_EQ(req.substr(req.size() - 7), R"({"a":1})");

    // An empty body is still a JSON post.
    EXPECT_EQ(zk::https_request(endpoint(), "/ok", std::string_view(), 100, 5), "hello");
    EXPECT_NE(last_request().find("Content-Type: application/json\r\n"), std::string::npos);
}

// A 204 is a success with an empty body. The 404 and 500 answers bring complete bodies, yet these
// must not be handed on as results.
TEST_F(Https, StatusDecides) {
    EXPECT_EQ(get("/204"), std::string());
    EXPECT_EQ(get("/404"), std::nullopt);
    EXPECT_EQ(get("/500"), std::nullopt);
}

// The cap is inclusive: 10000 bytes pass a cap of 10000 and 10001 fail, rather than being cut
// short. Both kinds run because one announces its length in the head and the other does not.
TEST_F(Https, BodyCap) {
    for (const char* kind : {"/sized/", "/chunked/"}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(get(std::string(kind) + "10000", 10000), std::string(10000, kind[1] == 's' ? 'x' : 'y'));
        EXPECT_EQ(get(std::string(kind) + "10001", 10000), std::nullopt);
    }
}

TEST_F(Https, RedirectsOnlyToHttps) {
    EXPECT_EQ(get("/to-https"), "hello");
    EXPECT_EQ(get("/to-http"), std::nullopt);
}

// Two separate checks are tried one at a time. The first request has the right address but no test
// authority; the second has the authority but asks for a name the certificate lacks.
TEST_F(Https, PeerMustBeTrusted) {
    // Without the test authority the system store does not know the server.
    EXPECT_EQ(body(zk::https_request(zk::HttpsEndpoint{"127.0.0.1", server_->port(), std::nullopt}, "/ok", std::nullopt,
                                     100, 5)),
              std::nullopt);
    // The certificate names 127.0.0.1, not this host name.
    EXPECT_EQ(body(zk::https_request(zk::HttpsEndpoint{"localhost", server_->port(), dir_ / "ca.pem"}, "/ok",
                                     std::nullopt, 100, 5)),
              std::nullopt);
}

TEST_F(Https, StallEndsAtTheTimeLimit) {
    auto start = std::chrono::steady_clock::now();
    // The limit is 1 second while the server would hold the connection for about 10. Ending below
    // 8 s shows that the client gave up, with room for a slow machine.
    EXPECT_EQ(get("/stall", 1000, 1), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
}

// Bytes that keep coming, slowly, do not stretch the time limit.
TEST_F(Https, TheTimeLimitCoversTheWholeRequest) {
    // The body takes 10 * 400 ms = 4 s, so a 2 s limit must cut it off although no single gap is
    // longer than 400 ms. With 30 s the same answer arrives whole, which shows that slowness alone
    // is no failure.
    EXPECT_EQ(get("/trickle", 1000, 2), std::nullopt);
    EXPECT_EQ(get("/trickle", 1000, 30), "xxxxxxxxxx");
}

TEST_F(Https, MalformedAddressPartsAreRefused) {
    EXPECT_EQ(body(zk::https_request(zk::HttpsEndpoint{"user@127.0.0.1", server_->port(), dir_ / "ca.pem"}, "/ok",
                                     std::nullopt, 100, 5)),
              std::nullopt);
    // This path lacks its leading slash. The next one carries a line break, which would otherwise
    // add a header line of its own to the request.
    EXPECT_EQ(get("ok"), std::nullopt);
    EXPECT_EQ(get("/ok\r\nX: y"), std::nullopt);
}

// A failure says what went wrong, so that a notice or a log line can.
TEST_F(Https, FailuresSayWhy) {
    EXPECT_EQ(reason("/404"), "the server answered with status 404");
    EXPECT_EQ(reason("/500"), "the server answered with status 500");
    EXPECT_EQ(reason("/sized/101", 100), "the answer is longer than 100 bytes");
    EXPECT_EQ(reason("/chunked/101", 100), "the answer is longer than 100 bytes");
    EXPECT_EQ(reason("ok"), "the address's path is not plain");
    // A refused redirect must be reported as such and name the scheme, not appear as a failed
    // status 302.
    EXPECT_NE(reason("/to-http").find("http"), std::string::npos) << reason("/to-http");
    EXPECT_EQ(reason("/to-http").find("status"), std::string::npos) << "not the redirect's status";
    // The transfer's own words for an untrusted peer and a refused port.
    auto untrusted = zk::https_request(zk::HttpsEndpoint{"127.0.0.1", server_->port(), std::nullopt}, "/ok",
                                       std::nullopt, 100, 5);
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().reason.find("certificate"), std::string::npos) << untrusted.error().reason;
    // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
    // fails before any TLS begins. The reason must still name the address that was tried.
    auto refused = zk::https_request(zk::HttpsEndpoint{"127.0.0.1", 1, dir_ / "ca.pem"}, "/ok", std::nullopt, 100, 5);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().reason.find("127.0.0.1"), std::string::npos) << refused.error().reason;
}

}  // namespace
