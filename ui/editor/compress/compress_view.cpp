// The compress editor's body: header, sizes, preset, picture and video
// sizes, target and the missing-tool warning.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "ui/editor/compress/compress_editor.hpp"
#include "ui/editor/framework/form_texts.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/kit_state.hpp"

namespace zk {

namespace {
constexpr FontId CHOICE_FONT{FontFamily::Bold, 13};
// Time the highlight needs to cross the whole control; shorter moves take proportionally less.
constexpr float THUMB_SECONDS = 0.14f;

ImU32 col(Color c) { return toolkit_color(c); }

void ask_repaint(std::uint32_t ms) {
    // Callers give milliseconds and repaint_after takes seconds, so 50 becomes 0.05. Without a kit
    // state the request is dropped.
    if (KitState* kit = kit_state()) repaint_after(*kit, ms / 1000.0);
}

// A value moving linearly toward its target over the duration, kept under the key.
float slide_to(ImGuiID key, float target, float full_span) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The first call for a key stores the target itself, so a control appears in its final place
    // and only later changes are animated.
    float* value = storage->GetFloatRef(key, target);
    // The speed is constant and independent of the frame rate. A span of 140 over 0.14 seconds is
    // 1000 pixels a second, so a frame of 0.016 seconds moves 16 pixels.
    const float step = full_span / THUMB_SECONDS * ImGui::GetIO().DeltaTime;
    // Clamping to the target prevents overshoot and makes the value land on it exactly, which the
    // inequality below needs to stop asking for frames.
    if (*value < target) *value = std::min(*value + step, target);
    else *value = std::max(*value - step, target);
    if (*value != target) ask_repaint(16);
    return *value;
}

struct Choice {
    std::string text;
    int value;
};

// Mutually exclusive options with a sliding highlight; true when it changed.
bool segmented_choice(const char* id, std::span<const Choice> options, int& bound, const Palette& palette) {
    ImGuiContext* gui = ImGui::GetCurrentContext();
    std::vector<float> widths;
    // Three pixels of margin at each end; the options themselves start at offset 3.
    float total = 6;
    for (const auto& o : options) {
        // The extra 28 leaves 14 pixels on each side of the centred text.
        widths.push_back(measure_text(gui, o.text, CHOICE_FONT, 0).width + 28);
        total += widths.back();
    }
    // Scopes the ids used below, such as "thumb" and "opt0", so that two of these controls in one
    // window keep separate animation and click state.
    ImGui::PushID(id);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(at, ImVec2(at.x + total, at.y + 36), col(palette.control), 10);
    dl.AddRect(at, ImVec2(at.x + total, at.y + 36), col(palette.line), 10, 0, 1);
    // The highlight falls back to the first option when no value matches, and to width 0 when
    // there are no options.
    float left = 3, sel_left = 3, sel_w = widths.empty() ? 0 : widths[0];
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].value == bound) {
            sel_left = left;
            sel_w = widths[i];
        }
        left += widths[i];
    }
    // Position and width are animated separately because options differ in width. Both use the
    // full width as their span, so they move at the same speed.
    const float x = slide_to(ImGui::GetID("thumb"), sel_left, total);
    const float w = slide_to(ImGui::GetID("w"), sel_w, total);
    Color glow = palette.accent;
    glow = Color{std::uint8_t(glow.r * 0.3f), std::uint8_t(glow.g * 0.3f), std::uint8_t(glow.b * 0.3f),
                 std::uint8_t(glow.a * 0.3f)};
    // Painted before the thumb, so only the rim that reaches past it stays visible.
    dl.AddRectFilled(ImVec2(at.x + x - 1, at.y + 3 + 1 - 1), ImVec2(at.x + x + w + 1, at.y + 33 + 2), col(glow), 8);
    dl.AddRectFilled(ImVec2(at.x + x, at.y + 3), ImVec2(at.x + x + w, at.y + 33), col(palette.accent), 7);
    bool changed = false;
    left = 3;
    // A second pass, so the labels are painted over the highlight wherever it is during its slide.
    for (std::size_t i = 0; i < options.size(); ++i) {
        ImGui::SetCursorScreenPos(ImVec2(at.x + left, at.y + 3));
        const Response r = sense_area(fmt::format("opt{}", i).c_str(), ImVec2(widths[i], 30));
        // A click on the option already chosen is not a change, so callers do not react to it.
        if (r.clicked && bound != options[i].value) {
            bound = options[i].value;
            changed = true;
        }
        // Compared after the click is handled, so the clicked option gets its selected text colour
        // in the same frame.
        const bool selected = options[i].value == bound;
        paint_centered_text(dl, at.x + left + widths[i] / 2, at.y + 18, options[i].text, CHOICE_FONT,
                            selected ? palette.on_accent : palette.text);
        left += widths[i];
    }
    // The loop left the cursor at the last option. Going back and reserving the full area makes
    // the layout treat the control as one item, which the SameLine after the unit choice relies
    // on.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(total, 36));
    ImGui::PopID();
    return changed;
}

void muted(std::string_view text, const Palette& palette) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(palette.text_weak));
    // The length is passed along because a string_view need not end in a null, and the fixed
    // format keeps percent signs in the text from being read as format codes.
    ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
    ImGui::PopStyleColor();
}

