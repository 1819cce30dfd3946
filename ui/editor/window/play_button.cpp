/*
 * Paints a button with a play or pause glyph over a bare sensing area, which supplies the click
 * and hover state, and takes the area's width from the same function that callers use for layout.
 */
#include "ui/editor/window/play_button.hpp"

#include <string>

namespace zk {

namespace {
constexpr FontId LABEL{FontFamily::Proportional, 14};
constexpr float GLYPH_SIZE = 16;
constexpr float GAP = 8;
constexpr float PADDING = 12;
constexpr float HEIGHT = 30;
}  // namespace

float play_text_button_width(std::string_view label) {
    // A label 60 wide gives 12 + 16 + 8 + 60 + 12 = 108.
    return PADDING + GLYPH_SIZE + GAP + measure_text(ImGui::GetCurrentContext(), label, LABEL, 0).width + PADDING;
}

Response play_text_button(std::string_view id, bool playing, std::string_view label, const Palette& palette) {
    note_text(ImGui::GetCurrentContext(), label, FontFamily::Proportional);
    // ImGui shows nothing after "##", and the key leaves the label out, so a changed label keeps
    // the same key.
    const std::string key = "##" + std::string(id);
    Response r = sense_area(key.c_str(), ImVec2(play_text_button_width(label), HEIGHT));
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled(r.min, r.max, toolkit_color(r.hovered ? palette.control_hover : palette.control), 8);
    list.AddRect(r.min, r.max, toolkit_color(palette.line), 8);
    const float cy = (r.min.y + r.max.y) / 2;
    paint_icon(list, playing ? ICON_PAUSE : ICON_PLAY, r.min.x + PADDING + GLYPH_SIZE / 2, cy, GLYPH_SIZE,
               palette.text);
    const float text_w = measure_text(ImGui::GetCurrentContext(), label, LABEL, 0).width;
    // Centred on its own half width, the label starts 36 from the left edge.
    paint_centered_text(list, r.min.x + PADDING + GLYPH_SIZE + GAP + text_w / 2, cy, label, LABEL, palette.text);
    return r;
}

}  // namespace zk
