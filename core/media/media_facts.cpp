#include "core/media/media_facts.hpp"

#include "core/media/file_memo.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/runner/runner.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds PROBE_TIMEOUT{60000};
// The report's stream lines come first; keep far more than any report.
constexpr std::size_t REPORT_LIMIT = 16u << 20;

std::optional<double> read_decimal(std::string_view s) {
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::uint32_t> read_u32(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> video_size(std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        auto at = rest.find_first_of(", ");
        std::string_view piece = trim_ascii_space(rest.substr(0, at));
        rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
        auto x = piece.find('x');
        if (x == std::string_view::npos || x == 0) continue;
        auto w = read_u32(piece.substr(0, x));
        auto h = read_u32(piece.substr(x + 1));
        if (w && h && *w > 0 && *h > 0) return std::pair{*w, *h};
    }
    return std::nullopt;
}

std::optional<double> video_frame_rate(std::string_view text) {
    for (auto part : split_at(text, ',')) {
        part = trim_ascii_space(part);
        if (part.ends_with(" fps") || part.ends_with(" tbr"))
            return read_decimal(trim_ascii_space(part.substr(0, part.size() - 4)));
    }
    return std::nullopt;
}

std::optional<std::uint32_t> layout_channels(std::string_view part) {
    struct Row {
        std::string_view name;
        std::uint32_t channels;
    };
    static constexpr Row rows[] = {{"mono", 1}, {"stereo", 2}, {"2.1", 3},       {"3.0", 3},       {"4.0", 4},
                                   {"quad", 4}, {"5.0", 5},    {"5.0(side)", 5}, {"5.1", 6},       {"5.1(side)", 6},
                                   {"7.1", 8}};
    for (const auto& r : rows)
        if (part == r.name) return r.channels;
    constexpr std::string_view tail = " channels";
    if (part.size() >= 10 && part.ends_with(tail)) {
        std::string_view n = part.substr(0, part.size() - tail.size());
        if (!n.empty() && n.front() != '+') return read_u32(n);
    }
    return std::nullopt;
}

void read_audio(std::string_view text, MediaFacts& facts) {
    auto parts = split_at(text, ',');
    for (auto& p : parts) p = trim_ascii_space(p);
    if (!parts.empty()) {
        auto w = split_ascii_words(parts.front());
        if (!w.empty()) facts.audio_codec = std::string(w.front());
    }
    for (auto p : parts) {
        if (p.ends_with(" Hz")) {
            facts.sample_rate = read_u32(trim_ascii_space(p.substr(0, p.size() - 3)));
            break;
        }
    }
    for (auto p : parts) {
        if (auto n = layout_channels(p)) {
            facts.channels = n;
            break;
        }
    }
}

std::uint32_t rotation_of(double reported) {
    double r = std::fmod(-reported, 360.0);
    if (r < 0) r += 360.0;
    r = std::round(r);
    if (!(r >= 0)) return 0;  // not a number
    std::uint32_t turn = r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
    return turn % 360;
}

EngineResult<CapturedRun> run_probe(const fs::path& program, std::vector<std::string> args, const CancelFlag& cancel) {
    ToolCapture limits;
    limits.timeout = PROBE_TIMEOUT;
    limits.err_tail = REPORT_LIMIT;
    auto run = capture_tool(program, std::move(args), cancel, limits);
    if (!run) return std::unexpected(EngineError::from_io(run.error()));
    if (run->end == CaptureEnd::Cancelled) return std::unexpected(EngineError::cancelled());
    if (run->end == CaptureEnd::TimedOut)
        return std::unexpected(EngineError::tool_failed("FFmpeg", "the file could not be read within 60 seconds"));
    return std::move(*run);
}

std::vector<std::string> report_args(const fs::path& input) {
    return {"-hide_banner", "-protocol_whitelist", "file,pipe", "-i", ffmpeg_path_arg(input)};
}

const CancelFlag& never_cancelled() {
    static const CancelFlag flag{false};
    return flag;
}

}  // namespace

