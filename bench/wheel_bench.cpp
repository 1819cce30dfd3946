// Per-frame cost of the wheel: building the sector meshes of three rings of
// 12 items (a cold cache, as after a change of ring or scale), and one
// frame's draw list with a warm cache and a sector whose hover is moving,
// in both looks, through the recording painter. Prints microseconds per
// frame (the median of many) and the share of the 1 ms budget.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui_wheel/linear_animations.hpp"
#include "tests/ui_wheel/recording_painter.hpp"
#include "ui/wheel/draw.hpp"

namespace {

using namespace zk;

double median_us(int rounds, const std::function<void()>& body) {
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
}

std::vector<WheelItem> ring(bool outer) {
    static const char* LABELS[] = {"PNG", "JPG", "WEBP", "Copy the path", "Reveal in folder", "Komprimieren",
                                   "Zip", "Extract", "Rotate", "Visualizer", "画像を切り抜く", "Metadata"};
    std::vector<WheelItem> items;
    for (int i = 0; i < 12; ++i) {
        WheelItem it;
        it.label = LABELS[i];
        it.on_outer_ring = outer;
        it.icon = static_cast<std::uint8_t>(i);
        items.push_back(it);
    }
    items[4].state = WheelItemState::Progress;
    items[4].fraction = 0.4F;
    return items;
}

void row(const char* name, double us) { std::printf("%-56s %8.1f us  %5.1f%% of 1 ms\n", name, us, us / 10.0); }

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 400;
    const WheelFrame frame{{232, 217}, 0.85F};

    row("meshes, 3 rings x 12 items, cold cache", median_us(rounds, [&] {
            SectorMeshCache cache;
            for (std::size_t r = 0; r < 3; ++r)
                for (std::size_t i = 0; i < 12; ++i) (void)wheel_layout(cache, frame, i, 12, r == 0 ? 0 : 12);
        }));
    row("meshes, 12 items x 13 hover steps, cold", median_us(rounds / 4 + 1, [&] {
            SectorMeshCache cache;
            for (std::size_t i = 0; i < 12; ++i)
                for (std::uint8_t step = 0; step <= 12; ++step) (void)wheel_layout(cache, frame, i, 12, step);
        }));

    for (const bool floating : {true, false}) {
        Appearance a;
        a.theme = Theme::Dark;
        const OverlayPalette palette = overlay_palette(palette_for(a, {}), floating);
        for (const bool outer : {false, true}) {
            const std::vector<WheelItem> items = ring(outer);
            SectorMeshCache cache;
            test::LinearAnimations animations;
            WheelView view;
            view.cache = &cache;
            view.items = items;
            view.palette = &palette;
            view.frame = frame;
            view.floating = floating;
            view.animations = &animations;
            double t = 0;
            const double us = median_us(rounds, [&] {
                // The pointer sweeps round the wheel, so hover amounts keep moving.
                t += 1.0 / 60;
                view.time = t;
                view.hovered = static_cast<std::size_t>(t * 3) % items.size();
                animations.set_time(t);
                test::RecordingPainter painter;
                draw_wheel(painter, view);
            });
            const std::string name = std::string("frame, ") + (floating ? "floating" : "solid") +
                                     (outer ? ", tools ring" : ", convert ring") + ", recording painter";
            row(name.c_str(), us);
        }
    }
    return 0;
}
