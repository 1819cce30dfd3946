#pragma once
// One HTTPS exchange with the whole body in memory, or why it failed. Peers
// are always verified; redirects are followed only to https addresses.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

// Why an exchange gave no body, in words for a log line or a notice
// ("the server answered with status 404", the transfer library's message).
struct HttpsError {
    std::string reason;
};
using HttpsResult = std::expected<std::string, HttpsError>;

// GET (no body) or POST of JSON (a body) to https://HOST/PATH. The body
// comes back when the status is 2xx and it is at most `max_bytes` long. The
// one time limit bounds every phase: connecting (TLS included), any
// stretch without data moving, and the whole request from start to end.
HttpsResult https_request(std::string_view host, std::string_view path,
                         std::optional<std::string_view> body, std::uint64_t max_bytes,
                         std::uint32_t timeout_seconds);

// Where the request goes, for callers that need a port or an extra trust
// anchor (a private certificate authority); verification stays on.
struct HttpsEndpoint {
    std::string host;
    std::uint16_t port = 443;
    std::optional<std::filesystem::path> ca_file;  // none: the system's store
};

HttpsResult https_request(const HttpsEndpoint& endpoint, std::string_view path,
                         std::optional<std::string_view> body, std::uint64_t max_bytes,
                         std::uint32_t timeout_seconds);

}  // namespace zk
