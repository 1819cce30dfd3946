#include "ui/editor/audio/audio_view.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/fonts.hpp"

namespace zk {

void repaint_within(std::optional<double> seconds) {
    if (seconds) kit_repaint()(static_cast<std::uint32_t>(std::max(0.0, std::round(*seconds * 1000))));
}

WaveformBox waveform_layers(AudioPreview& preview, float height, Color fill, std::initializer_list<WaveLayer> layers,
                            Color playhead) {
    WaveformBox box = waveform_frame(height, fill);
    MediaShapes shapes;
    for (const WaveLayer& layer : layers) paint_waveform(shapes, box.inner, *layer.peaks, layer.color);
    paint_playhead(shapes, box.inner, preview.position(), preview.duration(), playhead);
    paint_media_shapes(*ImGui::GetWindowDrawList(), shapes);
    seek_audio_from_pointer(preview, box.response, box.inner.left, box.inner.right);
    return box;
}

bool play_pause_button(bool playing, const Palette& palette, Language language) {
    const Response r = icon_button(playing ? GLYPH_PAUSE : GLYPH_PLAY, "", false, palette);
    // Its hover text sits above it: beside the pointer it covered the
    // choices that follow in the row.
    if (r.hovered) {
        const std::string_view tip = ui_text(language, TEXT_PLAY_PAUSE);
        note_text(ImGui::GetCurrentContext(), tip, FontFamily::Proportional);
        ImGui::SetNextWindowPos(ImVec2(r.min.x, r.min.y - 4), ImGuiCond_Always, ImVec2(0, 1));
        const std::string text(tip);
        ImGui::SetTooltip("%s", text.c_str());
    }
    return r.clicked;
}

void play_row(AudioPreview& preview, const Palette& palette, Language language) {
    if (play_pause_button(preview.playback_mode() == 1, palette, language)) preview.toggle_play();
    time_at_right(preview, palette);
}

Response icon_text_button(std::string_view id, IconGlyph glyph, std::string_view label, const Palette& palette) {
    constexpr float PAD = 12, GLYPH = 16, GAP = 8, RADIUS = 6;
    const FontId font{FontFamily::Proportional, 14};
    const Size2 text = measure_text(ImGui::GetCurrentContext(), label, font, 0);
    const std::string area(id);
    const Response r = sense_area(area.c_str(), ImVec2(PAD + GLYPH + GAP + text.width + PAD, TALL_BUTTON_HEIGHT));
    const float hover = animate_bool(r.id, r.hovered, 0.1f);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(r.min, r.max, toolkit_color(hover_fill(palette, hover)), RADIUS);
    dl.AddRect(r.min, r.max, toolkit_color(palette.line), RADIUS);
    const float cy = (r.min.y + r.max.y) / 2;
    paint_icon(dl, glyph, r.min.x + PAD + GLYPH / 2, cy, GLYPH, palette.text);
    paint_centered_text(dl, r.min.x + PAD + GLYPH + GAP + text.width / 2, cy, label, font, palette.text);
    return r;
}

void text_line(std::string_view text, FontId font_id, Color color) {
    ImGuiContext* gui = ImGui::GetCurrentContext();
    note_text(gui, text, font_id.family);
    ImFont* font = font_for(gui, font_id);
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(color));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
}

void centre_text_in_row(float height) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (height - ImGui::GetTextLineHeight()) / 2));
}

void time_at_right(const AudioPreview& preview, const Palette& palette) {
    const std::string text = format_time(preview.position()) + " / " + format_time(preview.duration());
    const float width = ImGui::CalcTextSize(text.c_str()).x;
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
    centre_text_in_row(ICON_BUTTON_LEAST.height);
    audio_time_label(preview, palette);
}

}  // namespace zk
