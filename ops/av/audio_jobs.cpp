// The six audio branches of the job builder. Every audio edit keeps its
// input's container and encodes the sound for it.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/catalog/catalog.hpp"
#include "core/media/encoding.hpp"
#include "ops/av/av_job.hpp"
#include "ops/av/job_parts.hpp"
#include "ops/edit/field_range.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

std::string own_ext(const JobInputs& in) { return lower_extension(in.inputs.front()); }

std::uint32_t output_rate(const MediaFacts& info) { return info.sample_rate.value_or(48000); }

// The kept sound of an automatic trim.
EditResult<std::pair<double, double>> sound_section(std::span<const PeakPair> peaks, std::optional<double> duration) {
    auto kept = kept_sound_span(peaks, duration);
    if (!kept) return std::unexpected(EditError::failed("there is no sound in this file"));
    return *kept;
}

}  // namespace

std::optional<std::pair<double, double>> sound_span(std::span<const PeakPair> peaks) {
    auto loud = [](const PeakPair& p) { return std::max(std::fabs(p.low), std::fabs(p.high)) > SILENCE_LEVEL; };
    auto first = std::find_if(peaks.begin(), peaks.end(), loud);
    if (first == peaks.end()) return std::nullopt;
    auto last = std::find_if(peaks.rbegin(), peaks.rend(), loud);
    const double k = static_cast<double>(first - peaks.begin());
    const double m = static_cast<double>(peaks.rend() - last - 1);
    return std::pair{k * 0.01, (m + 1) * 0.01};
}

std::optional<std::pair<double, double>> kept_sound_span(std::span<const PeakPair> peaks,
                                                         std::optional<double> duration) {
    auto sound = sound_span(peaks);
    if (!sound) return std::nullopt;
    double end = sound->second + 0.05;
    if (duration) end = std::min(end, *duration);
    return std::pair{std::max(sound->first - 0.05, 0.0), end};
}

std::vector<std::pair<double, double>> pieces_without_long_pauses(std::span<const PeakPair> peaks, double start,
                                                                  double end, double limit) {
    constexpr double BIN = 0.01;
    auto quiet = [](const PeakPair& p) { return std::max(std::fabs(p.low), std::fabs(p.high)) <= SILENCE_LEVEL; };
    std::vector<std::pair<double, double>> pieces;
    double from = start;
    auto pause = [&](double a, double b) {
        a = std::max(a, start);
        b = std::min(b, end);
        if (b - a <= limit) return;
        if (a + limit / 2 > from) pieces.emplace_back(from, a + limit / 2);
        from = b - limit / 2;
    };
    const std::size_t first = static_cast<std::size_t>(std::max(0.0, std::floor(start / BIN)));
    std::optional<std::size_t> run;
    for (std::size_t k = first; k < peaks.size() && static_cast<double>(k) * BIN < end; ++k) {
        if (quiet(peaks[k])) {
            if (!run) run = k;
        } else if (run) {
            pause(static_cast<double>(*run) * BIN, static_cast<double>(k) * BIN);
            run.reset();
        }
    }
    if (run) pause(static_cast<double>(*run) * BIN, end);
    if (end > from) pieces.emplace_back(from, end);
    return pieces;
}

EditResult<ToolJob> build_job(const AudioTrim& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    auto span = TRY(e.auto_ ? sound_section(in.facts.peaks, info.duration) : check_time_span(e.from, e.to, info.duration));
    const auto [start, end] = span;
    ArgList a{"-ss", time_text(start), "-to", time_text(end), "-i", "{in}"};
    if (info.has_video) append(a, {"-c:v", "copy"});
    double length = end - start;
    if (e.shorten_pauses) {
        // Cut at the samples, from the pauses the peaks show: each long pause
        // keeps half a second, a shorter one stays, nothing is added.
        const auto pieces = pieces_without_long_pauses(in.facts.peaks, start, end);
        if (pieces.size() > 1) {
            std::string graph = fmt::format("[0:a]asetpts=PTS-STARTPTS,asplit={}", pieces.size());
            for (std::size_t i = 0; i < pieces.size(); ++i) graph += fmt::format("[s{}]", i);
            length = 0.0;
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                const auto [from, to] = pieces[i];
                graph += fmt::format(";[s{0}]atrim=start={1}:end={2},asetpts=PTS-STARTPTS[p{0}]", i,
                                     fixed_text(from - start, 3), fixed_text(to - start, 3));
                length += to - from;
            }
            graph += ";";
            for (std::size_t i = 0; i < pieces.size(); ++i) graph += fmt::format("[p{}]", i);
            graph += fmt::format("concat=n={}:v=0:a=1[out]", pieces.size());
            append(a, {"-filter_complex", graph, "-map", "[out]"});
            if (info.has_video) append(a, {"-map", "0:v"});
        }
    }
    append(a, audio_args_for_container(own_ext(in)));
    a.emplace_back("{out}");
    return make_ffmpeg_job(in, std::move(a), " (trimmed)", own_ext(in), length);
}

