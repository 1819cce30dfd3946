#include "ui/editor/window/form_widgets.hpp"

#include <algorithm>
#include <cfloat>
#include <vector>
#include <cmath>
#include <string>

#include "ui/kit/kit_state.hpp"

namespace zk {

namespace {
constexpr ImGuiID LABEL_COLUMN_ID = 0x6c61626c;  // "labelled-column"
constexpr float READOUT_WIDTH = 84;
constexpr float CONTROL_HEIGHT = 28;
constexpr FontId FORM_BODY{FontFamily::Proportional, 14};

}  // namespace

float& label_column_width() {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    float* width = storage->GetFloatRef(LABEL_COLUMN_ID, LABEL_COLUMN_LEAST);
    return *width;
}

float widen_label_column(std::string_view label) {
    float& stored = label_column_width();
    const float wanted = measure_text(ImGui::GetCurrentContext(), label, FORM_BODY, 0).width + 16;
    stored = std::min(std::max(stored, wanted), LABEL_COLUMN_MOST);
    return stored;
}

void labelled_row(std::string_view label, const Palette& palette) {
    const float column = label_column_width();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(column, FORM_ROW_HEIGHT));
    const Size2 size = measure_text(ImGui::GetCurrentContext(), label, FORM_BODY, 0);
    ImFont* font = font_for(ImGui::GetCurrentContext(), FORM_BODY);
    if (font && !label.empty())
        ImGui::GetWindowDrawList()->AddText(font, FORM_BODY.size, ImVec2(at.x, at.y + (FORM_ROW_HEIGHT - size.height) / 2),
                                            toolkit_color(palette.text_weak), label.data(), label.data() + label.size());
    // The control follows, centred in the row when it is a frame high.
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, at.y + (FORM_ROW_HEIGHT - ImGui::GetFrameHeight()) / 2));
}

Response form_row(const std::function<Response(float width)>& control, std::string_view readout) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float w = std::max(ImGui::GetContentRegionAvail().x - READOUT_WIDTH - spacing, 100.0f);
    ImGui::SetNextItemWidth(w);
    Response r = control(w);
    ImGui::SameLine();
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(READOUT_WIDTH, CONTROL_HEIGHT));
    const FontId font_id{FontFamily::Proportional, 13};
    const Size2 size = measure_text(ImGui::GetCurrentContext(), readout, font_id, 0);
    if (ImFont* font = font_for(ImGui::GetCurrentContext(), font_id); font && !readout.empty())
        ImGui::GetWindowDrawList()->AddText(
            font, font_id.size, ImVec2(cell.x + READOUT_WIDTH - size.width, cell.y + (CONTROL_HEIGHT - size.height) / 2),
            ImGui::GetColorU32(ImGuiCol_Text), readout.data(), readout.data() + readout.size());
    return r;
}

bool option_row(Color& bound, std::span<const Color> colours, Color ring) {
    bool changed = false;
    ImGui::PushID("option-row");
    for (std::size_t i = 0; i < colours.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (color_swatch(colours[i], colours[i] == bound, ring).clicked) {
            bound = colours[i];
            changed = true;
        }
        ImGui::PopID();
        ImGui::SameLine();
    }
    ImVec4 value = ImGui::ColorConvertU32ToFloat4(toolkit_color(bound));
    float rgba[4] = {value.x, value.y, value.z, value.w};
    if (ImGui::ColorEdit4("##custom", rgba, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) {
        auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
        bound = Color{byte(rgba[0] * rgba[3]), byte(rgba[1] * rgba[3]), byte(rgba[2] * rgba[3]), byte(rgba[3])};
        changed = true;
    }
    ImGui::PopID();
    return changed;
}

Response choice_chip(int& bound, int value, std::string_view label, const Palette& palette) {
    ImGui::PushID(value);
    Response r = choice_row(label, bound == value, palette);
    ImGui::PopID();
    if (r.clicked && bound != value) {
        bound = value;
        r.changed = true;
    }
    return r;
}

void wrap_before_chip(std::string_view label, bool first) {
    if (first) return;
    const FontId font_id{FontFamily::Bold, CHOICE_ROW_LABEL_SIZE};
    const float w = choice_row_area(measure_text(ImGui::GetCurrentContext(), label, font_id, 0).width).width;
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < w) ImGui::NewLine();
}

