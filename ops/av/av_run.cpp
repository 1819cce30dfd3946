// The audio and video edit runner: probe every input, run the pass an edit
// needs, then the edit's own FFmpeg job (or the frames and the waveform).
#include "ops/av/av_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/engine/run_one.hpp"
#include "core/media/container_facts.hpp"
#include "core/media/encoding.hpp"
#include "core/output/naming.hpp"
#include "core/runner/runner.hpp"
#include "ops/av/job_parts.hpp"
#include "ops/edit/edit_env.hpp"
#include "ops/picture_input/picture_input.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

EditResult<ProbeFacts> probe_inputs(const AvRun& run) {
    ProbeFacts facts;
    for (const auto& input : run.inputs) {
        auto info = media_stream_info(run.tools, input, run.cancel);
        if (!info) return std::unexpected(edit_error_from_engine(info.error()));
        facts.infos.push_back(std::move(*info));
    }
    return facts;
}

template <class R>
EditResult<fs::path> run_job(const R& edit, const AvRun& run, const ProbeFacts& facts) {
    auto job = TRY(build_job(edit, JobInputs{run.inputs, facts, run.tools.capabilities}));
    auto made = run_tool_job(job, run.out_folder, run.tools, run.cancel, run.progress);
    if (!made) return std::unexpected(edit_error_from_engine(made.error()));
    return *made;
}

// Probe, then the job: the edits that need nothing more.
template <class R>
EditResult<fs::path> probe_and_run(const R& edit, const AvRun& run) {
    auto facts = TRY(probe_inputs(run));
    return run_job(edit, run, facts);
}

EditResult<ProbeFacts> probe_with_peaks(const AvRun& run) {
    auto facts = TRY(probe_inputs(run));
    auto peaks = read_peaks(run.tools, run.inputs.front(), run.cancel);
    if (!peaks) return std::unexpected(edit_error_from_engine(peaks.error()));
    facts.peaks = std::move(*peaks);
    return facts;
}

}  // namespace

PictureSize shape_size(Shape shape) {
    switch (shape) {
        case Shape::Portrait: return {1080, 1920};
        case Shape::Square: return {1080, 1080};
        case Shape::Landscape: break;
    }
    return {1920, 1080};
}

std::vector<std::string> waveform_video_args(const fs::path& lit, const fs::path& dim, double length,
                                             std::span<const std::string> capabilities) {
    const std::string position = "t/" + fixed_text(length, 3);
    const std::string graph = fmt::format(
        "[0:v]loop=loop=-1:size=1:start=0[lit];[1:v]loop=loop=-1:size=1:start=0,pad=iw*2:ih:0:0,"
        "crop=iw/2:ih:x='iw/2*{0}':y=0[dim];[lit][dim]overlay=x='main_w*{0}':y=0,format=yuv420p[v]",
        position);
    // The stills' inputs as every FFmpeg input: an output folder named like
    // "100%done" never turns them into a frame pattern.
    std::vector<std::string> args;
    for (const fs::path& still : {lit, dim}) {
        args.insert(args.end(), {"-framerate", "30"});
        std::vector<std::string> input = ffmpeg_input_args(still);
        args.insert(args.end(), input.begin(), input.end());
    }
    for (const char* a : {"-i", "{in}", "-filter_complex"}) args.emplace_back(a);
    args.push_back(graph);
    for (const char* a : {"-map", "[v]", "-map", "2:a"}) args.emplace_back(a);
    std::vector<std::string> video = video_encode_args(capabilities);
    args.insert(args.end(), video.begin(), video.end());
    std::vector<std::string> sound = default_audio_args();
    args.insert(args.end(), sound.begin(), sound.end());
    // The looped stills outlast the sound by a frame queue or more; the
    // length is what it must be.
    for (const char* a : {"-shortest", "-t"}) args.emplace_back(a);
    args.push_back(fixed_text(length, 3));
    args.emplace_back("{out}");
    return args;
}

