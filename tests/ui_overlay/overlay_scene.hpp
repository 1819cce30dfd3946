#pragma once
// The overlay the snapshot program draws and its test probes: the wheel for
// one PNG at the default scale, the Convert tab selected, or the failure
// card with a message of three lines.
#include <string>

#include "ui/overlay/overlay_app.hpp"
#include "ui/theme/theme.hpp"

namespace zk::test {

inline constexpr float OVERLAY_SCENE_SCALE = 0.85F;
inline const std::string OVERLAY_SCENE_MESSAGE =
    "photo.jpg: this JPEG file cannot be read; it is empty or damaged";

struct OverlayScene {
    bool dark = true;
    bool floating = true;
    bool card = false;
};

inline Settings overlay_scene_settings(const OverlayScene& scene) {
    Settings s = default_settings();
    s.appearance.theme = scene.dark ? Theme::Dark : Theme::Light;
    s.appearance.overlay_style = scene.floating ? OverlayStyle::Floating : OverlayStyle::Solid;
    s.appearance.accent = "#0A84FF";
    s.appearance.wheel_scale = OVERLAY_SCENE_SCALE;
    s.language = LanguageSetting::En;
    return s;
}

inline Palette overlay_scene_palette(const OverlayScene& scene) {
    return palette_for(overlay_scene_settings(scene).appearance, {});
}

inline OverlayApp overlay_scene_app(const OverlayScene& scene) {
    OverlayStart start;
    start.files = {"/tmp/photo.png"};
    start.settings = overlay_scene_settings(scene);
    start.desktop = overlay_scene_palette(scene);
    OverlayApp app = make_overlay_app(start);
    // One frame with the converters known: the rings are built.
    static const ToolInventory no_tools{};
    FrameInput in;
    in.inventory = &no_tools;
    step(app, in);
    if (scene.card) {
        app.result.kind = OverlayResult::Kind::Failure;
        app.result.message = OVERLAY_SCENE_MESSAGE;
    }
    return app;
}

}  // namespace zk::test
