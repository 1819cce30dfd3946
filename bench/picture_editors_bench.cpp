// Per-frame costs of two picture editors' live previews: one frame of the
// redact preview while an area is dragged over a 1600-px preview copy
// (every area covered again, as the editor does after each drag step), in
// both styles, and one photo preview pass on the 900-px source. Prints
// milliseconds per frame (the median of many) and the share of the 16 ms
// budget of a 60-frame drag, with the process's CPU time per frame beside
// it (the median of the same frames). A second argument runs only the rows whose
// name holds it (for a profiler).
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "codec/parallel_rows.hpp"
#include "imaging/adjust/adjust.hpp"
#include "tests/support/test_pictures.hpp"
#include "ui/editor/photo/photo_model.hpp"
#include "ui/editor/redact/redact_model.hpp"

namespace {

using namespace zk;

struct Frame {
    double wall_ms, cpu_ms;
};

double cpu_now_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

Frame median_ms(int rounds, const std::function<void()>& body) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpu_now_ms();
        body();
        cpu.push_back(cpu_now_ms() - c0);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

std::string only;

bool wanted(const std::string& name) { return name.find(only) != std::string::npos; }

void row(const std::string& name, Frame f) {
    std::printf("%-58s %8.2f ms  %6.1f%% of 16 ms  CPU %8.2f ms\n", name.c_str(), f.wall_ms, f.wall_ms / 16.0 * 100,
                f.cpu_ms);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 60;
    if (argc > 2) only = argv[2];
    // A 6000 x 4000 photo shown from its 1600 x 1067 copy.
    const Picture copy = test::noise_picture(1600, 1067, 3);
    const std::uint32_t full_width = 6000;
    std::vector<CanvasRect> areas{{300, 320, 1380, 1200}, {2520, 480, 3540, 2160}, {4440, 400, 5400, 1440}};
    std::vector<AreaOutline> outlines{{OutlineKind::Rect, {}}, {OutlineKind::Ellipse, {}},
                                      {OutlineKind::Free, {{0.5f, 0}, {1, 1}, {0, 1}}}};
    for (const bool blur : {false, true}) {
        const std::string name = std::string("redact frame, 1600 px, 3 areas, ") + (blur ? "blur" : "cover");
        if (!wanted(name)) continue;
        float step = 0;
        const Frame ms = median_ms(rounds, [&] {
            // The dragged area moves by a few pixels each frame.
            step += 4;
            areas[0] = {300 + step, 320, 1380 + step, 1200};
            const Picture frame = redact_preview(copy, full_width, areas, outlines, blur, BLACK);
            if (frame.width != copy.width) std::abort();
        });
        row(name, ms);
    }
    const Picture source = adjust_source_of(test::noise_picture(1600, 1067, 3));
    Adjustments typical;
    typical.exposure = 0.3f;
    typical.contrast = 20;
    typical.saturation = 15;
    Adjustments every = typical;
    every.highlights = -30;
    every.shadows = 25;
    every.clarity = 30;
    every.sharpness = 40;
    every.noise_reduction = 20;
    every.dehaze = 10;
    every.grain = 10;
    // On one core the default pixel threads only take turns: the pass is
    // measured with them and with one thread, as a one-core machine runs it.
    const unsigned threads = pixel_threads();
    for (const unsigned count : {threads, 1u}) {
        set_pixel_threads(count);
        for (const auto& [name, values] : {std::pair{"light and colour", typical}, std::pair{"every group", every}}) {
            const std::string title = std::string("photo pass, ") + std::to_string(source.width) + " px, " + name +
                                      ", " + std::to_string(count) + (count == 1 ? " thread" : " threads");
            if (!wanted(title)) continue;
            // As the photo editor's worker: each pass into the last one's memory.
            Picture out;
            row(title, median_ms(rounds, [&] { out = adjust_image(source, values, std::move(out)); }));
        }
    }
    set_pixel_threads(threads);
    return 0;
}
