// Frames of a video as PNG pictures, one short FFmpeg run per moment.
#include <fmt/format.h>

#include <cmath>

#include "core/output/naming.hpp"
#include "core/runner/runner.hpp"
#include "ops/av/av_run.hpp"

namespace zk {

namespace {

// One frame seeks before it reads; even a slow source gives it in far less.
constexpr std::chrono::milliseconds FRAME_LIMIT{10 * 60 * 1000};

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
        const double frame = std::round(frame_rate * t);
        const auto number = frame > 0 ? static_cast<std::uint64_t>(std::min(frame, 1e18)) : std::uint64_t{0};
        const fs::path picture = *work / fmt::format("{}-{:05}.png", stem, number);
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

}  // namespace zk
