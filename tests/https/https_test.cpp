// Requests against a TLS server on 127.0.0.1 whose certificate comes from a
// certificate authority the test makes with the openssl program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/https/https.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class TlsServer {
public:
    TlsServer(const fs::path& cert, const fs::path& key) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str());
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM);
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 16);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~TlsServer() {
        stop_ = true;
        acceptor_.join();
        for (auto& t : workers_) t.join();
        close(fd_);
        SSL_CTX_free(ctx_);
    }
    std::uint16_t port() const { return port_; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void accept_loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            workers_.emplace_back([this, c] { serve(c); });
        }
    }

    void serve(int c) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) == 1) {
            std::string req;
            char buf[4096];
            while (req.find("\r\n\r\n") == std::string::npos) {
                int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                req.append(buf, n);
            }
            auto head_end = req.find("\r\n\r\n");
            auto cl = req.find("Content-Length: ");
            if (head_end != std::string::npos && cl != std::string::npos && cl < head_end) {
                std::size_t want = std::stoul(req.substr(cl + 16)) + head_end + 4;
                while (req.size() < want) {
                    int n = SSL_read(ssl, buf, sizeof buf);
                    if (n <= 0) break;
                    req.append(buf, n);
                }
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(req);
            }
            answer(ssl, req.substr(0, req.find("\r\n")));
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        close(c);
    }

    void answer(SSL* ssl, const std::string& line) {
        auto send = [&](const std::string& s) { SSL_write(ssl, s.data(), static_cast<int>(s.size())); };
        auto path = line.substr(line.find(' ') + 1);
        path = path.substr(0, path.find(' '));
        auto head = [](int code, const std::string& extra) {
            return "HTTP/1.1 " + std::to_string(code) + " X\r\nConnection: close\r\n" + extra + "\r\n";
        };
        if (path == "/ok") {
            send(head(200, "Content-Length: 5\r\n") + "hello");
        } else if (path == "/204") {
            send(head(204, ""));
        } else if (path == "/404" || path == "/500") {
            send(head(std::stoi(path.substr(1)), "Content-Length: 9\r\n") + "not found");
        } else if (path.rfind("/sized/", 0) == 0) {
            std::string body(std::stoul(path.substr(7)), 'x');
            send(head(200, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
        } else if (path.rfind("/chunked/", 0) == 0) {
            std::string body(std::stoul(path.substr(9)), 'y');
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", body.size());
            send(head(200, "Transfer-Encoding: chunked\r\n") + size + body + "\r\n0\r\n\r\n");
        } else if (path == "/to-https") {
            send(head(302, "Location: https://127.0.0.1:" + std::to_string(port_) + "/ok\r\nContent-Length: 0\r\n"));
        } else if (path == "/to-http") {
            send(head(302, "Location: http://127.0.0.1:" + std::to_string(port_) + "/ok\r\nContent-Length: 0\r\n"));
        } else if (path == "/stall") {
            send("HTTP/1.1 200 X\r\nContent-Length: 100\r\n\r\nabc");
            for (int i = 0; i < 200 && !stop_; ++i) std::this_thread::sleep_for(50ms);
        } else {
            send(head(400, "Content-Length: 0\r\n"));
        }
    }

    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

class Https : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        signal(SIGPIPE, SIG_IGN);
        // The server is on loopback; no proxy from the environment may step in.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        dir_ = temp_.emplace("https").path();
        auto p = [](const char* n) { return (dir_ / n).string(); };
        auto run = [](const std::vector<std::string>& args) {
            return zk::test::run(args, zk::test::ErrTo::Null).code == 0;
        };
        zk::test::write_text(dir_ / "ext.cnf", "subjectAltName=IP:127.0.0.1\n");
        const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        auto with = [&](std::vector<std::string> a, const std::vector<std::string>& mid) {
            a.insert(a.begin() + 2, mid.begin(), mid.end());
            return a;
        };
        ASSERT_TRUE(run(with({"openssl", "req", "-x509", "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2",
                              "-subj", "/CN=Zentaruko Test CA"},
                             ec)));
        ASSERT_TRUE(run(with({"openssl", "req", "-keyout", p("srv.key"), "-out", p("srv.csr"), "-subj", "/CN=127.0.0.1"},
                             ec)));
        ASSERT_TRUE(run({"openssl", "x509", "-req", "-in", p("srv.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                         "-CAcreateserial", "-out", p("srv.pem"), "-days", "2", "-extfile", p("ext.cnf")}));
        server_ = new TlsServer(dir_ / "srv.pem", dir_ / "srv.key");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        temp_.reset();
    }

    static zk::HttpsEndpoint endpoint() { return {"127.0.0.1", server_->port(), dir_ / "ca.pem"}; }
    static std::optional<std::string> get(const std::string& path, std::uint64_t cap = 1 << 20, std::uint32_t t = 5) {
        return zk::https_request(endpoint(), path, std::nullopt, cap, t);
    }
    static std::string last_request() { return server_->requests().back(); }

    static inline std::optional<zk::test::TempDir> temp_;
    static inline fs::path dir_;
    static inline TlsServer* server_ = nullptr;
};

TEST_F(Https, GetAndPost) {
    EXPECT_EQ(get("/ok"), "hello");
    auto req = last_request();
    EXPECT_EQ(req.rfind("GET /ok HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(req.find("User-Agent: Zentaruko\r\n"), std::string::npos);
    EXPECT_EQ(req.find("Content-Type"), std::string::npos);

    EXPECT_EQ(zk::https_request(endpoint(), "/ok", std::string_view(R"({"a":1})"), 100, 5), "hello");
    req = last_request();
    EXPECT_EQ(req.rfind("POST /ok ", 0), 0u);
    EXPECT_NE(req.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_EQ(req.substr(req.size() - 7), R"({"a":1})");

    // An empty body is still a JSON post.
    EXPECT_EQ(zk::https_request(endpoint(), "/ok", std::string_view(), 100, 5), "hello");
    EXPECT_NE(last_request().find("Content-Type: application/json\r\n"), std::string::npos);
}

TEST_F(Https, StatusDecides) {
    EXPECT_EQ(get("/204"), std::string());
    EXPECT_EQ(get("/404"), std::nullopt);
    EXPECT_EQ(get("/500"), std::nullopt);
}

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

TEST_F(Https, PeerMustBeTrusted) {
    // Without the test authority the system store does not know the server.
    EXPECT_EQ(zk::https_request(zk::HttpsEndpoint{"127.0.0.1", server_->port(), std::nullopt}, "/ok", std::nullopt, 100, 5),
              std::nullopt);
    // The certificate names 127.0.0.1, not this host name.
    EXPECT_EQ(zk::https_request(zk::HttpsEndpoint{"localhost", server_->port(), dir_ / "ca.pem"}, "/ok",
                                std::nullopt, 100, 5),
              std::nullopt);
}

TEST_F(Https, StallEndsAtTheTimeLimit) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get("/stall", 1000, 1), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
}

TEST_F(Https, MalformedAddressPartsAreRefused) {
    EXPECT_EQ(zk::https_request(zk::HttpsEndpoint{"user@127.0.0.1", server_->port(), dir_ / "ca.pem"}, "/ok",
                                std::nullopt, 100, 5),
              std::nullopt);
    EXPECT_EQ(get("ok"), std::nullopt);
    EXPECT_EQ(get("/ok\r\nX: y"), std::nullopt);
}

}  // namespace
