#include "ui/wheel/overlay_palette.hpp"

namespace zk {

OverlayPalette overlay_palette(const Palette& p, bool floating) {
    OverlayPalette o;
    o.accent = p.accent;
    o.on_accent = p.on_accent;
    o.text = p.text;
    o.muted = p.text_weak;
    o.success = p.good;
    o.failure = p.bad;
    o.window = p.window;
    o.card = p.window;
    o.track = p.control;
    o.dark = p.dark;
    o.floating = floating;
    o.outlined = true;
    if (floating && !p.dark) {
        o.outline = {0, 0, 0, 26};
        o.base1 = {147, 148, 150, 156};
        o.base2 = {246, 246, 248, 248};
        o.base3 = {175, 175, 177, 178};
        o.shadow = {0, 0, 0, 46};
    } else if (floating) {
        o.outline = {54, 54, 54, 54};
        o.base1 = {18, 18, 21, 150};
        o.base2 = {43, 43, 50, 247};
        o.base3 = {13, 13, 16, 172};
        o.shadow = {0, 0, 0, 90};
    } else if (!p.dark) {
        o.outline = {0, 0, 0, 28};
        o.base1 = {226, 226, 231, 255};
        o.base2 = {249, 249, 251, 255};
        o.base3 = {238, 238, 242, 255};
        o.shadow = {0, 0, 0, 46};
    } else {
        o.outline = {60, 60, 60, 60};
        o.base1 = {30, 30, 34, 255};
        o.base2 = {48, 48, 54, 255};
        o.base3 = {22, 22, 26, 255};
        o.shadow = {0, 0, 0, 90};
    }
    return o;
}

}  // namespace zk
