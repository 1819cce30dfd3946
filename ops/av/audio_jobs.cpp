// The six audio branches of the job builder. Every audio edit keeps its
// input's container and encodes the sound for it.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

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

EditResult<ToolJob> build_job(const AudioTrim& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    auto span = TRY(e.auto_ ? sound_section(in.facts.peaks, info.duration) : check_time_span(e.from, e.to, info.duration));
    const auto [start, end] = span;
    ArgList a{"-ss", time_text(start), "-to", time_text(end), "-i", "{in}"};
    if (info.has_video) append(a, {"-c:v", "copy"});
    // Only silence longer than half a second counts as a pause, and half a
    // second of it stays: without the duration every pause would vanish.
    if (e.shorten_pauses)
        append(a, {"-af", "silenceremove=stop_periods=-1:stop_threshold=-50dB:stop_duration=0.5:stop_silence=0.5"});
    append(a, audio_args_for_container(own_ext(in)));
    a.emplace_back("{out}");
    return make_ffmpeg_job(in, std::move(a), " (trimmed)", own_ext(in), end - start);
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
    std::string spans;
    for (const Span& s : e.at) {
        if (!(s.from >= 0.0 && s.to > s.from))
            return fail("at", fmt::format("{}..{} s is not a stretch of time", num_text(s.from), num_text(s.to)));
        // The end is not part of the section, so that touching sections
        // beep once where they meet.
        spans += fmt::format("{}gte(t,{})*lt(t,{})", spans.empty() ? "" : "+", fixed_text(s.from, 6),
                             fixed_text(s.to, 6));
    }
    const std::uint32_t rate = output_rate(info);
    // Decided for every sample, not for every decoded block, so the edges
    // land on the marks; every channel is kept, each gets the tone (1 kHz at
    // 0.3 of full scale, as the preview plays it). Time counts from the
    // first sample, as the preview counts it.
    const std::string graph = fmt::format(
        "[0:a]asetpts=PTS-STARTPTS,aeval=exprs='if({0},0.3*sin(6283.1855*t),val(ch))':c=same[out]", spans);
    ArgList a{"-i", "{in}", "-filter_complex", graph, "-map", "[out]", "-ar", int_text(rate)};
    append(a, audio_args_for_container(own_ext(in)));
    a.emplace_back("{out}");
    return make_ffmpeg_job(in, std::move(a), " (bleeped)", own_ext(in), info.duration);
}

EditResult<ToolJob> build_job(const AudioChannels& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    for (auto [field, value] : {std::pair{"left", e.left}, std::pair{"right", e.right}}) {
        if (!(value >= 0.0f && value <= 2.0f)) return fail(field, num_text(value) + ": use 0 to 2");
    }
    const std::string mix =
        e.mono ? fmt::format("pan=mono|c0={}*c0+{}*c1", fixed_text(e.left / 2.0f, 3), fixed_text(e.right / 2.0f, 3))
               : fmt::format("pan=stereo|c0={}*c0|c1={}*c1", fixed_text(e.left, 3), fixed_text(e.right, 3));
    ArgList a{"-i", "{in}", "-c:v", "copy", "-af", "aformat=channel_layouts=stereo," + mix};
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
