#pragma once
// The shared start of a frame in the desktop windows: the toolkit's style
// from the palette, one window over the whole surface with its margin and
// fill, then the content.
#include <functional>
#include <optional>

#include "ui/theme/theme.hpp"

struct ImGuiContext;

namespace zk {

struct FrameSettings {
    const Palette& palette;
    float margin = 16;
    std::optional<Color> fill;  // the palette's window colour when none
};

// The toolkit's colours and spacing for this palette.
void apply_palette_style(const Palette& palette);

void begin_window_frame(ImGuiContext* gui, const FrameSettings& settings, const std::function<void()>& content);

}  // namespace zk
