// Draws the wheel through the toolkit painter in one look and theme and
// writes the first settled frame as a PNG (ZENTARUKO_SNAPSHOT), then closes.
//   wheel_snapshot floating|solid dark|light
// Six Tools items at scale 1: item 1 hovered (at full size at once), item 3
// running at 60 %.
#include <imgui.h>

#include <cstdio>
#include <string_view>

#include "tests/wheel_painter/wheel_scene.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/frame.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/snapshot.hpp"
#include "ui/kit/timing.hpp"
#include "ui/kit/wheel_painter.hpp"
#include "ui/kit/window.hpp"
#include "ui/kit/windows.hpp"

namespace {

using namespace zk;

class WheelSnapshot final : public WindowApp {
public:
    WheelSnapshot(bool floating, bool dark) : scene_(floating, dark), snapshot_(snapshot_options()) {}

    void frame(WindowFrame& window) override {
        ImGuiContext* gui = ImGui::GetCurrentContext();
        install_fonts(gui, CjkKind::Other);
        if ((snapshot_ && kit_state(gui)->snapshot_written) || ++frames_ > 300) window.close();
        window.repaint_after(0);
        begin_window_frame(gui, FrameSettings{scene_.palette, 0, scene_.fill}, [&] {
            ToolkitWheelPainter painter(*ImGui::GetWindowDrawList(), gui, ImGui::GetIO().DisplayFramebufferScale.x);
            ToolkitAnimations animations;
            scene_.view.animations = &animations;
            scene_.view.time = ImGui::GetTime();
            draw_wheel(painter, scene_.view);
        });
        // A few frames first, so that every font size in use is baked.
        if (snapshot_ && frames_ > 6) request_snapshot(*snapshot_, gui);
    }

private:
    test::WheelScene scene_;
    std::optional<SnapshotOptions> snapshot_;
    int frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    fix_start_instant();
    start_ui_font_read();
    const bool floating = argc < 2 || std::string_view(argv[1]) != "solid";
    const bool dark = argc < 3 || std::string_view(argv[2]) != "light";
    WindowOptions options = overlay_window_options(test::WHEEL_SCENE_SCALE, std::nullopt, false);
    options.title = "Wheel snapshot";
    options.app_id = "zentaruko-wheel-snapshot";
    const auto result = run_window(options, [&](CreationContext& context) -> std::unique_ptr<WindowApp> {
        build_font_definitions(context.gui);
        return std::make_unique<WheelSnapshot>(floating, dark);
    });
    if (!result) {
        std::fprintf(stderr, "wheel_snapshot: %s\n", result.error().text.c_str());
        return 1;
    }
    return 0;
}
