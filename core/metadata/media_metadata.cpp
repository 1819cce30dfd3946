// Tags and chapters of audio and video files: read from FFmpeg's "-i"
// report, written back through an FFMETADATA side file with stream copy.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/metadata/metadata_routes.hpp"
#include "core/output/naming.hpp"
#include "core/runner/runner.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

// A hung or very slow probe is cut off after this long. The message for a timed-out read spells
// out the same 60 seconds, so both have to change together, as do the hour below and its message.
constexpr auto READ_TIMEOUT = std::chrono::milliseconds(60'000);
// Stream copy of a large file is bound by the disk; an hour is far beyond it.
constexpr auto WRITE_TIMEOUT = std::chrono::milliseconds(3'600'000);
// 16 MiB of FFmpeg's error stream. The parser takes tags only after the "Input #" line near the
// report's start, so the limit has to hold the report as a whole, not just its last lines.
constexpr std::size_t REPORT_LIMIT = 16u << 20;

// The number after `word` in `text`, up to the next comma or blank.
double number_after(std::string_view text, std::string_view word) {
    // The first match of `word` counts. In "start 0.000000, end 10.500000" the words "start " and
    // "end " give 0.0 and 10.5. A missing word, an empty or half-numeric token, infinity and NaN
    // all give 0.0, so a chapter's times are finite whatever the report says.
    auto at = text.find(word);
    if (at == std::string_view::npos) return 0.0;
    std::string_view rest = text.substr(at + word.size());
    rest = rest.substr(0, rest.find_first_of(", \t"));
    // strtod needs a terminated string, which a view into the report does not offer.
    std::string s(rest);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v)) return 0.0;
    return v;
}

// The result points into `text`, so the caller has to keep that storage alive while it uses the
// lines. "a\n\nb\r\n" gives "a", "" and "b": blank lines stay, and a final line break adds no
// empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// FFmpeg's last words usually name the cause, so the search runs from the end past blank lines. An
// error stream without a single non-blank line yields "failed", so the message is not left empty.
std::string last_error_line(std::string_view err) {
    std::string text = utf8_lossy(err);
    auto lines = lines_of(text);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (auto t = trim_ascii_space(*it); !t.empty()) return std::string(t);
    return "failed";
}

// Entries keep their order from the list. Those whose source is not a TextTag are passed over,
// whatever their group, and `match` picks the section being written.
void append_entry_lines(std::string& out, const std::vector<MetadataEntry>& entries,
                        const std::function<bool(const MetadataGroup&)>& match) {
    for (const auto& e : entries)
        if (std::holds_alternative<TextTag>(e.source) && match(e.group))
            out += fmt::format("{}={}\n", ffmetadata_escape(e.key), ffmetadata_escape(e.value));
}

}  // namespace

