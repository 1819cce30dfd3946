// Frames of a video as PNG pictures: chosen moments one short FFmpeg run
// each, a regular series in one decoding pass.
#include <fmt/format.h>

#include <cmath>

#include "core/output/naming.hpp"
#include "core/runner/runner.hpp"
#include "ops/av/av_run.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

// One frame seeks before it reads; even a slow source gives it in far less.
constexpr std::chrono::milliseconds FRAME_LIMIT{10 * 60 * 1000};

std::string frame_name(std::string_view stem, double frame_rate, double t) {
    const double frame = std::round(frame_rate * t);
    const auto number = frame > 0 ? static_cast<std::uint64_t>(std::min(frame, 1e18)) : std::uint64_t{0};
    return fmt::format("{}-{:05}.png", stem, number);
}

}  // namespace

std::vector<double> frame_moments(double every, std::size_t count, double duration) {
    std::vector<double> moments;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) * every;
        if (t < duration) moments.push_back(t);
    }
    return moments;
}

EngineResult<fs::path> save_frames(const fs::path& input, const fs::path& out_folder, std::span<const double> moments,
                                   double frame_rate, std::string_view stem, const ToolInventory& tools,
                                   const CancelFlag& cancel, const ProgressFn& progress) {
    if (!tools.ffmpeg) return std::unexpected(EngineError::tool_not_found("FFmpeg"));
    auto work = create_work_dir(out_folder);
    if (!work) return std::unexpected(EngineError::from_io(work.error()));
    TempPaths temps;
    temps.add(*work);
    const std::size_t n = moments.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (cancel.load()) return std::unexpected(EngineError::cancelled());
        if (progress) progress(Progress::at(static_cast<float>(i) / static_cast<float>(n)));
        const double t = moments[i];
        const fs::path picture = *work / frame_name(stem, frame_rate, t);
        ToolCapture limits;
        limits.timeout = FRAME_LIMIT;
        // "-update 1": the name is written as it is, even when the stem
        // holds a "%d" that the picture muxer would fill in.
        std::vector<std::string> args{"-v", "error", "-nostdin", "-y", "-ss", time_text(t)};
        for (auto& a : ffmpeg_input_args(input)) args.push_back(std::move(a));
        for (const char* a : {"-frames:v", "1", "-c:v", "png", "-update", "1"}) args.emplace_back(a);
        args.push_back(ffmpeg_path_arg(picture));
        auto run = capture_tool(*tools.ffmpeg, std::move(args), cancel, limits);
        if (!run) return std::unexpected(EngineError::from_io(run.error()));
        if (run->end == CaptureEnd::Cancelled) return std::unexpected(EngineError::cancelled());
        if (run->end == CaptureEnd::TimedOut)
            return std::unexpected(EngineError::tool_failed("FFmpeg", "no frame came within 10 minutes"));
        std::error_code ec;
        if (!run->status.success() || !fs::is_regular_file(picture, ec))
            return std::unexpected(ffmpeg_error_from_output(utf8_lossy(run->err)));
    }
    return place_page_outputs(*work, out_folder, file_stem_or_file(input), " (frames)", "png", BUILTIN_TOOL_NAME);
}

EngineResult<fs::path> save_frame_series(const fs::path& input, const fs::path& out_folder, double every,
                                         double duration, std::span<const double> moments, double frame_rate,
                                         std::string_view stem,
                                         const ToolInventory& tools, const CancelFlag& cancel,
                                         const ProgressFn& progress) {
    if (!tools.ffmpeg) return std::unexpected(EngineError::tool_not_found("FFmpeg"));
    auto work = create_work_dir(out_folder);
    if (!work) return std::unexpected(EngineError::from_io(work.error()));
    TempPaths temps;
    temps.add(*work);
    // The first frame at or after each i x every, as an exact seek to that
    // moment would give; the small allowance keeps a moment that is a frame's
    // own time from rounding past it.
    const std::string pick =
        fmt::format("setpts=PTS-STARTPTS,select='gte(t,selected_n*{}-0.000001)'", every);
    std::vector<std::string> args{"-nostdin", "-hide_banner", "-loglevel", "error", "-nostats", "-progress", "pipe:1",
                                  "-y"};
    for (auto& a : ffmpeg_input_args(input)) args.push_back(std::move(a));
    for (const char* a : {"-an", "-sn", "-dn", "-vf"}) args.emplace_back(a);
    args.push_back(pick);
    for (const char* a : {"-fps_mode", "passthrough", "-c:v", "png", "-frames:v"}) args.emplace_back(a);
    args.push_back(std::to_string(moments.size()));
    // Numbered work names, renamed below: the stem may hold a "%d".
    std::error_code ec;
    args.push_back(ffmpeg_path_arg(escape_percent(fs::absolute(*work, ec)) / "%06d.png"));
    TRY(run_tool_process(ToolKind::FFmpeg, *tools.ffmpeg, std::move(args), duration, cancel, progress));
    std::size_t taken = 0;
    for (std::size_t i = 0; i < moments.size(); ++i) {
        const fs::path numbered = *work / fmt::format("{:06}.png", i + 1);
        if (!fs::is_regular_file(numbered, ec)) break;
        auto named = rename_with_retry(numbered, *work / frame_name(stem, frame_rate, moments[i]));
        if (!named) return std::unexpected(EngineError::from_io(named.error()));
        ++taken;
    }
    if (taken == 0) return std::unexpected(EngineError::tool_failed("FFmpeg", "no frame came"));
    return place_page_outputs(*work, out_folder, file_stem_or_file(input), " (frames)", "png", BUILTIN_TOOL_NAME);
}

}  // namespace zk