namespace {

// The bars lit up from left to right as the sound plays: a bright and a dim
// picture, both looped, with the dim one slid away behind the playing edge.
EditResult<fs::path> waveform_video(const AvRun& run, const ProbeFacts& facts, PictureSize size, Rgb color) {
    const MediaFacts& info = facts.infos.front();
    const double length = info.duration && *info.duration > 0.1 ? *info.duration : 0.1;
    auto work = create_work_dir(run.out_folder);
    if (!work) return std::unexpected(EditError::failed(work.error().text));
    TempPaths temps;
    temps.add(*work);
    const fs::path lit = *work / "lit.png", dim = *work / "dim.png";
    for (auto [path, brightness] : {std::pair{lit, 1.0f}, std::pair{dim, 0.3f}}) {
        auto written = write_png(draw_waveform_bars(facts.peaks, size.width, size.height, size.width / 16, color, brightness), path);
        if (!written) return std::unexpected(edit_error_from_engine(written.error()));
    }
    ArgList args = waveform_video_args(lit, dim, length, run.tools.capabilities);
    const ToolJob job =
        compress_tool_job(run.inputs.front(), std::move(args), "mp4", ToolKind::FFmpeg, length, " (visualizer)");
    auto made = run_tool_job(job, run.out_folder, run.tools, run.cancel, run.progress);
    if (!made) return std::unexpected(edit_error_from_engine(made.error()));
    return *made;
}

// A copied cut starts at the key frame at or before `from`; the result's
// length tells where that was. More than a second early is worth a word.
void note_early_key_frame(const VideoTrim& e, const MediaFacts& input, const fs::path& made, const AvRun& run) {
    const auto span = check_time_span(e.from, e.to, input.duration);
    if (!span) return;
    const auto [start, end] = *span;
    std::optional<double> made_length;
    if (const auto own = read_container_facts(made); own && !own->incomplete) made_length = own->duration;
    if (!made_length) {
        const auto result = media_stream_info(run.tools, made, run.cancel);
        if (result) made_length = result->duration;
    }
    if (!made_length) return;
    const double key = std::max(0.0, end - *made_length);
    if (start - key <= 1.0) return;
    const std::string note =
        fmt::format("the fast cut starts at the nearest key frame, at {} s, {} s before the start asked for; an exact "
                    "cut starts there",
                    fixed_text(key, 2), fixed_text(start - key, 2));
    record_job_note_texts(made, std::span(&note, 1));
}

// The limit holds for the file as written: lossy encoders (and the
// normaliser's own first moments) can overshoot what they were given. An
// overshoot is made again with the sound held lower by the excess and a
// margin, until the written peak stays under the limit.
EditResult<fs::path> normalized_under_the_limit(const AudioNormalize& e, const AvRun& run, ProbeFacts& facts) {
    constexpr int ATTEMPTS = 4;
    constexpr double MARGIN = 0.3;  // dB
    for (int attempt = 1;; ++attempt) {
        auto made = TRY(run_job(e, run, facts));
        auto peak = written_true_peak(run.tools, made, run.cancel);
        if (peak && *peak <= e.peak) return made;
        std::error_code ec;
        fs::remove(made, ec);
        if (!peak) return std::unexpected(edit_error_from_engine(peak.error()));
        if (attempt == ATTEMPTS)
            return std::unexpected(EditError::failed(
                fmt::format("the result would go over the true peak limit ({} dBTP)", fixed_text(*peak, 1))));
        facts.ceiling_cut += *peak - e.peak + MARGIN;
    }
}

}  // namespace

EditResult<fs::path> run_av_edit(const Edit& edit, std::span<const fs::path> inputs, const fs::path& out_folder,
                                 const ToolInventory& tools, const CancelFlag& cancel, const ProgressFn& progress) {
    const AvRun run{inputs, out_folder, tools, cancel, progress};
    return std::visit(
        [&](const auto& record) -> EditResult<fs::path> {
            if constexpr (requires { run_av_record(record, run); }) return run_av_record(record, run);
            else return std::unexpected(
                EditError::failed(fmt::format("`{}` is not an audio or video edit", edit_name(edit))));
        },
        edit);
}

// What a copied cut needs of its input, from the container's own index when
// that tells it: each FFmpeg start costs more than the copy of a short clip.
EditResult<ProbeFacts> fast_trim_facts(const AvRun& run) {
    if (run.inputs.size() == 1) {
        const auto own = read_container_facts(run.inputs.front());
        if (own && !own->incomplete && own->duration && own->has_video) {
            MediaFacts info;
            info.duration = own->duration;
            info.has_video = true;
            info.has_audio = own->has_audio;
            return ProbeFacts{{info}, {}, {}};
        }
    }
    return probe_inputs(run);
}