void size_list(const char* id, std::uint32_t& bound, std::span<const std::pair<std::uint32_t, std::string>> entries) {
    // Stays empty when the bound value matches no entry, and the closed list then shows no text.
    std::string shown;
    for (const auto& [v, text] : entries)
        if (v == bound) shown = text;
    ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, 260.0f));
    if (ImGui::BeginCombo(id, shown.c_str())) {
        for (const auto& [v, text] : entries)
            if (ImGui::Selectable(text.c_str(), v == bound)) bound = v;
        ImGui::EndCombo();
    }
}
}  // namespace

// Draws the form from top to bottom and writes input straight into the editor's fields, so a
// change made in one row is already seen by the rows below it in the same frame.
void CompressEditor::ui(const EditorContext& context) {
    const Palette& palette = context.palette;
    const Language lang = context.language;
    // While the probe is awaited a new frame is asked for every 50 ms, so its answer is picked up
    // without any input from the user.
    if (poll_probe()) ask_repaint(50);

    note_text(ImGui::GetCurrentContext(), header_text(lang), FontFamily::Proportional);
    muted(header_text(lang), palette);
    ImGui::Dummy(ImVec2(0, 6));
    std::uint64_t total = 0;
    for (auto s : file_sizes) total += s;
    ImGui::PushFont(font_for(ImGui::GetCurrentContext(), {FontFamily::Proportional, 16}));
    const std::string original = text_with_value(lang, 251, format_file_size(total));
    ImGui::TextUnformatted(original.c_str());
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 10));
    note_text(ImGui::GetCurrentContext(), ui_text(lang, 252), FontFamily::Bold);
    ImGui::PushFont(font_for(ImGui::GetCurrentContext(), {FontFamily::Bold, 16}));
    ImGui::TextUnformatted(std::string(ui_text(lang, 252)).c_str());
    ImGui::PopFont();

    int preset = strong ? 1 : 0;
    const std::array presets{Choice{std::string(ui_text(lang, 253)), 0}, Choice{std::string(ui_text(lang, 254)), 1}};
    if (segmented_choice("compress-preset", presets, preset, palette)) strong = preset == 1;
    // Read after the choice above, so the hint matches a preset picked in this frame.
    muted(ui_text(lang, strong ? 256 : 255), palette);
    ImGui::Dummy(ImVec2(0, 6));

    if (has_kind(InputKind::Image)) {
        const std::string_view label = ui_text(lang, 257);
        widen_label_column(label);
        labelled_row(label, palette);
        // The numbers are the codes compress_params reads: 0 sets no limit, 1 means half, and the
        // others are the longest side in pixels.
        const std::array<std::pair<std::uint32_t, std::string>, 5> entries{{{0, std::string(ui_text(lang, 259))},
                                                                            {1, std::string(ui_text(lang, 260))},
                                                                            {2560, "2560 px"},
                                                                            {1920, "1920 px"},
                                                                            {1280, "1280 px"}}};
        size_list("##compress-image-size", image_size, entries);
    }
    if (has_kind(InputKind::Video)) {
        const std::string_view label = ui_text(lang, 258);
        widen_label_column(label);
        labelled_row(label, palette);
        // Here 0 leaves the height unset in the edit; the other values are passed on as they are.
        const std::array<std::pair<std::uint32_t, std::string>, 4> entries{
            {{0, std::string(ui_text(lang, 259))}, {1080, "1080p"}, {720, "720p"}, {480, "480p"}}};
        size_list("##compress-video-size", video_height, entries);
    }
    ImGui::Separator();
    toggle_switch(target_on, palette);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(std::string(ui_text(lang, 261)).c_str());
    // Hiding these controls keeps the value and unit, so switching the target on again brings them
    // back.
    if (target_on) {
        const std::string_view label = ui_text(lang, 262);
        widen_label_column(label);
        labelled_row(label, palette);
        // The unit choice is 36 pixels high, taller than a normal field. Moving it up by half the
        // difference centres it on the row: a frame height of 24 gives 6 pixels.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y -
                                                                            (36 - ImGui::GetFrameHeight()) / 2));
        int unit = target_in_percent ? 1 : 0;
        const std::array units{Choice{"%", 1}, Choice{"MB", 0}};
        // Must come before the limits are worked out. A switch to MB replaces the value here, and
        // the field below then uses the MB range and format in the same frame.
        if (segmented_choice("compress-unit", units, unit, palette)) set_target_unit(unit == 1);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(140);
        const double least = target_in_percent ? 5.0 : 0.1, most = target_in_percent ? 95.0 : 10000.0;
        // The clamp flag also holds typed values to the limits, so an entry of 200 percent becomes
        // 95.
        ImGui::DragScalar("##compress-target", ImGuiDataType_Double, &target_value, 0.5f, &least, &most,
                          target_in_percent ? "%.1f %%" : "%.1f MB", ImGuiSliderFlags_AlwaysClamp);
        muted(ui_text(lang, target_hint_key()), palette);
    }
    if (tools_missing()) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(palette.bad));
        const std::string_view warn = ui_text(lang, 265);
        ImGui::TextWrapped("%.*s", static_cast<int>(warn.size()), warn.data());
        ImGui::PopStyleColor();
    }
}

}  // namespace zk
