#pragma once
// The frame loop of the test programs that draw one scene through the
// toolkit painter in a window of the overlay's size and write its first
// settled frame as a PNG (ZENTARUKO_SNAPSHOT), then close.
#include <imgui.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/timing/timing.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/frame.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/snapshot.hpp"
#include "ui/kit/wheel_painter.hpp"
#include "ui/kit/window.hpp"
#include "ui/kit/windows.hpp"

namespace zk::test {

// A window filled with one colour in which `draw` paints each frame.
class SnapshotApp final : public WindowApp {
public:
    using Draw = std::function<void(Painter&, Animations&)>;
    SnapshotApp(Palette palette, Color fill, Draw draw)
        : palette_(palette), fill_(fill), draw_(std::move(draw)), snapshot_(snapshot_options()) {}

    void frame(WindowFrame& window) override {
        ImGuiContext* gui = ImGui::GetCurrentContext();
        install_fonts(gui, CjkKind::Other);
        if ((snapshot_ && kit_state(gui)->snapshot_written) || ++frames_ > 300) window.close();
        window.repaint_after(0);
        begin_window_frame(gui, FrameSettings{palette_, 0, fill_}, [&] {
            ToolkitWheelPainter painter(*ImGui::GetWindowDrawList(), gui, ImGui::GetIO().DisplayFramebufferScale.x);
            ToolkitAnimations animations;
            draw_(painter, animations);
        });
        // A few frames first, so that every font size in use is baked.
        if (snapshot_ && frames_ > 6) request_snapshot(*snapshot_, gui);
    }

private:
    Palette palette_;
    Color fill_;
    Draw draw_;
    std::optional<SnapshotOptions> snapshot_;
    int frames_ = 0;
};

// Runs the window at wheel scale `scale` until it closes; the exit code,
// with the window runner's error on standard error after `program`.
inline int run_snapshot_window(const char* program, float scale, const std::string& title,
                               const std::function<std::unique_ptr<WindowApp>()>& make) {
    fix_start_instant();
    start_ui_font_read();
    WindowOptions options = overlay_window_options(scale, std::nullopt, false);
    options.title = title;
    options.app_id = "zentaruko-test-snapshot";
    const auto result = run_window(options, [&](CreationContext& context) -> std::unique_ptr<WindowApp> {
        build_font_definitions(context.gui);
        return make();
    });
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", program, result.error().text.c_str());
        return 1;
    }
    return 0;
}

}  // namespace zk::test