EditResult<ToolJob> build_job(const AudioNormalize& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    for (const std::string_view field : {"lufs", "lra", "peak"})
        if (auto fault = range_fault(e, field)) return std::unexpected(std::move(*fault));
    if (!in.facts.loudness) return std::unexpected(EditError::failed("not measured"));
    const Loudness& measured = *in.facts.loudness;
    ArgList a{"-i", "{in}"};
    if (info.has_video) append(a, {"-c:v", "copy"});
    std::string filter = normalize_filter(measured.integrated, measured.true_peak, e.lufs, e.lra, e.peak, measured.first_pass);
    // An encoder that overshot is fed a sound limited that much lower, at the
    // rate it is written, so no resampling comes after the limiter.
    if (in.facts.ceiling_cut > 0.0) {
        const double limit = std::clamp(std::pow(10.0, (e.peak - in.facts.ceiling_cut) / 20.0), 0.0625, 1.0);
        filter += fmt::format(",aformat=sample_rates={},alimiter=limit={}:level=false:latency=true", output_rate(info),
                              fixed_text(limit, 5));
    }
    append(a, {"-af", filter, "-ar", int_text(output_rate(info))});
    append(a, audio_args_for_container(own_ext(in)));
    a.emplace_back("{out}");
    return make_ffmpeg_job(in, std::move(a), " (normalized)", own_ext(in), info.duration);
}

EditResult<ToolJob> build_job(const AudioBleep& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    if (e.at.empty()) return fail("at", "give at least one section");
    for (const Span& s : e.at) {
        if (!(s.from >= 0.0 && s.to > s.from))
            return fail("at", fmt::format("{}..{} s is not a stretch of time", num_text(s.from), num_text(s.to)));
    }
    const std::uint32_t rate = output_rate(info);
    // The sound is cut at the marks (to the sample) and the marked pieces
    // get the tone (1 kHz at 0.3 of full scale, as the preview plays it) in
    // every channel they have; the rest passes untouched. Time counts from
    // the first sample, as the preview counts it.
    std::vector<std::pair<double, double>> marked;
    for (const Span& s : e.at) marked.emplace_back(s.from, s.to);
    std::sort(marked.begin(), marked.end());
    std::vector<std::pair<double, double>> joined;
    for (const auto& m : marked) {
        if (!joined.empty() && m.first <= joined.back().second) joined.back().second = std::max(joined.back().second, m.second);
        else joined.push_back(m);
    }
    struct Piece {
        double from;
        std::optional<double> to;
        bool tone;
    };
    std::vector<Piece> pieces;
    double at = 0.0;
    for (const auto& [from, to] : joined) {
        if (info.duration && from >= *info.duration) break;
        if (from > at) pieces.push_back({at, from, false});
        pieces.push_back({from, to, true});
        at = to;
    }
    if (!info.duration || at < *info.duration) pieces.push_back({at, std::nullopt, false});
    std::string graph = fmt::format("[0:a]asetpts=PTS-STARTPTS,asplit={}", pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) graph += fmt::format("[s{}]", i);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        graph += fmt::format(";[s{}]atrim=start={}", i, fixed_text(p.from, 6));
        if (p.to) graph += fmt::format(":end={}", fixed_text(*p.to, 6));
        graph += ",asetpts=PTS-STARTPTS";
        if (p.tone) graph += fmt::format(",aeval=exprs='0.3*sin(6283.1855*(t+{}))':c=same", fixed_text(p.from, 6));
        graph += fmt::format("[p{}]", i);
    }
    graph += ";";
    for (std::size_t i = 0; i < pieces.size(); ++i) graph += fmt::format("[p{}]", i);
    graph += fmt::format("concat=n={}:v=0:a=1[out]", pieces.size());
    ArgList a{"-i", "{in}", "-filter_complex", graph, "-map", "[out]", "-ar", int_text(rate)};
    append(a, audio_args_for_container(own_ext(in)));
    a.emplace_back("{out}");
    return make_ffmpeg_job(in, std::move(a), " (bleeped)", own_ext(in), info.duration);
}