std::optional<double> parse_duration_line(std::string_view line) {
    constexpr std::string_view key = "Duration:";
    if (!line.starts_with(key)) return std::nullopt;
    std::string_view rest = line.substr(key.size());
    rest = trim_ascii_space(rest.substr(0, rest.find(',')));
    auto parts = split_at(rest, ':');
    if (parts.size() < 3) return std::nullopt;
    auto h = read_decimal(parts[0]);
    auto m = read_decimal(parts[1]);
    auto s = read_decimal(parts[2]);
    if (!h || !m || !s) return std::nullopt;
    double total = *h * 3600.0 + *m * 60.0 + *s;
    if (!(total > 0)) return std::nullopt;
    return total;
}

EngineResult<MediaFacts> media_facts_from_report(std::string_view report) {
    MediaFacts facts;
    std::string text = utf8_lossy(report);
    bool video_context = false;
    bool video_chosen = false, audio_chosen = false;
    for (auto raw : split_at(text, '\n')) {
        std::string_view line = trim_ascii_space(raw);
        if (line.starts_with("Duration:")) {
            facts.duration = parse_duration_line(line);
            continue;
        }
        if (line.starts_with("Stream #0:")) {
            auto v = line.find("Video:");
            if (v != std::string_view::npos) {
                std::string_view after = line.substr(v + 6);
                if (video_chosen || after.find("(attached pic)") != std::string_view::npos) {
                    video_context = false;
                    continue;
                }
                video_chosen = true;
                video_context = true;
                facts.has_video = true;
                facts.size = video_size(after);
                facts.frame_rate = video_frame_rate(after);
                continue;
            }
            video_context = false;
            auto a = line.find("Audio:");
            if (a != std::string_view::npos && !audio_chosen) {
                audio_chosen = true;
                facts.has_audio = true;
                read_audio(line.substr(a + 6), facts);
            }
            continue;
        }
        constexpr std::string_view head = "displaymatrix: rotation of ";
        constexpr std::string_view tail = " degrees";
        if (video_context && line.size() >= 35 && line.starts_with(head) && line.ends_with(tail)) {
            auto value = read_decimal(line.substr(head.size(), line.size() - head.size() - tail.size()));
            if (value) {
                facts.rotation = rotation_of(*value);
                if ((facts.rotation == 90 || facts.rotation == 270) && facts.size)
                    std::swap(facts.size->first, facts.size->second);
            }
        }
    }
    if (!facts.has_video && !facts.has_audio)
        return std::unexpected(EngineError::tool_failed("FFmpeg", "no audio or video in this file"));
    return facts;
}

EngineResult<MediaFacts> media_stream_info(const ToolInventory& inventory, const fs::path& input,
                                           const CancelFlag& cancel) {
    if (!inventory.ffmpeg) return std::unexpected(EngineError::tool_not_found("FFmpeg"));
    // A window's Apply probes the file its preview probed: once is enough.
    static FileMemo<MediaFacts> probed;
    if (auto known = probed.find(input)) return *known;
    // FFmpeg ends with an error because no output is named: expected.
    auto run = TRY(run_probe(*inventory.ffmpeg, report_args(input), cancel));
    auto facts = media_facts_from_report(run.err);
    if (facts) probed.keep(input, *facts);
    return facts;
}

EngineResult<MediaFacts> media_stream_info(const ToolInventory& inventory, const fs::path& input) {
    return media_stream_info(inventory, input, never_cancelled());
}

