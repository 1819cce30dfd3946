#pragma once
// The scene of the canvas snapshot, shared by the program that draws it and
// the test that probes its picture.
#include <optional>
#include <vector>

#include "ui/canvas/areas.hpp"
#include "ui/theme/theme.hpp"

namespace zk::test {

inline constexpr float CANVAS_SCENE_WIDTH = 800;
inline constexpr float CANVAS_SCENE_HEIGHT = 500;
inline constexpr CanvasRect CROP_PICTURE{20, 20, 320, 220};
inline constexpr CanvasRect SCENE_CROP{60, 40, 240, 160};  // picture pixels at scale 1
inline constexpr CanvasRect AREA_PICTURE{20, 260, 320, 460};
inline constexpr Vec2 PRESETS_AT{360, 20};
inline constexpr Vec2 ROWS_AT{360, 170};
inline constexpr std::size_t SCENE_SELECTION = 1;

inline std::vector<CanvasRect> scene_areas() { return {{20, 20, 110, 90}, {130, 40, 230, 140}, {200, 100, 280, 180}}; }
inline std::vector<AreaOutline> scene_outlines() {
    return {{}, {OutlineKind::Ellipse, {}}, {OutlineKind::Free, {{0, 0}, {1, 0.3f}, {0.6f, 1}, {0.1f, 0.7f}}}};
}

inline Palette canvas_scene_palette(bool dark) {
    Appearance a;
    a.theme = dark ? Theme::Dark : Theme::Light;
    a.accent = "#0A84FF";
    return palette_for(a, {});
}

}  // namespace zk::test
