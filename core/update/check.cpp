// The check against the release server and the state files that pace it.
#include <charconv>

#include <fmt/format.h>

#include "core/output/naming.hpp"
#include "core/update/update.hpp"
#include "platform/folders.hpp"
#include "platform/https/https.hpp"
#include "platform/io.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

HttpsResult fetch_https(std::string_view address, std::uint64_t max_bytes, std::uint32_t timeout_seconds,
                        const std::optional<fs::path>& ca_file) {
    constexpr std::string_view SCHEME = "https://";
    auto refused = [&] {
        return std::unexpected(HttpsError{fmt::format("`{}` is not an https address with a path", address)});
    };
    if (address.size() < SCHEME.size() || !address.starts_with(SCHEME)) return refused();
    const std::string_view rest = address.substr(SCHEME.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return refused();
    HttpsEndpoint endpoint;
    endpoint.host = std::string(rest.substr(0, slash));
    endpoint.ca_file = ca_file;
    // Only the part before the first slash is searched, so a colon in the path is never taken for
    // a port. Without a colon the endpoint keeps its default port.
    if (const auto colon = endpoint.host.find(':'); colon != std::string::npos) {
        const std::string_view port = std::string_view(endpoint.host).substr(colon + 1);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The end check refuses "80a", where the number stops early. The range is tested before
        // the cast, which would turn 65536 into 0.
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return refused();
        endpoint.port = static_cast<std::uint16_t>(value);
        // `port` is a view into this string, so the host is cut only after the port has been read.
        endpoint.host.resize(colon);
    }
    return https_request(endpoint, rest.substr(slash), std::nullopt, max_bytes, timeout_seconds);
}

// Readers (the settings window) see the old manifest or the new one whole.
IoResult<void> replace_state_file(const fs::path& path, std::string_view text) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    auto work = TRY(create_work_file(path.parent_path(), "tmp"));
    auto written = write_file(work, text);
    // The work file lies in the target's own folder, so the rename stays within one file system.
    // If writing or renaming fails, the work file is removed and the old state file stays.
    if (written) written = rename_with_retry(work, path);
    if (!written) fs::remove(work, ec);
    return written;
}

std::optional<fs::path> update_state_path(std::string_view name) {
    auto folder = state_folder_or_none();
    if (!folder) return std::nullopt;
    return *folder / name;
}

// Both spacings must have passed: with a success 30 hours ago but an attempt 10 minutes ago, no
// check is due. Without a state folder the answer is no, as nothing could pace the checks.
bool update_check_due(SystemTime now) {
    auto at = update_state_path(".update.at");
    auto tried = update_state_path(".update.tried");
    if (!at || !tried) return false;
    return time_stamp_older_than(*at, now, CHECK_SUCCESS_SPACING) &&
           time_stamp_older_than(*tried, now, CHECK_ATTEMPT_SPACING);
}

bool update_check_due() { return update_check_due(std::chrono::system_clock::now()); }

std::expected<std::optional<Release>, CheckFailed> check_for_update(const UpdateOrigin& origin, SystemTime now) {
    // Stamped before the fetch, so that a failed attempt also holds back the next one for an hour.
    if (auto tried = update_state_path(".update.tried")) write_time_stamp(*tried, now);
    auto text = fetch_https(origin.manifest_url, MANIFEST_MAX_BYTES, MANIFEST_TIMEOUT_SECONDS, origin.ca_file);
    if (!text || !is_valid_utf8(*text)) return std::unexpected(CheckFailed{});
    auto release = verify_update_manifest(*text, origin.key);
    if (!release) return std::unexpected(CheckFailed{});
    // Stored only after verification, and with its signature line, because cached_update verifies
    // the whole text again.
    if (auto cache = update_state_path(".update")) (void)replace_state_file(*cache, *text);
    if (auto at = update_state_path(".update.at")) write_time_stamp(*at, now);
    // An equal or older version is still a successful check, already stamped as such.
    if (!is_newer_version(release->version)) return std::optional<Release>();
    return std::optional<Release>(std::move(*release));
}

std::optional<Release> cached_update(const PublicKey& key) {
    auto cache = update_state_path(".update");
    if (!cache) return std::nullopt;
    // No more than a fetch would have accepted.
    auto text = read_state_file(*cache, MANIFEST_MAX_BYTES);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    auto release = verify_update_manifest(*text, key);
    // The version is compared on every reading, so a stored manifest is no longer offered once the
    // program runs that version.
    if (!release || !is_newer_version(release->version)) return std::nullopt;
    return release;
}

}  // namespace zk
