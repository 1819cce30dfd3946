/*
 * Builds one fixed wheel view from shared constants, so that the code that draws it and the code
 * that probes its pixels agree on centre, scale and item states. The constructor derives both
 * palettes and wires the view to the scene's own members. The view's animations and time are left
 * for the caller to set before drawing.
 */
#pragma once
// The wheel the snapshot program draws and its test probes: six Tools items
// at scale 1 in a 464 x 490 window, item 1 hovered, item 3 at 60 %.
#include <string>
#include <vector>

#include "ui/texts/icons.hpp"
#include "ui/wheel/draw.hpp"

namespace zk::test {

inline constexpr float WHEEL_SCENE_SCALE = 1;
// At scale 1 this is max(436, 464) / 2 = 232 and 218 + 54 = 272; another scale needs both worked
// out again.
inline constexpr Vec2 WHEEL_SCENE_CENTRE{232, 272};  // (max(436·s, 464) / 2, 218·s + 54)
inline constexpr std::size_t WHEEL_SCENE_HOVERED = 1;
inline constexpr std::size_t WHEEL_SCENE_RUNNING = 3;
inline constexpr float WHEEL_SCENE_FRACTION = 0.6F;
// A fill that neither look uses, so that the backdrop's edge shows.
inline constexpr Color WHEEL_SCENE_FILL{40, 90, 40, 255};

inline std::vector<WheelItem> wheel_scene_items() {
    const char* labels[][2] = {{"Rotate", "rotate"}, {"Compress", "minimize"}, {"Grayscale", "grayscale"},
                               {"Crop", "crop"},     {"Resize", "scaling"},    {"Copy the path", "copy"}};
    std::vector<WheelItem> items;
    for (const auto& [label, icon] : labels) {
        WheelItem it;
        it.label = label;
        it.on_outer_ring = true;
        it.icon = icon_by_name(icon);
        items.push_back(it);
    }
    items[WHEEL_SCENE_RUNNING].state = WheelItemState::Progress;
    items[WHEEL_SCENE_RUNNING].fraction = WHEEL_SCENE_FRACTION;
    return items;
}

inline Palette wheel_scene_palette(bool dark) {
    Appearance a;
    a.theme = dark ? Theme::Dark : Theme::Light;
    a.accent = "#0A84FF";
    return palette_for(a, {});
}

struct WheelScene {
    Palette palette;
    OverlayPalette overlay;
    std::vector<WheelItem> items = wheel_scene_items();
    SectorMeshCache cache;
    WheelView view;
    Color fill = WHEEL_SCENE_FILL;

    // Members are initialised in declaration order, so palette has to stay declared ahead of
    // overlay, which is computed from it.
    WheelScene(bool floating, bool dark) : palette(wheel_scene_palette(dark)), overlay(overlay_palette(palette, floating)) {
        view.hovered = WHEEL_SCENE_HOVERED;
        view.cache = &cache;
        view.items = items;
        view.palette = &overlay;
        view.frame = {WHEEL_SCENE_CENTRE, WHEEL_SCENE_SCALE};
        view.floating = floating;
        view.reduce_motion = true;
    }
    // The view points at this object's cache and overlay, so a copy would still refer to the scene
    // it came from.
    WheelScene(const WheelScene&) = delete;
    WheelScene& operator=(const WheelScene&) = delete;
};

}  // namespace zk::test
