// Runs one audio or video edit for bench/av.sh, or prints the FFmpeg
// arguments its job would run, so the script can time the same command
// line without us around it:
//   zk_bench_av run  OUT_FOLDER EDIT_JSON INPUT...
//   zk_bench_av args OUTPUT     EDIT_JSON INPUT...   (one argument a line)
#include <cstdio>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/media/media_facts.hpp"
#include "core/runner/runner.hpp"
#include "ops/av/av_job.hpp"
#include "ops/av/av_run.hpp"
#include "platform/process/process.hpp"

int main(int argc, char** argv) {
    using namespace zk;
    if (argc < 5) {
        std::fprintf(stderr, "usage: zk_bench_av run|args OUT EDIT_JSON INPUT...\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    const std::filesystem::path out = argv[2];
    auto edit = edit_from_json(nlohmann::json::parse(argv[3], nullptr, false));
    if (!edit) {
        std::fprintf(stderr, "zk_bench_av: %s\n", edit.error().c_str());
        return 2;
    }
    const std::vector<std::filesystem::path> inputs(argv + 4, argv + argc);
    ToolInventory tools;
    tools.ffmpeg = find_in_path("ffmpeg");
    tools.capabilities = {"libx264", "filter:subtitles"};
    const CancelFlag cancel{false};

    if (mode == "run") {
        auto made = run_av_edit(*edit, inputs, out, tools, cancel, {});
        if (!made) std::fprintf(stderr, "zk_bench_av: %s\n", made.error().display().c_str());
        else std::printf("%s\n", made->c_str());
        return made ? 0 : 1;
    }
    // The visualizer's FFmpeg line takes the two pictures of the bars (in
    // the default orange), written beside the sound from the peaks as our
    // apply draws them.
    if (const auto* visualize = std::get_if<AudioVisualize>(&*edit)) {
        auto peaks = read_peaks(tools, inputs.front(), cancel);
        if (!peaks) {
            std::fprintf(stderr, "zk_bench_av: %s\n", peaks.error().message().c_str());
            return 1;
        }
        const PictureSize size = shape_size(visualize->shape);
        const auto beside = inputs.front().parent_path();
        const std::filesystem::path lit = beside / "lit.png", dim = beside / "dim.png";
        for (auto [path, brightness] : {std::pair{lit, 1.0f}, std::pair{dim, 0.3f}})
            if (!write_png(draw_waveform_bars(*peaks, size.width, size.height, size.width / 16, {0xF9, 0x73, 0x16},
                                              brightness),
                           path))
                return 1;
        const auto args = waveform_video_args(lit, dim, static_cast<double>(peaks->size()) * 0.01, tools.capabilities);
        for (const auto& a : tool_arguments(ToolKind::FFmpeg, std::span<const std::string>(args), inputs, out))
            std::printf("%s\n", a.c_str());
        return 0;
    }
    ProbeFacts facts;
    for (const auto& in : inputs) {
        auto info = media_stream_info(tools, in, cancel);
        if (!info) {
            std::fprintf(stderr, "zk_bench_av: %s\n", info.error().message().c_str());
            return 1;
        }
        facts.infos.push_back(*info);
    }
    auto job = build_ffmpeg_job(*edit, inputs, facts, tools.capabilities);
    if (!job) {
        std::fprintf(stderr, "zk_bench_av: %s\n", job.error().display().c_str());
        return 1;
    }
    for (const auto& a : tool_arguments(ToolKind::FFmpeg, std::span<const std::string>(job->args), job->inputs, out))
        std::printf("%s\n", a.c_str());
    return 0;
}
