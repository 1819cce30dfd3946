// Draws the wheel through the toolkit painter in one look and theme and
// writes the first settled frame as a PNG (ZENTARUKO_SNAPSHOT), then closes.
//   wheel_snapshot floating|solid dark|light
// Six Tools items at scale 1: item 1 hovered (at full size at once), item 3
// running at 60 %.
#include <imgui.h>

#include <string_view>

#include "tests/support/snapshot_window.hpp"
#include "tests/wheel_painter/wheel_scene.hpp"

int main(int argc, char** argv) {
    using namespace zk;
    const bool floating = argc < 2 || std::string_view(argv[1]) != "solid";
    const bool dark = argc < 3 || std::string_view(argv[2]) != "light";
    test::WheelScene scene(floating, dark);
    return test::run_snapshot_window("wheel_snapshot", test::WHEEL_SCENE_SCALE, "Wheel snapshot", [&] {
        return std::make_unique<test::SnapshotApp>(scene.palette, scene.fill, [&](Painter& painter, Animations& animations) {
            scene.view.animations = &animations;
            scene.view.time = ImGui::GetTime();
            draw_wheel(painter, scene.view);
        });
    });
}
