// Drives bench/audio_editors2.sh:
//   zk_bench_audio_editors2 wave FILE
//     the audio editors' preview from its start until the waveform shows
//     (probe and peaks answered, the merged peaks made); prints the seconds;
//   zk_bench_audio_editors2 wave-args FILE
//     the FFmpeg arguments of the waveform's samples, one a line;
//   zk_bench_audio_editors2 visualize-args WORK INPUT
//     the two bar pictures of the visualizer's video written into WORK, then
//     the FFmpeg arguments of its render into WORK/plain.mp4, one a line.
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "core/media/frame_grab.hpp"
#include "core/media/media_facts.hpp"
#include "core/runner/runner.hpp"
#include "ops/av/av_run.hpp"
#include "platform/process/process.hpp"
#include "ui/media/audio_preview.hpp"

int main(int argc, char** argv) {
    using namespace zk;
    const std::string_view mode = argc > 1 ? argv[1] : "";
    ToolInventory tools;
    tools.ffmpeg = find_in_path("ffmpeg");
    tools.capabilities = {"libx264"};
    if (mode == "wave" && argc == 3) {
        const auto start = std::chrono::steady_clock::now();
        AudioPreview preview(argv[2], tools, nullptr);
        while (preview.status().status == AudioStatus::Loading) {
            preview.poll_audio_preview();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (preview.status().status != AudioStatus::None || preview.peaks().empty()) {
            std::fprintf(stderr, "zk_bench_audio_editors2: no waveform: %s\n", preview.status().detail.c_str());
            return 1;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", took.count());
        return 0;
    }
    if (mode == "wave-args" && argc == 3) {
        for (const auto& a : waveform_peaks_args(argv[2])) std::printf("%s\n", a.c_str());
        return 0;
    }
    if (mode == "visualize-args" && argc == 4) {
        const std::filesystem::path work = argv[2], input = argv[3];
        const CancelFlag cancel{false};
        auto info = media_stream_info(tools, input, cancel);
        auto peaks = read_peaks(tools, input, cancel);
        if (!info || !info->duration || !peaks) {
            std::fprintf(stderr, "zk_bench_audio_editors2: cannot read %s\n", input.c_str());
            return 1;
        }
        const PictureSize size = shape_size(Shape::Landscape);
        const std::filesystem::path lit = work / "lit.png", dim = work / "dim.png";
        for (auto [path, brightness] : {std::pair{lit, 1.0f}, std::pair{dim, 0.3f}})
            if (!write_png(draw_waveform_bars(*peaks, size.width, size.height, size.width / 16, {0xF9, 0x73, 0x16},
                                              brightness),
                           path))
                return 1;
        const auto args = waveform_video_args(lit, dim, *info->duration, tools.capabilities);
        const std::vector<std::filesystem::path> inputs{input};
        for (const auto& a : tool_arguments(ToolKind::FFmpeg, std::span<const std::string>(args), inputs,
                                            work / "plain.mp4"))
            std::printf("%s\n", a.c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: zk_bench_audio_editors2 wave FILE | wave-args FILE | visualize-args WORK INPUT\n");
    return 2;
}
