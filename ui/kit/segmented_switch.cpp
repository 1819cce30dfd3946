#include "ui/kit/segmented_switch.hpp"

#include <imgui_internal.h>

#include <string>

#include "ui/kit/kit_state.hpp"

namespace zk {

namespace {

constexpr FontId SWITCH_FONT{FontFamily::Bold, SWITCH_TEXT_SIZE};

float glide(ImGuiID id, float target) {
    KitState* kit = kit_state();
    if (!kit) return target;
    return kit->animations.animate_value(id, target, SWITCH_SLIDE_SECONDS, ImGui::GetTime());
}

// A blurred shadow as rounded layers growing outward, each a share of the colour.
void soft_shadow(ImDrawList& dl, ImVec2 min, ImVec2 max, float radius, float blur, ImVec2 offset, Color color) {
    constexpr int LAYERS = 4;
    const Color layer = scale_color(color, 1.0f / LAYERS);
    for (int k = LAYERS; k >= 1; --k) {
        const float grow = blur * float(k) / LAYERS / 2;
        dl.AddRectFilled(ImVec2(min.x + offset.x - grow, min.y + offset.y - grow),
                         ImVec2(max.x + offset.x + grow, max.y + offset.y + grow), toolkit_color(layer),
                         radius + grow);
    }
}

}  // namespace

SwitchLayout switch_layout(float left_text_width, float right_text_width) {
    SwitchLayout l;
    l.segment_w = {left_text_width + SWITCH_SEGMENT_PAD, right_text_width + SWITCH_SEGMENT_PAD};
    l.segment_x = {SWITCH_INSET, SWITCH_INSET + l.segment_w[0]};
    l.width = l.segment_w[0] + l.segment_w[1] + 2 * SWITCH_INSET;
    return l;
}

std::size_t selected_option(const SwitchOptions& options, std::uint8_t value) {
    return options[1].value == value && options[0].value != value ? 1 : 0;
}

bool segmented_switch(std::string_view id, std::uint8_t& value, const SwitchOptions& options,
                      const Palette& palette) {
    ImGuiContext* gui = ImGui::GetCurrentContext();
    const Size2 left_text = measure_text(gui, options[0].text, SWITCH_FONT, 0);
    const Size2 right_text = measure_text(gui, options[1].text, SWITCH_FONT, 0);
    const SwitchLayout layout = switch_layout(left_text.width, right_text.width);

    ImGui::PushID(id.data(), id.data() + id.size());
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 end(origin.x + layout.width, origin.y + SWITCH_HEIGHT);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(origin, end, toolkit_color(palette.control), SWITCH_TRACK_RADIUS);
    dl.AddRect(origin, end, toolkit_color(palette.line), SWITCH_TRACK_RADIUS, 0, 1.0f);

    const std::size_t shown = selected_option(options, value);
    const float x = glide(ImGui::GetID("thumb"), layout.segment_x[shown]);
    const float w = glide(ImGui::GetID("w"), layout.segment_w[shown]);
    const ImVec2 thumb_min(origin.x + x, origin.y + SWITCH_INSET);
    const ImVec2 thumb_max(origin.x + x + w, origin.y + SWITCH_HEIGHT - SWITCH_INSET);
    soft_shadow(dl, thumb_min, thumb_max, SWITCH_THUMB_RADIUS, 4, ImVec2(0, 1), scale_color(palette.accent, 0.3f));
    dl.AddRectFilled(thumb_min, thumb_max, toolkit_color(palette.accent), SWITCH_THUMB_RADIUS);

    bool changed = false;
    for (std::size_t i = 0; i < 2; ++i) {
        const float left = origin.x + layout.segment_x[i];
        ImGui::SetCursorScreenPos(ImVec2(left, origin.y + SWITCH_INSET));
        const std::string area = "segment" + std::to_string(i);
        const Response r = sense_area(area.c_str(), ImVec2(layout.segment_w[i], SWITCH_HEIGHT - 2 * SWITCH_INSET));
        if (r.clicked && options[i].value != value) {
            value = options[i].value;
            changed = true;
        }
        paint_centered_text(dl, left + layout.segment_w[i] / 2, origin.y + SWITCH_HEIGHT / 2, options[i].text,
                            SWITCH_FONT, i == shown ? palette.on_accent : palette.text);
    }
    // The whole track is the item the layout goes on from (a SameLine after
    // the switch sits beside it); it only senses hovering.
    ImGui::SetCursorScreenPos(origin);
    const ImRect whole(origin, end);
    ImGui::ItemSize(whole);
    ImGui::ItemAdd(whole, ImGui::GetID("track"));
    ImGui::PopID();
    return changed;
}

bool segmented_switch(std::string_view id, bool& value, std::string_view false_text, std::string_view true_text,
                      const Palette& palette) {
    std::uint8_t byte = value ? 1 : 0;
    const bool changed = segmented_switch(id, byte, SwitchOptions{{{0, false_text}, {1, true_text}}}, palette);
    value = byte != 0;
    return changed;
}

}  // namespace zk
