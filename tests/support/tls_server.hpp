/*
 * One thread polls the listening socket and gives each accepted connection a worker thread, which
 * does the TLS handshake, reads one request with its body, records it and calls the test's handler
 * with a function that writes to that connection. Handlers can therefore run at the same time, and
 * state they share needs a lock, as ServedFiles has. The certificate files must exist before a
 * server is built from them. Its destructor joins the threads before it frees what they use.
 */
#pragma once
// An HTTPS server of the test's own on 127.0.0.1, with a certificate from a
// certificate authority made for the test with the openssl program. The
// test's handler answers each request line; the server keeps every request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::test {

// A test CA and a server certificate for 127.0.0.1 in `dir`: ca.pem,
// srv.pem and srv.key. False when the openssl program fails.
inline bool make_test_certificates(const std::filesystem::path& dir) {
    auto p = [&](const char* n) { return (dir / n).string(); };
    auto run_ok = [](const std::vector<std::string>& args) { return run(args, ErrTo::Null).code == 0; };
    // TLS clients match an IP address against the subjectAltName extension; the signing command
    // below reads it from this file.
    write_text(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // Puts the key options after the first two words, so "openssl req" stays in front: {openssl,
    // req, -x509} becomes {openssl, req, -newkey, ec, ..., -nodes, -x509}.
    auto with = [&](std::vector<std::string> a, const std::vector<std::string>& mid) {
        a.insert(a.begin() + 2, mid.begin(), mid.end());
        return a;
    };
    // The order counts: the last command signs with the CA files of the first and the request of
    // the second.
    return run_ok(with({"openssl", "req", "-x509", "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj",
                        "/CN=Zentaruko Test CA"},
                       ec)) &&
           run_ok(with({"openssl", "req", "-keyout", p("srv.key"), "-out", p("srv.csr"), "-subj", "/CN=127.0.0.1"}, ec)) &&
           run_ok({"openssl", "x509", "-req", "-in", p("srv.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                   "-CAcreateserial", "-out", p("srv.pem"), "-days", "2", "-extfile", p("ext.cnf")});
}

class TlsServer {
public:
    // Writes the answer to one request; `path` is the request line's target.
    using Send = std::function<void(const std::string&)>;
    using Handler = std::function<void(const std::string& path, const Send& send)>;

    // When this returns, the socket listens and port() is known, so a client may connect at once.
    // SIGPIPE is ignored for the whole process, as writing to a connection the client has closed
    // could otherwise end the test program.
    TlsServer(const std::filesystem::path& cert, const std::filesystem::path& key, Handler handler)
        : handler_(std::move(handler)) {
        ::signal(SIGPIPE, SIG_IGN);
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str());
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM);
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed address asks for port 0, so the kernel picks a free one; getsockname reads it
        // back.
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 16);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    // The acceptor is joined first so that workers_ no longer grows while it is walked. A worker
    // ends only after its handler returns, so a handler that waits must watch stopping().
    ~TlsServer() {
        stop_ = true;
        acceptor_.join();
        for (auto& t : workers_) t.join();
        close(fd_);
        SSL_CTX_free(ctx_);
    }
    std::uint16_t port() const { return port_; }
    bool stopping() const { return stop_; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // "HTTP/1.1 CODE X" with Connection: close, the extra header lines and
    // the blank line.
    static std::string head(int code, const std::string& extra) {
        return "HTTP/1.1 " + std::to_string(code) + " X\r\nConnection: close\r\n" + extra + "\r\n";
    }
    static std::string ok(const std::string& body) {
        return head(200, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
    }

private:
    void accept_loop() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms limit lets the loop notice stop_ when no client connects.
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
            // One read may bring part of the headers, or some of the body as well.
            while (req.find("\r\n\r\n") == std::string::npos) {
                int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                req.append(buf, n);
            }
            auto head_end = req.find("\r\n\r\n");
            auto cl = req.find("Content-Length: ");
            if (head_end != std::string::npos && cl != std::string::npos && cl < head_end) {
                // 16 is the length of "Content-Length: " and 4 that of the blank line's bytes:
                // with head_end 100 and a length of 20, want is 124.
                std::size_t want = std::stoul(req.substr(cl + 16)) + head_end + 4;
                while (req.size() < want) {
                    int n = SSL_read(ssl, buf, sizeof buf);
                    if (n <= 0) break;
                    req.append(buf, n);
                }
            }
            {
                // Recorded before the handler runs, so a test that has its answer also finds its
                // request.
                std::lock_guard lock(mutex_);
                requests_.push_back(req);
            }
            const std::string line = req.substr(0, req.find("\r\n"));
            // "GET /a HTTP/1.1" gives "/a". Without a space, npos + 1 is 0 and the whole line
            // becomes the path.
            std::string path = line.substr(line.find(' ') + 1);
            path = path.substr(0, path.find(' '));
            // The function borrows the connection, which is freed after the handler returns, so a
            // handler must not keep it.
            handler_(path, [ssl](const std::string& s) { SSL_write(ssl, s.data(), static_cast<int>(s.size())); });
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        close(c);
    }

    Handler handler_;
    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// What a release server of a test holds: bodies by path, and how often
// each path was asked for. Shared by the handler's threads and the test.
class ServedFiles {
public:
    void put(const std::string& path, const std::string& body) {
        std::lock_guard lock(mutex_);
        files_[path] = body;
    }
    int hits(const std::string& path) {
        std::lock_guard lock(mutex_);
        return hits_[path];
    }
    void clear() {
        std::lock_guard lock(mutex_);
        files_.clear();
        hits_.clear();
    }
    // Counts the request; answers it when the path is held (true).
    bool answer(const std::string& path, const TlsServer::Send& send) {
        // Held while sending too, so `send` must not call back into this object: the mutex is not
        // recursive.
        std::lock_guard lock(mutex_);
        ++hits_[path];
        auto it = files_.find(path);
        if (it == files_.end()) return false;
        send(TlsServer::ok(it->second));
        return true;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::map<std::string, int> hits_;
};

}  // namespace zk::test
