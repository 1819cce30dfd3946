// The nine video branches of the job builder.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/catalog/catalog.hpp"
#include "core/runner/runner.hpp"
#include "ops/av/av_job.hpp"
#include "ops/av/job_parts.hpp"
#include "ops/edit/edit_env.hpp"
#include "ops/picture_input/picture_input.hpp"
#include "platform/io.hpp"
#include "platform/text.hpp"
#include "ops/edit/field_range.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

EditError no_picture() { return EditError::failed("no picture in this file"); }

// x + w and y + h inside W x H, formed without overflow.
bool fits(std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h, std::uint32_t W, std::uint32_t H) {
    return w > 0 && h > 0 && x + w <= W && y + h <= H;
}

std::uint32_t floor_even_at_least_2(std::uint32_t v) { return std::max<std::uint32_t>(v & ~1u, 2); }

std::string path_text(const fs::path& p) { return to_valid_utf8(p.native()); }

// " (2x)", " (0.5x)", " (1.25x)".
std::string speed_suffix(double factor) { return " (" + speed_factor_text(factor) + "x)"; }

// The whole file, or the system's text of why it cannot be read. Only a
// regular file is opened: a named pipe or a device could block or never end.
IoResult<std::string> read_regular_file(const fs::path& path) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    if (ec) return std::unexpected(IoError::from_code(ec));
    if (fs::is_directory(st)) return std::unexpected(IoError::from_errno(EISDIR));
    if (!fs::is_regular_file(st))
        return std::unexpected(IoError::custom(std::errc::invalid_argument, "not a regular file"));
    return read_file_bytes(path);
}

}  // namespace