namespace {

enum class Side { Left, Right, Both };

// Which side each channel of an input with this many channels belongs to,
// in FFmpeg's usual order for the count (5.1: FL FR FC LFE BL BR): centre
// and low-frequency channels belong to both.
std::vector<Side> channel_sides(std::uint32_t count) {
    using enum Side;
    switch (count) {
        case 0:
        case 1: return {Both};
        case 3: return {Left, Right, Both};
        case 4: return {Left, Right, Both, Both};
        case 5: return {Left, Right, Both, Left, Right};
        case 6: return {Left, Right, Both, Both, Left, Right};
        case 7: return {Left, Right, Both, Both, Both, Left, Right};
        default: break;
    }
    std::vector<Side> sides(count);
    for (std::uint32_t i = 0; i < count; ++i) sides[i] = i == 2 || i == 3 ? Both : i % 2 == 0 ? Left : Right;
    return sides;
}

// One output channel (Both: the mono one) as the sum of the input channels
// it takes, each at the factor of its side.
std::string pan_sum(std::span<const Side> sides, Side out, float left, float right) {
    std::string sum;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const Side side = sides[i];
        if (out != Side::Both && side != out && side != Side::Both) continue;
        const float gain = out == Side::Left ? left
                           : out == Side::Right ? right
                           : side == Side::Left ? left / 2.0f
                           : side == Side::Right ? right / 2.0f
                                                 : (left + right) / 2.0f;
        sum += fmt::format("{}{}*c{}", sum.empty() ? "" : "+", fixed_text(gain, 3), i);
    }
    return sum;
}

}  // namespace

EditResult<ToolJob> build_job(const AudioChannels& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    for (auto [field, value] : {std::pair{"left", e.left}, std::pair{"right", e.right}}) {
        if (!(value >= 0.0f && value <= 2.0f)) return fail(field, num_text(value) + ": use 0 to 2");
    }
    // Every input channel reaches its side at its own level: no up-mix or
    // down-mix of FFmpeg's own, which would take 3 dB off a mono file and
    // level a 5.1 file down (and drop its low-frequency channel).
    const std::vector<Side> sides = channel_sides(info.channels.value_or(2));
    const std::string mix =
        e.mono ? fmt::format("pan=mono|c0={}", pan_sum(sides, Side::Both, e.left, e.right))
               : fmt::format("pan=stereo|c0={}|c1={}", pan_sum(sides, Side::Left, e.left, e.right),
                             pan_sum(sides, Side::Right, e.left, e.right));
    ArgList a{"-i", "{in}", "-c:v", "copy", "-af", mix};
    append(a, audio_args_for_container(own_ext(in)));
    a.emplace_back("{out}");
    return make_ffmpeg_job(in, std::move(a), e.mono ? " (mono)" : " (stereo)", own_ext(in), info.duration);
}

EditResult<ToolJob> build_job(const AudioFade& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    for (auto [field, value] : {std::pair{"fade_in", e.fade_in}, std::pair{"fade_out", e.fade_out}}) {
        if (!(value >= 0.0 && std::isfinite(value))) return fail(field, num_text(value) + ": must be 0 or more seconds");
        if (info.duration && value > *info.duration)
            return fail(field, fmt::format("{} s is longer than the file ({} s)", num_text(value),
                                           fixed_text(*info.duration, 3)));
    }
    std::vector<std::string> pieces;
    if (e.fade_in > 0) pieces.push_back(fmt::format("min(1,t/{})", fixed_text(e.fade_in, 3)));
    if (e.fade_out > 0) {
        if (!info.duration) return fail("fade_out", "this file does not say how long it is");
        pieces.push_back(
            fmt::format("max(0,min(1,({}-t)/{}))", fixed_text(*info.duration, 3), fixed_text(e.fade_out, 3)));
    }
    if (pieces.empty()) return fail("fade_in", "give `fade_in`, `fade_out` or both");
    ArgList a{"-i", "{in}", "-c:v", "copy", "-af", fmt::format("volume='{}':eval=frame", fmt::join(pieces, "*"))};
    append(a, audio_args_for_container(own_ext(in)));
    a.emplace_back("{out}");
    return make_ffmpeg_job(in, std::move(a), " (faded)", own_ext(in), info.duration);
}

EditResult<ToolJob> build_job(const AudioBitrate& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    if (e.kbps < 8 || e.kbps > 512) return fail("kbps", fmt::format("{}: use 8 to 512", e.kbps));
    const ArgList container = audio_args_for_container(own_ext(in));
    const bool has_rate = std::any_of(container.begin(), container.end(),
                                      [](const std::string& s) { return s == "-b:a" || s == "-q:a"; });
    if (!has_rate || container.size() < 2)
        return std::unexpected(EditError::message(
            fmt::format("{} files have no bitrate: convert to mp3, m4a, ogg or opus first", own_ext(in))));
    ArgList a{"-i", "{in}", "-c:v", "copy", container[0], container[1], "-b:a", fmt::format("{}k", e.kbps), "{out}"};
    return make_ffmpeg_job(in, std::move(a), fmt::format(" ({} kbps)", e.kbps), own_ext(in), info.duration);
}

}  // namespace zk
