#pragma once
// The colours of the overlay: the desktop palette with the outline, the
// three base colours of the wheel and the shadow replaced per style.
#include "ui/theme/theme.hpp"

namespace zk {

struct OverlayPalette {
    Color accent;
    Color on_accent;
    Color text;
    Color muted;
    Color success;
    Color failure;
    Color window;
    Color card;
    Color track;  // the empty part of the progress ring
    Color outline;
    Color base1;  // backdrop disc
    Color base2;  // sectors
    Color base3;  // centre disc
    Color shadow;
    bool dark = true;
    bool floating = true;
    bool outlined = true;
};

OverlayPalette overlay_palette(const Palette& palette, bool floating);

}  // namespace zk
