#pragma once
// The standby's hand-off: one line "X Y" or "X Y RING" on standard input,
// and the text/uri-list of dragged files. Plain parsing, no window.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/overlay/overlay_app.hpp"

namespace zk {

// Longest hand-off line read, line feed excluded.
inline constexpr std::size_t HAND_OFF_LINE_LIMIT = 64;

// Two signed 32-bit decimals and an optional ring 0..2 (optional "+"),
// separated by white space, nothing else; valid UTF-8. None otherwise.
std::optional<HandOff> parse_hand_off_line(std::string_view line);

// Reads one line from the descriptor, a byte at a time so that nothing past
// it is taken: the bytes before the line feed (or the end of input). None at
// the end of input before any byte, on a read error, or when the line is
// longer than the limit.
std::optional<std::string> read_hand_off_line(int fd);

// The local files of a text/uri-list: "file:" addresses with an empty or
// "localhost" host, percent escapes decoded; comments, other schemes and
// other hosts are skipped.
std::vector<std::filesystem::path> parse_uri_list(std::string_view text);

}  // namespace zk