// Walks the report once with two pieces of state: `section`, the group that tags now belong to,
// and `block_indent`, the indent of the open "Metadata:" line. Headings set the section, and
// deeper lines under "Metadata:" become entries of it.
EngineResult<FileMetadata> media_metadata_from_report(std::string_view report, const std::filesystem::path& input) {
    using Kind = MetadataGroup::Kind;
    FileMetadata md;
    md.metadata_kind = MetadataKind::Media;
    bool seen_input = false;
    std::optional<MetadataGroup> section;
    std::optional<std::size_t> block_indent;
    // A named copy, because the views from lines_of point into it for the whole loop.
    const std::string text = utf8_lossy(report);
    for (std::string_view line : lines_of(text)) {
        std::string_view t = trim_ascii_space(line);
        std::size_t indent = 0;
        while (indent < line.size() && is_ascii_space(line[indent])) ++indent;
        if (line.starts_with("Input #")) {
            // One input is described, so a second "Input #" ends the walk, just as the output and
            // mapping parts do below.
            if (seen_input) break;
            seen_input = true;
            section = MetadataGroup{Kind::File, {}, 0};
            block_indent.reset();
            continue;
        }
        if (line.starts_with("Output #") || line.starts_with("Stream mapping")) break;
        // Depth alone marks a tag line. Under "  Metadata:" (indent 2), "    title : Song: One"
        // has indent 4 and splits at its first colon into "title" and "Song: One". Testing this
        // before the headings keeps a tag that reads like "Stream #" from being counted as a
        // stream.
        if (block_indent && indent > *block_indent) {
            auto colon = t.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view key = trim_ascii_space(t.substr(0, colon));
            std::string_view value = t.substr(colon + 1);
            // One blank belongs to the report's layout; further leading blanks are part of the
            // value.
            if (value.starts_with(' ')) value.remove_prefix(1);
            if (!key.empty()) {
                if (!section) continue;
                MetadataEntry e;
                e.key = std::string(key);
                e.value = std::string(value);
                e.group = *section;
                e.source = TextTag{};
                e.editable = true;
                md.entries.push_back(std::move(e));
            } else if (!md.entries.empty()) {
                // A line with nothing before its colon continues the previous value, which is how
                // FFmpeg prints values of several lines.
                md.entries.back().value += '\n';
                md.entries.back().value += value;
            }
            continue;
        }
        // A line no deeper than "Metadata:" closes the block and is then looked at as a possible
        // heading itself.
        block_indent.reset();
        if (t == "Metadata:") {
            block_indent = indent;
        } else if (t.starts_with("Chapter #")) {
            // The chapter is stored first, so the size is its number counted from 1;
            // ffmetadata_text relies on that when it compares with `c + 1`.
            md.chapters.emplace_back(number_after(t, "start "), number_after(t, "end "));
            section = MetadataGroup{Kind::Chapter, {}, md.chapters.size()};
        } else if (t.starts_with("Stream #")) {
            // Streams too are numbered from 1, across all kinds: a video stream followed by an
            // audio stream are tracks 1 and 2. A stream line naming none of the kinds below stays
            // "Data".
            ++md.stream_count;
            std::string kind = "Data";
            for (std::string_view k : {"Video", "Audio", "Subtitle", "Data", "Attachment"}) {
                if (t.find(fmt::format(": {}:", k)) != std::string_view::npos) {
                    kind = std::string(k);
                    break;
                }
            }
            section = MetadataGroup{Kind::Track, kind, md.stream_count};
        } else if (indent < 3 && !t.empty() && t != "Chapters:" && !t.starts_with("Duration")) {
            section.reset();
        }
    }
    if (md.stream_count == 0)
        return std::unexpected(product_error(fmt::format("{}: not an audio or video file", input.string())));
    return md;
}

EngineResult<FileMetadata> read_media_metadata(const ToolInventory& inventory, const std::filesystem::path& input,
                                               const CancelFlag& cancel) {
    if (!inventory.ffmpeg) return std::unexpected(EngineError::tool_not_found("FFmpeg"));
    ToolCapture limits;
    limits.timeout = READ_TIMEOUT;
    limits.err_tail = REPORT_LIMIT;
    auto run = capture_tool(*inventory.ffmpeg,
                            {"-hide_banner", "-protocol_whitelist", "file,pipe", "-i", ffmpeg_path_arg(input)},
                            cancel, limits);
    if (!run) return std::unexpected(EngineError::from_io(run.error()));
    if (run->end == CaptureEnd::Cancelled) return std::unexpected(EngineError::cancelled());
    if (run->end == CaptureEnd::TimedOut)
        return std::unexpected(EngineError::tool_failed("FFmpeg", "the file could not be read within 60 seconds"));
    // The exit status is not consulted: FFmpeg run with "-i" and no output reports an error even
    // for a good file. Whether any stream was listed decides instead.
    return media_metadata_from_report(run->err, input);
}

// These five characters have a meaning in FFMETADATA, and a backslash makes them literal: "a=b;c"
// becomes "a\=b\;c". An escaped line break lets a value of several lines stay with its key.
std::string ffmetadata_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') out += '\\';
        out += c;
    }
    return out;
}

