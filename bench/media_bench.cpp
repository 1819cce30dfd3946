// Runs one preview grab for bench/media.sh, or prints the FFmpeg arguments
// it would run, so the script can time the same command line alone; `time`
// times both inside one process, alternating, so that our own program's
// start (paid once by an editor, not per grab) stays out of the figures,
// and prints the best wall and CPU time (ours: FFmpeg's and our reading's)
// of each side:
//   zk_bench_media run|args|time frame  FILE SECONDS [RUNS]  (fitted within 960 px)
//   zk_bench_media run|args thumbs FILE DURATION     (12 pictures 54 px high)
//   zk_bench_media run|args wave   FILE
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/media/frame_grab.hpp"
#include "platform/process/process.hpp"

int main(int argc, char** argv) {
    using namespace zk;
    if (argc < 4) {
        std::fprintf(stderr, "usage: zk_bench_media run|args frame|thumbs|wave FILE [SECONDS]\n");
        return 2;
    }
    const std::string_view mode = argv[1], what = argv[2];
    const std::filesystem::path input = argv[3];
    const double t = argc > 4 ? std::atof(argv[4]) : 0.0;
    ToolInventory tools;
    tools.ffmpeg = find_in_path("ffmpeg");
    if (mode == "args") {
        std::vector<std::string> args = what == "frame"    ? grab_video_frame_args(input, t, 960)
                                        : what == "thumbs" ? grab_video_thumbnails_args(input, 12, t, 54, true)
                                                           : waveform_peaks_args(input);
        for (const auto& a : args) std::printf("%s\n", a.c_str());
        return 0;
    }
    if (mode == "time") {
        const int runs = argc > 5 ? std::atoi(argv[5]) : 7;
        ProcessSpec plain;
        plain.program = *tools.ffmpeg;
        plain.args = what == "frame"    ? grab_video_frame_args(input, t, 960)
                     : what == "thumbs" ? grab_video_thumbnails_args(input, 12, t, 54, true)
                                        : waveform_peaks_args(input);
        plain.out = StdioMode::Null;
        plain.err = StdioMode::Null;
        using Clock = std::chrono::steady_clock;
        // User and system seconds of this process and its reaped children.
        const auto cpu = [] {
            double total = 0.0;
            for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
                rusage u{};
                getrusage(who, &u);
                for (const timeval& tv : {u.ru_utime, u.ru_stime}) total += tv.tv_sec + tv.tv_usec / 1e6;
            }
            return total;
        };
        double best_plain = 1e9, best_ours = 1e9, cpu_plain = 1e9, cpu_ours = 1e9;
        for (int i = 0; i < runs; ++i) {
            const double c0 = cpu();
            auto t0 = Clock::now();
            auto child = start_process(plain);
            if (!child || !child->wait()) return 1;
            auto t1 = Clock::now();
            const double c1 = cpu();
            bool ok = what == "frame"    ? grab_video_frame(tools, input, t, 960).has_value()
                      : what == "thumbs" ? grab_video_thumbnails(tools, input, 12, t, 54, true).has_value()
                                         : waveform_peaks(tools, input).has_value();
            auto t2 = Clock::now();
            const double c2 = cpu();
            if (!ok) return 1;
            best_plain = std::min(best_plain, std::chrono::duration<double>(t1 - t0).count());
            best_ours = std::min(best_ours, std::chrono::duration<double>(t2 - t1).count());
            cpu_plain = std::min(cpu_plain, c1 - c0);
            cpu_ours = std::min(cpu_ours, c2 - c1);
        }
        std::printf("%.4f %.4f %.4f %.4f\n", best_ours, best_plain, cpu_ours, cpu_plain);
        return 0;
    }
    if (what == "frame") {
        auto p = grab_video_frame(tools, input, t, 960);
        if (!p) return std::fprintf(stderr, "%s\n", p.error().message().c_str()), 1;
        std::printf("%ux%u\n", p->width, p->height);
    } else if (what == "thumbs") {
        auto p = grab_video_thumbnails(tools, input, 12, t, 54, true);
        if (!p) return std::fprintf(stderr, "%s\n", p.error().message().c_str()), 1;
        std::printf("%zu pictures\n", p->size());
    } else {
        auto p = waveform_peaks(tools, input);
        if (!p) return std::fprintf(stderr, "%s\n", p.error().message().c_str()), 1;
        std::printf("%zu pairs\n", p->channels[0].size());
    }
    return 0;
}