std::string speed_factor_text(double factor) {
    std::string text = fixed_text(factor, 2);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

EditResult<Size> video_resize_size(std::uint32_t W, std::uint32_t H, std::optional<std::uint32_t> width,
                                   std::optional<std::uint32_t> height) {
    auto size = TRY(fit_size(W, H, width, height, 16, 8192, 8192));
    auto even_up = [](std::uint32_t v) { return std::max<std::uint32_t>(v + (v & 1u), 2); };
    return Size{even_up(size.w), even_up(size.h)};
}

EditResult<ToolJob> build_job(const VideoTrim& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    auto span = TRY(check_time_span(e.from, e.to, info.duration));
    const auto [start, end] = span;
    ArgList a{"-ss", time_text(start), "-to", time_text(end), "-i", "{in}"};
    std::string ext;
    if (e.exact) {
        append(a, {"-vf", even_picture_chain("")});
        append(a, video_encode_args(in.capabilities));
        if (e.keep_audio) append(a, audio_args_for_stream(info));
        else a.emplace_back("-an");
        ext = "mp4";
    } else {
        append(a, {"-map", "0:v:0"});
        if (e.keep_audio) append(a, {"-map", "0:a?"});
        append(a, {"-c", "copy", "-avoid_negative_ts", "make_zero"});
        ext = lower_extension(in.inputs.front());
    }
    a.emplace_back("{out}");
    return make_ffmpeg_job(in, std::move(a), " (trimmed)", std::move(ext), end - start);
}

EditResult<ToolJob> build_job(const VideoCrop& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    if (!info.size) return std::unexpected(no_picture());
    const auto [W, H] = *info.size;
    const Area& r = e.area;
    if (!fits(r.x, r.y, r.w, r.h, W, H)) return fail("area", fmt::format("must fit in the {}x{} picture", W, H));
    if (e.turn != 0 && e.turn != 90 && e.turn != 180 && e.turn != 270)
        return fail("turn", fmt::format("{}: use 0, 90, 180 or 270", e.turn));
    auto side_ok = [](std::uint32_t v) { return v >= 2 && v <= 16384; };
    if (e.size && !(side_ok(e.size->w) && side_ok(e.size->h))) return fail("size", "use 2 to 16384 pixels a side");

    std::string filter = fmt::format("crop={}:{}:{}:{}", floor_even_at_least_2(r.w), floor_even_at_least_2(r.h),
                                     r.x & ~1u, r.y & ~1u);
    switch (e.turn) {
        case 90: filter += ",transpose=1"; break;
        case 180: filter += ",transpose=1,transpose=1"; break;
        case 270: filter += ",transpose=2"; break;
        default: break;
    }
    if (e.size) filter += fmt::format(",scale={}:{}:flags=lanczos,setsar=1", e.size->w & ~1u, e.size->h & ~1u);
    ArgList a{"-i", "{in}", "-vf", filter};
    append(a, video_encode_args(in.capabilities));
    append(a, audio_args_for_stream(info));
    a.emplace_back("{out}");
    return make_ffmpeg_job(in, std::move(a), " (cropped)", "mp4", info.duration);
}

EditResult<ToolJob> build_job(const VideoSpeed& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    if (auto fault = range_fault(e, "factor")) return std::unexpected(std::move(*fault));
    ArgList a{"-i", "{in}", "-filter:v", even_picture_chain("setpts=PTS/" + fixed_text(e.factor, 4))};
    append(a, video_encode_args(in.capabilities));
    if (info.has_audio) {
        std::string sound;
        if (e.keep_pitch) {
            sound = atempo_chain(e.factor);
        } else {
            const double rate = info.sample_rate.value_or(48000);
            sound = fmt::format("asetrate={},aresample={}", fixed_text(rate * e.factor, 0), int_text(std::uint64_t(rate)));
        }
        append(a, {"-filter:a", sound});
        append(a, default_audio_args());
    } else {
        a.emplace_back("-an");
    }
    a.emplace_back("{out}");
    std::optional<double> length;
    if (info.duration) length = *info.duration / e.factor;
    return make_ffmpeg_job(in, std::move(a), speed_suffix(e.factor), "mp4", length);
}

EditResult<ToolJob> build_job(const VideoSplit& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    const double duration = info.duration.value_or(0.0);
    std::vector<double> cuts;
    if (e.parts) {
        if (!e.at.empty()) return fail("parts", "give `at` or `parts`, not both");
        if (*e.parts < 2 || *e.parts > 50) return fail("parts", fmt::format("{}: use 2 to 50", *e.parts));
        cuts = equal_cut_points(duration, *e.parts);
    } else {
        if (e.at.empty()) return fail("at", "say where to cut, or how many `parts`");
        for (double t : e.at) {
            if (!(t > 0.0 && t < duration))
                return fail("at", fmt::format("{} s is not inside the video ({} s)", num_text(t), fixed_text(duration, 3)));
        }
        cuts = e.at;
    }
    // The segment muxer needs rising times: points given in any order, or
    // twice, would make it fail.
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string> texts;
    for (double t : cuts) {
        std::string text = time_text(t);
        if (texts.empty() || texts.back() != text) texts.push_back(std::move(text));
    }
    std::string times;
    for (const auto& t : texts) times += (times.empty() ? "" : ",") + t;

    ArgList a{"-i", "{in}", "-map", "0:v:0", "-map", "0:a?", "-vf", even_picture_chain("")};
    ArgList video = video_encode_args(in.capabilities);
    if (auto it = std::find(video.begin(), video.end(), "-movflags"); it != video.end())
        video.erase(it, std::min(it + 2, video.end()));
    append(a, video);
    if (info.has_audio) append(a, default_audio_args());
    else a.emplace_back("-an");
    append(a, {"-force_key_frames", times, "-f", "segment", "-segment_times", times, "-reset_timestamps", "1", "{out}"});
    ToolJob job = make_ffmpeg_job(in, std::move(a), " (clips)", "mp4", info.duration);
    job.per_page = true;
    return job;
}

EditResult<ToolJob> build_job(const VideoJoin&, const JobInputs& in) {
    const MediaFacts& first = first_info(in);
    for (std::size_t i = 0; i < in.inputs.size(); ++i) {
        if (!in.facts.infos[i].has_video)
            return std::unexpected(EditError::message(fmt::format("{} has no picture", path_text(in.inputs[i]))));
    }
    std::uint32_t W = 1280, H = 720;
    if (first.size) {
        W = floor_even_at_least_2(first.size->first);
        H = floor_even_at_least_2(first.size->second);
    }
    const double rate = first.frame_rate && *first.frame_rate > 0 ? std::min(*first.frame_rate, 60.0) : 30.0;

    std::string graph, pairs;
    std::optional<double> total;
    ArgList a;
    for (std::size_t i = 0; i < in.inputs.size(); ++i) {
        const MediaFacts& info = in.facts.infos[i];
        append(a, {"-i", ffmpeg_path_arg(in.inputs[i])});
        graph += fmt::format(
            "[{0}:v]scale={1}:{2}:force_original_aspect_ratio=decrease,pad={1}:{2}:(ow-iw)/2:(oh-ih)/2,setsar=1,"
            "fps={3},format=yuv420p[v{0}];",
            i, W, H, fixed_text(rate, 3));
        if (info.has_audio)
            graph += fmt::format("[{0}:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a{0}];", i);
        else
            graph += fmt::format("anullsrc=r=48000:cl=stereo,atrim=duration={}[a{}];",
                                 fixed_text(info.duration.value_or(0.0), 3), i);
        pairs += fmt::format("[v{0}][a{0}]", i);
        if (info.duration) total = total.value_or(0.0) + *info.duration;
    }
    graph += fmt::format("{}concat=n={}:v=1:a=1[v][a]", pairs, in.inputs.size());
    append(a, {"-filter_complex", graph, "-map", "[v]", "-map", "[a]"});
    append(a, video_encode_args(in.capabilities));
    append(a, default_audio_args());
    a.emplace_back("{out}");
    ToolJob job = make_ffmpeg_job(in, std::move(a), " (joined)", "mp4", total);
    job.inputs.assign(in.inputs.begin(), in.inputs.end());
    return job;
}

EditResult<ToolJob> build_job(const VideoRedact& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    if (!info.size) return std::unexpected(no_picture());
    const auto [W, H] = *info.size;
    if (e.areas.empty()) return fail("areas", "give at least one area");
    std::vector<RedactBox> boxes;
    for (const TimedArea& r : e.areas) {
        if (!fits(r.x, r.y, r.w, r.h, W, H))
            return fail("areas", fmt::format("each must fit in the {}x{} picture", W, H));
        const double end = r.to ? *r.to : info.duration.value_or(0.0);
        if (!(end > r.from && r.from >= 0.0))
            return fail("areas", fmt::format("{}..{} s is not a stretch of time", num_text(r.from), num_text(end)));
        boxes.push_back({r.x, r.y, r.w, r.h, r.from, end});
    }
    auto color = TRY(parse_color(e.color, "color"));
    const float strength = std::max(static_cast<float>(std::max(W, H)) / 60.0f, 12.0f);
    // The graph's last chain ends in its output "[v]": the crop goes before it.
    std::string graph = redact_graph(boxes, e.blur, strength, {color.r, color.g, color.b}, W, H);
    graph.insert(graph.size() - 3, "," + std::string(EVEN_SIZE_FILTER));
    ArgList a{"-i", "{in}", "-filter_complex", std::move(graph), "-map", "[v]", "-map", "0:a?"};
    append(a, video_encode_args(in.capabilities));
    append(a, audio_args_for_stream(info));
    a.emplace_back("{out}");
    return make_ffmpeg_job(in, std::move(a), " (redacted)", "mp4", info.duration);
}

EditResult<ToolJob> build_job(const VideoResize& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    if (!info.size) return std::unexpected(no_picture());
    auto size = TRY(video_resize_size(info.size->first, info.size->second, e.width, e.height));
    ArgList a{"-i", "{in}", "-vf", fmt::format("scale={}:{}:flags=lanczos", size.w, size.h)};
    append(a, video_encode_args(in.capabilities));
    append(a, audio_args_for_stream(info));
    a.emplace_back("{out}");
    return make_ffmpeg_job(in, std::move(a), " (resized)", "mp4", info.duration);
}

EditResult<ToolJob> build_job(const VideoMute&, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    if (!info.has_video) return std::unexpected(no_picture());
    if (!info.has_audio) return std::unexpected(EditError::failed("this video has no sound"));
    return make_ffmpeg_job(in, {"-i", "{in}", "-map", "0:v", "-c", "copy", "{out}"}, " (no sound)",
                           lower_extension(in.inputs.front()), info.duration);
}

EditResult<ToolJob> build_job(const VideoSubtitles& e, const JobInputs& in) {
    const MediaFacts& info = first_info(in);
    if (!has_capability(in.capabilities, "filter:subtitles"))
        return std::unexpected(
            EditError::failed("this FFmpeg cannot draw subtitles: it was built without libass"));
    const std::string file(trim_unicode_space(e.file));
    if (file.empty()) return fail("file", "say which subtitles to draw");
    const fs::path path(file);
    const std::string ext = lower_extension(path);
    if (ext != "srt" && ext != "vtt" && ext != "ass" && ext != "ssa")
        return fail("file", fmt::format("{}: use an SRT, VTT, ASS or SSA file", file));
    auto bytes = read_regular_file(path);
    if (!bytes) return fail("file", fmt::format("{} cannot be read: {}", file, bytes.error().text));
    if (!is_valid_utf8(*bytes)) return fail("file", fmt::format("{} is not UTF-8: save it as UTF-8", file));
    if (e.size && (*e.size < 1 || *e.size > 200)) return fail("size", fmt::format("{}: use 1 to 200", *e.size));

    // Cut to even sides first, so that the words are laid out on the picture made.
    std::string filter = fmt::format("{},subtitles=filename={}", EVEN_SIZE_FILTER, subtitle_path_text(path));
    if (e.size) filter += fmt::format(":force_style=FontSize\\={}", *e.size);
    ArgList a{"-i", "{in}", "-vf", filter};
    append(a, video_encode_args(in.capabilities));
    append(a, audio_args_for_stream(info));
    a.emplace_back("{out}");
    return make_ffmpeg_job(in, std::move(a), " (subtitled)", "mp4", info.duration);
}

}  // namespace zk
