#pragma once
// Built-in subtitle conversion: SubRip, WebVTT and other "-->" timed text
// into SubRip, WebVTT or plain text.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

struct Cue {
    std::string text;  // lines joined with line feeds
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;

    bool operator==(const Cue&) const = default;
};

// The numbers are the built-in route's parameter byte.
enum class SubtitleFormat : std::uint8_t { SubRip = 0, WebVtt = 1, PlainText = 2 };

// Output bytes, or the message of why nothing could be made.
std::expected<std::string, std::string> convert_subtitles(std::string_view input, SubtitleFormat target);

// Cues of an already decoded (UTF-8) text, in file order.
std::vector<Cue> parse_subtitle_cues(std::string_view text);

std::optional<std::uint64_t> parse_cue_time(std::string_view text);
std::string format_cue_time(std::uint64_t ms, char separator);
std::string clean_cue_text(std::string_view text, bool keep_formatting);

}  // namespace zk