RepaintAfter kit_repaint() {
    return [](std::uint32_t ms) {
        if (KitState* kit = kit_state()) repaint_after(*kit, ms / 1000.0);
    };
}

void width_chips(int& bound, bool& changed, const Palette& palette) {
    constexpr int WIDTHS[] = {1080, 1600, 2048, 3000, 4096};
    for (int w : WIDTHS) {
        if (choice_chip(bound, w, std::to_string(w) + " px", palette).changed) changed = true;
        ImGui::SameLine();
    }
    ImGui::NewLine();
}

Response message_panel(Color text, Color fill, std::string_view message, float height) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImGui::Dummy(ImVec2(width, height));
    Response r;
    r.min = at;
    r.max = ImVec2(at.x + width, at.y + height);
    r.hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r.min, r.max, toolkit_color(fill), 10);
    const FontId font_id{FontFamily::Proportional, 14};
    const float wrap = std::max(width - 48, 40.0f);
    note_text(ImGui::GetCurrentContext(), message, font_id.family);
    ImFont* font = font_for(ImGui::GetCurrentContext(), font_id);
    if (!font || message.empty()) return r;
    // Each line centred on its own.
    const float scale = font_id.size / font->FontSize;
    std::vector<std::string_view> lines;
    const char* s = message.data();
    const char* e = s + message.size();
    while (s < e) {
        const char* end = font->CalcWordWrapPositionA(scale, s, e, wrap);
        if (end == s) end = s + 1;
        const char* line_end = end;
        if (const char* nl = std::find(s, end, '\n'); nl < end) {
            line_end = nl;
            end = nl + 1;
        }
        lines.emplace_back(s, static_cast<std::size_t>(line_end - s));
        s = end;
        while (s < e && *s == ' ') ++s;
    }
    const float line_height = font_id.size;
    float y = at.y + (height - line_height * static_cast<float>(lines.size())) / 2;
    for (std::string_view line : lines) {
        const float lw = font->CalcTextSizeA(font_id.size, FLT_MAX, 0, line.data(), line.data() + line.size()).x;
        dl->AddText(font, font_id.size, ImVec2(at.x + (width - lw) / 2, y), toolkit_color(text), line.data(),
                    line.data() + line.size());
        y += line_height;
    }
    return r;
}

PreviewPlacement show_preview_image(Texture& texture, float picture_w, float picture_h, float height, Color fill) {
    PreviewPlacement out;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const bool clicked = ImGui::InvisibleButton("##preview", ImVec2(width, height));
    out.response = item_response(clicked);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(out.response.min, out.response.max, toolkit_color(fill), 10);
    const float inner_w = width - 40, inner_h = height - 40;
    const float sx = inner_w / picture_w;
    float sy = inner_h / picture_h;
    if (std::isnan(sy)) sy = sx;
    out.scale = std::min({sx, sy, 4.0f});
    const float w = picture_w * out.scale, h = picture_h * out.scale;
    const float cx = at.x + width / 2, cy = at.y + height / 2;
    out.min = ImVec2(cx - w / 2, cy - h / 2);
    out.max = ImVec2(cx + w / 2, cy + h / 2);
    if (void* id = texture.id()) dl->AddImage(id, out.min, out.max);
    return out;
}

namespace {
Response control_response(bool changed) {
    Response r = item_response(ImGui::IsItemClicked());
    r.changed = changed;
    return r;
}
}  // namespace

Response int_drag_value(const char* id, std::uint32_t& value, std::uint32_t least, std::uint32_t most) {
    const bool changed = ImGui::DragScalar(id, ImGuiDataType_U32, &value, 1.0f, &least, &most, "%u",
                                           ImGuiSliderFlags_AlwaysClamp);
    return control_response(changed);
}

Response float_slider(const char* id, float& value, float least, float most, const char* format) {
    return control_response(ImGui::SliderFloat(id, &value, least, most, format));
}

Response int_slider(const char* id, int& value, int least, int most) {
    return control_response(ImGui::SliderInt(id, &value, least, most));
}

Response image_button(const char* id, Texture& texture, ImVec2 size) {
    ImGui::PushID(id);
    const bool clicked = ImGui::ImageButton(texture.id(), size);
    ImGui::PopID();
    Response r = control_response(false);
    r.clicked = clicked;
    return r;
}

}  // namespace zk
