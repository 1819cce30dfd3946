#include "platform/https/https.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace zk {
namespace {

constexpr std::uint64_t kMaxRequestBody = 4'294'967'295u;
constexpr long kMaxRedirects = 5;

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
    CURL* curl = nullptr;
    std::string body;
    std::uint64_t max_bytes = 0;
    bool over_cap = false;
    // Stall watch: the last time any byte moved either way.
    std::chrono::steady_clock::duration limit{};
    std::chrono::steady_clock::time_point last_move = std::chrono::steady_clock::now();
    curl_off_t last_total = -1;
    bool stalled = false;
};

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    (void)dltotal;
    (void)ultotal;
    auto* sink = static_cast<Sink*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (dlnow + ulnow != sink->last_total) {
        sink->last_total = dlnow + ulnow;
        sink->last_move = now;
        return 0;
    }
    sink->stalled = sink->limit.count() > 0 && now - sink->last_move > sink->limit;
    return sink->stalled ? 1 : 0;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    // A failed status ends the exchange without reading its body.
    if (status < 200 || status > 299) return 0;
    if (sink->body.size() + n > sink->max_bytes) {
        sink->over_cap = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

// Host names and literal addresses only: nothing that could carry a user
// name, a port or a path into the address.
bool plain_host(std::string_view host) {
    if (host.empty()) return false;
    return std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

bool plain_path(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    return std::none_of(path.begin(), path.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f || c == '#'; });
}

std::unexpected<HttpsError> failed(std::string reason) { return std::unexpected(HttpsError{std::move(reason)}); }

// The transfer library's own words for a failed transfer, from its error
// buffer when it filled it.
std::string transfer_reason(CURLcode code, const char* detail) {
    if (detail && *detail) {
        std::string text(detail);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        if (!text.empty()) return text;
    }
    return curl_easy_strerror(code);
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpsResult https_request(std::string_view host, std::string_view path, std::optional<std::string_view> body,
                         std::uint64_t max_bytes, std::uint32_t timeout_seconds) {
    return https_request(HttpsEndpoint{std::string(host), 443, std::nullopt}, path, body, max_bytes, timeout_seconds);
}

HttpsResult https_request(const HttpsEndpoint& endpoint, std::string_view path, std::optional<std::string_view> body,
                         std::uint64_t max_bytes, std::uint32_t timeout_seconds) {
    if (body && body->size() > kMaxRequestBody) return failed("the request body is too long");
    if (!plain_host(endpoint.host)) return failed(fmt::format("`{}` is not a plain host name", endpoint.host));
    if (!plain_path(path)) return failed("the address's path is not plain");
    global_init();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return failed("the request could not be prepared");
    CURL* c = curl.get();

    std::string url = "https://" + endpoint.host;
    if (endpoint.port != 443) url += ":" + std::to_string(endpoint.port);
    url.append(path);

    Sink sink;
    sink.curl = c;
    sink.max_bytes = max_bytes;
    sink.limit = std::chrono::seconds(timeout_seconds);
    char detail[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    if (body) {
        curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
        // No "100-continue" round trip: the body goes with the request.
        if (list) list = curl_slist_append(list, "Expect:");
        if (!list) return failed("the request could not be prepared");
        headers.reset(list);
    }

    const long limit = static_cast<long>(timeout_seconds);
    bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_USERAGENT, "Zentaruko") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limit) == CURLE_OK &&
              // A trickle of bytes must not keep a request alive past it either.
              curl_easy_setopt(c, CURLOPT_TIMEOUT, limit) == CURLE_OK &&
              // Any stretch of `limit` seconds without a byte moving ends it.
              curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::uint64_t>(
                                                                 max_bytes, INT64_MAX))) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    if (ok && endpoint.ca_file) ok = curl_easy_setopt(c, CURLOPT_CAINFO, endpoint.ca_file->c_str()) == CURLE_OK;
    if (ok && body) {
        ok = curl_easy_setopt(c, CURLOPT_POST, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data()) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size())) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    }
    if (!ok) return failed("the request could not be prepared");
    const CURLcode done = curl_easy_perform(c);
    long status = 0;
    const bool has_status = curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0;
    const auto status_reason = [&] { return failed(fmt::format("the server answered with status {}", status)); };
    // A failed status ends the transfer early; the status is the reason. A
    // redirect that was not followed (to http, say) is the transfer's.
    if (has_status && status >= 400) return status_reason();
    if (sink.over_cap || done == CURLE_FILESIZE_EXCEEDED)
        return failed(fmt::format("the answer is longer than {} bytes", max_bytes));
    if (sink.stalled) return failed(fmt::format("no data came for {} seconds", timeout_seconds));
    if (done != CURLE_OK) return failed(transfer_reason(done, detail));
    if (!has_status) return failed("the server sent no status");
    if (status < 200 || status > 299) return status_reason();
    return std::move(sink.body);
}

}  // namespace zk
