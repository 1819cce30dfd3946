// The Wheel page: how the wheel opens, the key of each ring (two rings never
// share one: picking a taken key swaps), the wheel's size and reduced motion.
#include <cmath>
#include <string>

#include "ui/settings_window/page_frame.hpp"

namespace zk {

namespace {

constexpr FontId SEGMENT_FONT{FontFamily::Bold, 13};

void trigger_mode_card(PageContext& page) {
    Settings& s = page.app.edited_settings;
    keep_trigger_offered(s);
    Card card(page);
    space(10);
    for (const TriggerChoice& choice : TRIGGER_CHOICES) {
        if (!choice.offered) continue;
        ImGui::PushID(int(choice.mode));
        if (radio_row(page, "##trigger", ui_text(page.language, choice.label), s.trigger.mode == choice.mode))
            s.trigger.mode = choice.mode;
        ImGui::PopID();
    }
    if (s.trigger.mode == TriggerMode::Modifier) {
        space(2);
        wrapped_text(ui_text(page.language, 381), {FontFamily::Proportional, 13}, page.palette.text_weak);
    }
    space(10);
}

// The segmented control of one ring: Shift, Ctrl, Alt with a sliding thumb.
void ring_key_control(PageContext& page, std::size_t ring, float track_width, const float* widths) {
    Modifiers& m = page.app.edited_settings.modifiers;
    const Palette& p = page.palette;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + track_width, at.y + 36), toolkit_color(p.control), 10);
    dl->AddRect(at, ImVec2(at.x + track_width, at.y + 36), toolkit_color(p.tint_strong), 10, 0, 1.0f);
    const std::string row_id = "mod" + std::to_string(ring);
    ImGui::PushID(row_id.c_str());
    float x = at.x + 3;
    float selected_x = x, selected_w = widths[0];
    const ModifierKey current = ring_key(m, ring);
    for (std::size_t i = 0; i < RING_KEY_CHOICES.size(); ++i) {
        if (RING_KEY_CHOICES[i] == current) selected_x = x, selected_w = widths[i];
        x += widths[i];
    }
    // The thumb slides: its left edge and width follow over 0.14 s.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID thumb = ImGui::GetID("thumb");
    const float dt = ImGui::GetIO().DeltaTime;
    const float offset = selected_x - at.x;
    float left = storage->GetFloat(thumb, offset), width = storage->GetFloat(thumb + 1, selected_w);
    const float step = std::min(1.0f, dt / SWITCH_SECONDS);
    left += (offset - left) * step;
    width += (selected_w - width) * step;
    if (std::abs(left - offset) < 0.5f) left = offset;
    if (std::abs(width - selected_w) < 0.5f) width = selected_w;
    storage->SetFloat(thumb, left);
    storage->SetFloat(thumb + 1, width);
    if (left != offset || width != selected_w)
        if (KitState* kit = kit_state()) repaint_after(*kit, 0);
    const ImVec2 t0(at.x + left, at.y + 3), t1(at.x + left + width, at.y + 33);
    dl->AddRectFilled(ImVec2(t0.x, t0.y + 1), ImVec2(t1.x, t1.y + 1), toolkit_color(scale_color(p.shadow, 0.5f)), 7);
    dl->AddRectFilled(t0, t1, toolkit_color(p.accent), 7);
    x = at.x + 3;
    for (std::size_t i = 0; i < RING_KEY_CHOICES.size(); ++i) {
        const ModifierKey key = RING_KEY_CHOICES[i];
        ImGui::SetCursorScreenPos(ImVec2(x, at.y + 3));
        ImGui::PushID(int(i));
        const Response r = sense_area("##segment", ImVec2(widths[i], 30));
        ImGui::PopID();
        paint_centered_text(*dl, x + widths[i] / 2, at.y + 18, ring_key_label(key), SEGMENT_FONT,
                            key == current ? p.on_accent : p.text);
        if (r.clicked && key != current) pick_ring_key(m, ring, key);
        x += widths[i];
    }
    ImGui::PopID();
}

void ring_keys_card(PageContext& page) {
    float widths[RING_KEY_CHOICES.size()];
    float track = 6;
    for (std::size_t i = 0; i < RING_KEY_CHOICES.size(); ++i) {
        widths[i] = measure_text(page.gui, ring_key_label(RING_KEY_CHOICES[i]), SEGMENT_FONT, 0).width + 28;
        track += widths[i];
    }
    Card card(page);
    static constexpr TextKey RING_NAMES[3] = {0, 1, 2};
    for (std::size_t ring = 0; ring < 3; ++ring)
        card_row(page, ui_text(page.language, RING_NAMES[ring]), {track, 36},
                 [&] { ring_key_control(page, ring, track, widths); });
}

void wheel_size_card(PageContext& page) {
    Appearance& a = page.app.edited_settings.appearance;
    Card card(page);
    constexpr float SLIDER_WIDTH = 220;
    card_row(page, ui_text(page.language, 401), {SLIDER_WIDTH, ImGui::GetFrameHeight()}, [&] {
        int percent = wheel_size_percent(a.wheel_scale);
        ImGui::SetNextItemWidth(SLIDER_WIDTH);
        if (ImGui::SliderInt("##wheel-size", &percent, 75, 150, "%d%%", ImGuiSliderFlags_AlwaysClamp))
            percent = std::clamp(int(std::lround(percent / 5.0)) * 5, 75, 150);
        a.wheel_scale = float(percent) / 100.0f;
    });
    card_row(page, ui_text(page.language, 402), SWITCH_AREA, [&] {
        ImGui::PushID("reduce-motion");
        toggle_switch(a.reduce_motion, page.palette);
        ImGui::PopID();
    });
}

}  // namespace

void wheel_page(PageContext& page) {
    section_heading(page, 379);
    trigger_mode_card(page);
    section_heading(page, 385);
    ring_keys_card(page);
    space(18);
    wheel_size_card(page);
}

}  // namespace zk