std::int64_t chapter_millis(double seconds) {
    if (std::isnan(seconds)) return 0;
    double ms = std::round(seconds * 1000.0);  // half away from zero
    // The bound is 2^63, the nearest double to the largest int64. Casting it or anything beyond
    // would be undefined, so such times are clamped, infinities included. An ordinary 12.5 seconds
    // becomes 12500.
    if (ms >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

std::string ffmetadata_text(const FileMetadata& md) {
    using Kind = MetadataGroup::Kind;
    std::string out = ";FFMETADATA1\n";
    // File tags come first, since a line after a bracketed heading belongs to that section.
    append_entry_lines(out, md.entries, [](const MetadataGroup& g) { return g.kind == Kind::File; });
    for (std::uint64_t n = 1; n <= md.stream_count; ++n) {
        // Written even for a stream without tags, because media_metadata_args pairs sections with
        // streams by position. If only track 2 has tags, an empty first section keeps them from
        // landing on track 1.
        out += "[STREAM]\n";
        std::optional<std::string> kind;
        for (const auto& e : md.entries)
            if (e.group.kind == Kind::Track && e.group.number == n && std::holds_alternative<TextTag>(e.source)) {
                // The first tagged entry settles the track's kind; entries with the same number
                // but another kind are left out.
                kind = e.group.track_kind;
                break;
            }
        if (!kind) continue;
        append_entry_lines(out, md.entries, [&](const MetadataGroup& g) {
            return g.kind == Kind::Track && g.number == n && g.track_kind == *kind;
        });
    }
    for (std::size_t c = 0; c < md.chapters.size(); ++c) {
        out += fmt::format("[CHAPTER]\nTIMEBASE=1/1000\nSTART={}\nEND={}\n", chapter_millis(md.chapters[c].first),
                           chapter_millis(md.chapters[c].second));
        append_entry_lines(out, md.entries,
                           [&](const MetadataGroup& g) { return g.kind == Kind::Chapter && g.number == c + 1; });
    }
    return out;
}

std::vector<std::string> media_metadata_args(const std::filesystem::path& input, const std::filesystem::path& side_file,
                                             const std::filesystem::path& output, std::uint64_t stream_count) {
    // Both inputs are held to plain files, so nothing they name can reach
    // the network or another protocol.
    std::vector<std::string> args{"-v", "error", "-y", "-protocol_whitelist", "file,pipe", "-i", ffmpeg_path_arg(input),
                                  "-f", "ffmetadata", "-protocol_whitelist", "file,pipe", "-i",
                                  ffmpeg_path_arg(side_file), "-map", "0", "-c", "copy", "-map_metadata", "1",
                                  "-map_chapters", "1"};
    // FFmpeg counts from 0 here, so track 1 is `s:0`. Input 1 is the side file, and its n-th
    // [STREAM] section goes to the n-th output stream.
    for (std::uint64_t s = 0; s < stream_count; ++s) {
        args.push_back(fmt::format("-map_metadata:s:{}", s));
        args.push_back(fmt::format("1:s:{}", s));
    }
    // With the bitexact flag the muxer leaves out its own version-dependent marks, such as an
    // encoder tag. The output path comes last because FFmpeg applies options to the file named
    // after them.
    args.insert(args.end(), {"-fflags", "+bitexact", ffmpeg_path_arg(output)});
    return args;
}

EngineResult<void> write_media_metadata(const FileMetadata& md, const ToolInventory& inventory,
                                        const std::filesystem::path& input, const std::filesystem::path& output,
                                        const CancelFlag& cancel) {
    if (!inventory.ffmpeg) return std::unexpected(EngineError::tool_not_found("FFmpeg"));
    // The side file gets a fresh hidden name of its own beside the output, so
    // it can never replace a file that happens to be there.
    std::filesystem::path folder = output.parent_path();
    // A bare file name has no parent path, so the side file goes to the current folder.
    if (folder.empty()) folder = ".";
    auto side = create_work_file(folder, "ffmeta.txt");
    if (!side) return std::unexpected(EngineError::from_io(side.error()));
    TempPaths temps;
    temps.add(*side);
    if (auto w = write_file(*side, ffmetadata_text(md)); !w) return std::unexpected(EngineError::from_io(w.error()));

    ToolCapture limits;
    limits.timeout = WRITE_TIMEOUT;
    auto run = capture_tool(*inventory.ffmpeg, media_metadata_args(input, *side, output, md.stream_count), cancel, limits);
    // FFmpeg has ended by now, so the side file goes before the result is looked at, whatever the
    // outcome.
    remove_temp_paths(temps.paths());
    if (!run) return std::unexpected(EngineError::from_io(run.error()));
    if (run->end == CaptureEnd::Cancelled) return std::unexpected(EngineError::cancelled());
    if (run->end == CaptureEnd::TimedOut)
        return std::unexpected(EngineError::tool_failed("FFmpeg", "the metadata could not be written within an hour"));
    std::error_code ec;
    // The caller's work file exists beforehand, so an empty one counts as none.
    const bool made = std::filesystem::is_regular_file(output, ec) && std::filesystem::file_size(output, ec) > 0 && !ec;
    // Success takes both a good exit status and a non-empty output. file_size returns a huge
    // number on failure, which is why `made` also checks `ec`.
    if (run->status.success() && made) return {};
    return std::unexpected(EngineError::tool_failed("FFmpeg", last_error_line(run->err)));
}

}  // namespace zk
