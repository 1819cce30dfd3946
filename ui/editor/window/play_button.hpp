#pragma once
// The audio editors' text buttons that start and stop one of their
// previews: the play glyph (pause while that preview plays), 8 px, then
// the label.
#include <string_view>

#include "ui/kit/widgets.hpp"

namespace zk {

inline constexpr IconGlyph ICON_PLAY = 34;
inline constexpr IconGlyph ICON_PAUSE = 35;

Response play_text_button(std::string_view id, bool playing, std::string_view label, const Palette& palette);
// The width the button takes, for laying a row out from the right.
float play_text_button_width(std::string_view label);

}  // namespace zk
