#pragma once
// One frame of the wheel: shadow, backdrop, centre disc, a sector per item
// with its hover growth, state colour, icon and label, and the progress
// ring of a running item, in the floating (glass) or the solid look.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "ui/geometry/geometry.hpp"
#include "ui/wheel/animations.hpp"
#include "ui/wheel/overlay_palette.hpp"
#include "ui/wheel/painter.hpp"
#include "ui/wheel/wheel_item.hpp"

namespace zk {

struct WheelView {
    std::optional<std::size_t> hovered;
    SectorMeshCache* cache = nullptr;
    std::span<const WheelItem> items;
    const OverlayPalette* palette = nullptr;
    double time = 0;  // seconds of the input clock: turns the busy spinner
    WheelFrame frame;
    bool software = false;
    bool reduce_motion = false;
    bool floating = true;
    Animations* animations = nullptr;  // hover amounts; none: no hover growth
};

void draw_wheel(Painter& painter, const WheelView& view);

// Points and colours of the wheel's fixed parts, shared with the tests.
inline constexpr std::size_t VEIL_RING_POINTS = 96;
inline constexpr std::size_t CENTRE_DISC_POINTS = 64;

// White n is (n, n, n, n), black n is (0, 0, 0, n).
constexpr Color white(std::uint8_t n) { return {n, n, n, n}; }
constexpr Color black(std::uint8_t n) { return {0, 0, 0, n}; }
// Premultiplied source-over.
Color composite_over(Color src, Color dst);

// The flat colour F and the label colour T of an item for its hover amount.
struct ItemColors {
    Color fill;
    Color label;
};
ItemColors item_colors(const OverlayPalette& palette, WheelItemState state, float h);

}  // namespace zk