EditResult<fs::path> run_av_record(const VideoTrim& e, const AvRun& run) {
    auto facts = TRY(e.exact ? probe_inputs(run) : fast_trim_facts(run));
    auto made = TRY(run_job(e, run, facts));
    if (!e.exact) note_early_key_frame(e, facts.infos.front(), made, run);
    return made;
}
EditResult<fs::path> run_av_record(const VideoCrop& e, const AvRun& run) { return probe_and_run(e, run); }
EditResult<fs::path> run_av_record(const VideoSpeed& e, const AvRun& run) { return probe_and_run(e, run); }
EditResult<fs::path> run_av_record(const VideoSplit& e, const AvRun& run) { return probe_and_run(e, run); }
EditResult<fs::path> run_av_record(const VideoJoin& e, const AvRun& run) { return probe_and_run(e, run); }
EditResult<fs::path> run_av_record(const VideoRedact& e, const AvRun& run) { return probe_and_run(e, run); }
EditResult<fs::path> run_av_record(const VideoResize& e, const AvRun& run) { return probe_and_run(e, run); }
EditResult<fs::path> run_av_record(const VideoMute& e, const AvRun& run) { return probe_and_run(e, run); }
EditResult<fs::path> run_av_record(const VideoSubtitles& e, const AvRun& run) { return probe_and_run(e, run); }
EditResult<fs::path> run_av_record(const AudioBleep& e, const AvRun& run) { return probe_and_run(e, run); }
EditResult<fs::path> run_av_record(const AudioChannels& e, const AvRun& run) { return probe_and_run(e, run); }
EditResult<fs::path> run_av_record(const AudioFade& e, const AvRun& run) { return probe_and_run(e, run); }
EditResult<fs::path> run_av_record(const AudioBitrate& e, const AvRun& run) { return probe_and_run(e, run); }

EditResult<fs::path> run_av_record(const AudioTrim& e, const AvRun& run) {
    if (!e.auto_ && !e.shorten_pauses) return probe_and_run(e, run);
    auto facts = TRY(probe_with_peaks(run));
    return run_job(e, run, facts);
}

EditResult<fs::path> run_av_record(const AudioNormalize& e, const AvRun& run) {
    auto facts = TRY(probe_inputs(run));
    auto loudness = measure_loudness(run.tools, run.inputs.front(), run.cancel);
    if (!loudness) return std::unexpected(edit_error_from_engine(loudness.error()));
    if (!plain_gain_fits(loudness->integrated, loudness->true_peak, e.lufs, e.peak)) {
        auto pass = measure_loudnorm_pass(run.tools, run.inputs.front(), e, run.cancel);
        if (!pass) return std::unexpected(edit_error_from_engine(pass.error()));
        loudness->first_pass = *pass;
    }
    facts.loudness = *loudness;
    return normalized_under_the_limit(e, run, facts);
}

EditResult<fs::path> run_av_record(const AudioVisualize& e, const AvRun& run) {
    auto facts = TRY(probe_with_peaks(run));
    // The video lasts as long as the sound that decodes, not as long as a
    // cut file's header claims.
    if (!facts.peaks.empty()) facts.infos.front().duration = static_cast<double>(facts.peaks.size()) * 0.01;
    auto color = TRY(parse_color(e.color, "color"));
    const Rgb rgb{color.r, color.g, color.b};
    const PictureSize size = shape_size(e.shape);
    if (!e.still) return waveform_video(run, facts, size, rgb);
    auto made = save_waveform_picture(run.inputs.front(), run.out_folder, facts.peaks, size.width, size.height, rgb);
    if (!made) return std::unexpected(edit_error_from_engine(made.error()));
    return *made;
}

EditResult<fs::path> run_av_record(const VideoFrames& e, const AvRun& run) {
    auto facts = TRY(probe_inputs(run));
    const MediaFacts& info = facts.infos.front();
    const double duration = info.duration.value_or(0.0);
    std::vector<double> moments;
    if (e.every) {
        if (!e.at.empty()) return fail("every", "give `at` or `every`, not both");
        if (!(*e.every > 0.0)) return fail("every", num_text(*e.every) + ": must be more than 0");
        const double count = std::min(std::ceil(duration / *e.every), 10000.0);
        moments = frame_moments(*e.every, static_cast<std::size_t>(count > 0 ? count : 0), duration);
    } else {
        if (e.at.empty()) return fail("at", "say when, or `every` how many seconds");
        for (double t : e.at) {
            if (!(t >= 0.0 && t < duration))
                return fail("at", fmt::format("{} s is not inside the video ({} s)", num_text(t), fixed_text(duration, 3)));
        }
        moments = e.at;
    }
    const double rate = info.frame_rate && *info.frame_rate > 0 ? *info.frame_rate : 25.0;
    const fs::path& input = run.inputs.front();
    const std::string stem = input.has_stem() ? to_valid_utf8(input.stem().native()) : std::string();
    auto made = e.every ? save_frame_series(input, run.out_folder, *e.every, duration, moments, rate, stem,
                                            run.tools, run.cancel, run.progress)
                        : save_frames(input, run.out_folder, moments, rate, stem, run.tools, run.cancel, run.progress);
    if (!made) return std::unexpected(edit_error_from_engine(made.error()));
    return *made;
}

}  // namespace zk
