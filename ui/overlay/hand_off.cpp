/*
 * Turns outside text into values for the overlay: a line with a point and perhaps a ring, read
 * from a descriptor, and a list of dragged files. The line goes through read_hand_off_line first
 * and then parse_hand_off_line, which accept it whole or give nothing. The file list is more
 * lenient: an unusable line is skipped and the rest still count.
 */
#include "ui/overlay/hand_off.hpp"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>

#include "platform/text.hpp"
#include "platform/time_stamp.hpp"

namespace zk {
namespace {

// The sign is taken off by hand because from_chars accepts no "+"; the digit check then refuses a
// second sign, as in "+-5". The value is held in 64 bits and negated before the range check, so
// "-2147483648" passes while "2147483648" does not. Longer numbers that overflow 64 bits are
// caught by ec.
std::optional<std::int32_t> parse_i32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return std::int32_t(v);
}

}  // namespace

std::optional<HandOff> parse_hand_off_line(std::string_view line) {
    if (!is_valid_utf8(line)) return std::nullopt;
    const std::vector<std::string_view> words = split_ascii_words(line);
    if (words.size() < 2 || words.size() > 3) return std::nullopt;
    HandOff h;
    const auto x = parse_i32(words[0]), y = parse_i32(words[1]);
    if (!x || !y) return std::nullopt;
    h.x = *x;
    h.y = *y;
    // Without a third word h.ring keeps its default, which lets the receiver tell "no ring given"
    // from ring 0.
    if (words.size() == 3) {
        const auto ring = parse_u64_decimal(words[2]);
        if (!ring || *ring > 2) return std::nullopt;
        h.ring = std::uint8_t(*ring);
    }
    return h;
}

std::optional<std::string> read_hand_off_line(int fd) {
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        // A signal that interrupts the read is no error: the same byte is asked for again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) {
            if (line.empty()) return std::nullopt;
            return line;
        }
        if (c == '\n') return line;
        // Tested after the line feed, so a line of exactly 64 bytes is still accepted and the 65th
        // byte refuses it.
        if (line.size() == HAND_OFF_LINE_LIMIT) return std::nullopt;
        line.push_back(c);
    }
}

std::vector<std::filesystem::path> parse_uri_list(std::string_view text) {
    std::vector<std::filesystem::path> files;
    // Lines may end in CR, LF or CRLF; no address holds either byte raw.
    std::string lines(text);
    // CRLF becomes two line feeds, and the empty line between them is skipped below. The pieces
    // are views into this string, so it must live as long as the loop.
    std::replace(lines.begin(), lines.end(), '\r', '\n');
    for (std::string_view line : split_at(lines, '\n')) {
        line = trim_ascii_space(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.size() < 5 || !ascii_iequal(line.substr(0, 5), "file:")) continue;
        std::string_view rest = line.substr(5);
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            const std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos) continue;
            const std::string_view host = rest.substr(0, slash);
            if (!host.empty() && !ascii_iequal(host, "localhost")) continue;
            rest.remove_prefix(slash);
        }
        if (!rest.starts_with('/')) continue;
        // Decoded only after the host is split off, so an escaped slash cannot shift where the
        // host ends.
        auto path = percent_decode(rest);
        // A NUL byte can name no file.
        if (!path || path->find('\0') != std::string::npos) continue;
        files.emplace_back(*path);
    }
    return files;
}

}  // namespace zk
