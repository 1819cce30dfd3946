// One frame of the wheel through the toolkit painter (a headless toolkit
// frame: draw lists built, nothing rendered) against the recording painter,
// both looks, a ring of 12 Tools items with a moving hover and a running
// item. Prints microseconds per frame (medians), the toolkit frame's own
// cost without the wheel, and toolkit / recording ratios.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui_kit/headless.hpp"
#include "tests/ui_wheel/linear_animations.hpp"
#include "tests/ui_wheel/recording_painter.hpp"
#include "ui/kit/wheel_painter.hpp"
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

std::vector<WheelItem> ring() {
    static const char* LABELS[] = {"Rotate", "Compress", "Grayscale", "Copy the path", "Reveal in folder",
                                   "Komprimieren", "Zip", "Extract", "Visualizer", "画像を切り抜く", "Metadata", "Crop"};
    std::vector<WheelItem> items;
    for (int i = 0; i < 12; ++i) {
        WheelItem it;
        it.label = LABELS[i];
        it.on_outer_ring = true;
        it.icon = static_cast<IconGlyph>(i);
        items.push_back(it);
    }
    items[4].state = WheelItemState::Progress;
    items[4].fraction = 0.4F;
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 400;
    test::HeadlessGui gui;
    const std::vector<WheelItem> items = ring();
    for (const bool floating : {true, false}) {
        Appearance a;
        a.theme = Theme::Dark;
        const OverlayPalette palette = overlay_palette(palette_for(a, {}), floating);
        SectorMeshCache cache;
        WheelView view;
        view.cache = &cache;
        view.items = items;
        view.palette = &palette;
        view.frame = {{232, 217}, 0.85F};
        view.floating = floating;
        double t = 0;
        auto advance = [&] {
            t += 1.0 / 60;
            view.time = t;
            view.hovered = static_cast<std::size_t>(t * 3) % items.size();
        };
        ToolkitAnimations toolkit_hover;
        auto toolkit_frame = [&] {
            advance();
            view.animations = &toolkit_hover;
            gui.frame([&] {
                ToolkitWheelPainter painter(*ImGui::GetWindowDrawList(), gui.gui(), 1);
                draw_wheel(painter, view);
            });
        };
        for (int i = 0; i < 8; ++i) toolkit_frame();  // fonts baked, meshes cached
        const double empty = median_us(rounds, [&] { gui.frame([] {}); });
        const double toolkit = median_us(rounds, toolkit_frame);
        test::LinearAnimations plain_hover;
        const double recording = median_us(rounds, [&] {
            advance();
            plain_hover.set_time(t);
            view.animations = &plain_hover;
            test::RecordingPainter painter;
            draw_wheel(painter, view);
        });
        const char* look = floating ? "floating" : "solid";
        std::printf("frame, %-8s 12 items, toolkit painter   %8.1f us (%8.1f us of it the empty toolkit frame)\n", look,
                    toolkit, empty);
        std::printf("frame, %-8s 12 items, recording painter %8.1f us\n", look, recording);
        std::printf("frame, %-8s wheel through the toolkit / recording: %.2f; whole toolkit frame %.1f%% of 1 ms\n",
                    look, (toolkit - empty) / recording, toolkit / 10.0);
    }
    return 0;
}