DurationProbe probe_duration(bool wanted, const ToolInventory& inventory, const fs::path& ffmpeg,
                             const fs::path& input, const CancelFlag& cancel) {
    if (!wanted) return {};
    DurationProbe none{DurationProbe::Kind::None, 0.0};
    if (inventory.ffmpeg) {
        fs::path ffprobe = inventory.ffmpeg->parent_path() / "ffprobe";
        std::error_code ec;
        if (fs::is_regular_file(ffprobe, ec)) {
            auto run = run_probe(ffprobe,
                                 {"-v", "error", "-protocol_whitelist", "file,pipe", "-show_entries",
                                  "format=duration", "-of", "csv=p=0", ffmpeg_path_arg(input)},
                                 cancel);
            if (!run) return none;
            auto v = read_decimal(trim_ascii_space(utf8_lossy(run->out)));
            if (v && *v > 0) return {DurationProbe::Kind::Seconds, *v};
            return none;
        }
    }
    auto run = run_probe(ffmpeg, report_args(input), cancel);
    if (!run) return none;
    std::string text = utf8_lossy(run->err);
    for (auto raw : split_at(text, '\n')) {
        std::string_view line = trim_ascii_space(raw);
        if (!line.starts_with("Duration:")) continue;
        if (auto d = parse_duration_line(line)) return {DurationProbe::Kind::Seconds, *d};
        return none;
    }
    return none;
}

DurationProbe probe_duration(bool wanted, const ToolInventory& inventory, const fs::path& ffmpeg,
                             const fs::path& input) {
    return probe_duration(wanted, inventory, ffmpeg, input, never_cancelled());
}

std::optional<double> find_prefixed_value(std::string_view text, std::string_view prefix) {
    for (auto raw : split_at(text, '\n')) {
        std::string_view line = trim_ascii_space(raw);
        if (!line.starts_with(prefix)) continue;
        auto w = split_ascii_words(line.substr(prefix.size()));
        if (w.empty()) return std::nullopt;
        return read_decimal(w.front());
    }
    return std::nullopt;
}

void add_peak_sample(PeakBins& peaks, float sample) {
    if (peaks.channel_count == 0) return;
    if (peaks.next_channel < peaks.running.size()) {
        auto& pair = peaks.running[peaks.next_channel];
        if (sample < pair.first) pair.first = sample;
        if (sample > pair.second) pair.second = sample;
    }
    if (++peaks.next_channel >= peaks.channel_count) {
        peaks.next_channel = 0;
        ++peaks.frames_in_bin;
        if (peaks.frames_in_bin >= peaks.bin_frames) flush_peak_bins(peaks);
    }
}

void add_peak_samples(PeakBins& peaks, std::span<const float> samples) {
    const std::size_t channels = peaks.channel_count;
    if (channels == 0 || peaks.running.size() < channels) {
        for (float v : samples) add_peak_sample(peaks, v);
        return;
    }
    std::size_t i = 0;
    // Up to the start of a whole frame, one by one; then whole frames.
    while (i < samples.size() && peaks.next_channel != 0) add_peak_sample(peaks, samples[i++]);
    auto* run = peaks.running.data();
    const std::size_t bin_frames = std::max<std::size_t>(peaks.bin_frames, 1);
    // The rest of the current bin per channel in one pass, the running
    // pair held in registers.
    while (samples.size() - i >= channels) {
        const std::size_t frames = std::min((samples.size() - i) / channels, bin_frames - peaks.frames_in_bin);
        const float* at = samples.data() + i;
        for (std::size_t c = 0; c < channels; ++c) {
            float low = run[c].first, high = run[c].second;
            for (std::size_t f = 0; f < frames; ++f) {
                const float v = at[f * channels + c];
                low = v < low ? v : low;
                high = v > high ? v : high;
            }
            run[c] = {low, high};
        }
        i += frames * channels;
        peaks.frames_in_bin += frames;
        if (peaks.frames_in_bin >= bin_frames) flush_peak_bins(peaks);
    }
    while (i < samples.size()) add_peak_sample(peaks, samples[i++]);
}

void flush_peak_bins(PeakBins& peaks) {
    std::size_t n = std::min(peaks.running.size(), peaks.bins.size());
    for (std::size_t c = 0; c < n; ++c) {
        peaks.bins[c].push_back(peaks.running[c]);
        peaks.running[c] = PeakBins::EMPTY;
    }
    peaks.frames_in_bin = 0;
}

}  // namespace zk
