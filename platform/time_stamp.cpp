#include "platform/time_stamp.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <system_error>

#include "platform/io.hpp"

namespace zk {

namespace fs = std::filesystem;

std::uint64_t unix_seconds(SystemTime t) {
    auto s = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::optional<std::uint64_t> parse_u64_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

void write_time_stamp(const fs::path& path, SystemTime now) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return;
    (void)write_all(fd.get(), std::to_string(unix_seconds(now)));
}

bool time_stamp_older_than(const fs::path& path, SystemTime now, std::uint64_t seconds) {
    // Twenty digits at most; a longer file is no stamp.
    auto bytes = read_state_file(path, 64);
    if (!bytes) return true;
    std::string_view text = *bytes;
    constexpr std::string_view WS = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(WS);
    if (first == std::string_view::npos) return true;
    text = text.substr(first, text.find_last_not_of(WS) - first + 1);
    auto stored = parse_u64_decimal(text);
    if (!stored) return true;
    const std::uint64_t t = unix_seconds(now);
    return t < *stored || t - *stored >= seconds;
}

}  // namespace zk
