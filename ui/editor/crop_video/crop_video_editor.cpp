#include "ui/editor/crop_video/crop_video_editor.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "ui/editor/crop_video/crop_video_model.hpp"
#include "ui/editor/video/video_view.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/canvas_draw.hpp"
#include "ui/kit/social_presets.hpp"

namespace zk {

void position_slider(VideoPreview& preview) {
    float at = float(preview.position());
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    const float most = std::max(float(preview.duration()), 0.001f);
    if (float_slider("##position", at, 0, most, "").changed) preview.seek_video(at);
}

namespace {

constexpr CropRatioPair RATIO_CHIPS[] = {{1, 1}, {16, 9}, {9, 16}, {4, 3}, {3, 4}};
constexpr float DRAG_SPEED = 0.25f;

// The arrow before the result's size, drawn: the interface font has no
// arrows.
void arrow_mark() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight(), w = 14, cy = at.y + h / 2;
    ImGui::Dummy(ImVec2(w, h));
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImU32 color = ImGui::GetColorU32(ImGuiCol_Text);
    list.AddLine(ImVec2(at.x, cy), ImVec2(at.x + w - 4, cy), color, 1.5f);
    list.AddTriangleFilled(ImVec2(at.x + w, cy), ImVec2(at.x + w - 6, cy - 4), ImVec2(at.x + w - 6, cy + 4), color);
}

class CropVideoEditor final : public VideoModelEditor<CropVideoModel> {
public:
    using VideoModelEditor::VideoModelEditor;

private:
    float reserve() const override { return 244; }
    void over_frame(const FrameArea& area, const Palette& palette) override;
    void controls(const Palette& palette, Language language) override;
    void ratio_row(const Palette& palette, Language language);
    void size_row(const Palette& palette, Language language);
};

void CropVideoEditor::over_frame(const FrameArea& area, const Palette& palette) {
    CropVideoChoice& choice = model_.choice();
    const float pw = model_.picture_width(), ph = model_.picture_height();
    if (!choice.rect) choice.refit(pw, ph);
    const MediaRect& f = area.frame;
    const float scale = (f.right - f.left) / pw;
    const std::optional<float> lock = choice.lock();
    crop_canvas(area.response, CanvasRect{f.left, f.top, f.right, f.bottom}, scale, *choice.rect, pw, ph,
                lock.has_value(), lock.value_or(1), palette.accent);
}

void CropVideoEditor::controls(const Palette& palette, Language language) {
    CropVideoChoice& choice = model_.choice();
    const float pw = model_.picture_width(), ph = model_.picture_height();
    for (TextKey key : {TextKey(29), TextKey(318), TextKey(33)}) widen_label_column(ui_text(language, key));
    ratio_row(palette, language);

    labelled_row(ui_text(language, 318), palette);
    ImGui::BeginGroup();
    std::optional<ShownTexture> frame;
    if (const auto& picture = model_.preview().frame())
        frame = ShownTexture{textures_.frame(model_.preview()), float(picture->width), float(picture->height)};
    if (auto picked = social_presets_section(palette, language, choice.platform, choice.preset, frame))
        choice.choose_preset(*picked, pw, ph);
    ImGui::EndGroup();

    size_row(palette, language);
    position_slider(model_.preview());
    handle_video_keys(model_.preview(), palette, language, false);
}

void CropVideoEditor::ratio_row(const Palette& palette, Language language) {
    labelled_row(ui_text(language, 29), palette);
    ImGui::BeginGroup();
    CropVideoChoice& choice = model_.choice();
    const float pw = model_.picture_width(), ph = model_.picture_height();
    auto chip = [&](std::string_view label, std::optional<CropRatioPair> value, bool first) {
        wrap_before_chip(label, first);
        const bool selected = !choice.preset && choice.ratio == value;
        if (choice_row(label, selected, palette).clicked) choice.choose_ratio(value, pw, ph);
    };
    chip(ui_text(language, 30), std::nullopt, true);
    for (const CropRatioPair& r : RATIO_CHIPS) chip(fmt::format("{}:{}", r.a, r.b), r, false);
    ImGui::EndGroup();
}

void CropVideoEditor::size_row(const Palette& palette, Language language) {
    labelled_row(ui_text(language, 33), palette);
    CropVideoChoice& choice = model_.choice();
    const float pw = model_.picture_width(), ph = model_.picture_height();
    auto [w, h] = choice.shown_size(pw, ph);
    const std::uint32_t least = 2;
    const std::uint32_t most_w = std::max(2u, std::uint32_t(pw)), most_h = std::max(2u, std::uint32_t(ph));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("W");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    const bool w_changed = ImGui::DragScalar("##crop-w", ImGuiDataType_U32, &w, DRAG_SPEED, &least, &most_w, "%u",
                                             ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    ImGui::TextUnformatted("H");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    const bool h_changed = ImGui::DragScalar("##crop-h", ImGuiDataType_U32, &h, DRAG_SPEED, &least, &most_h, "%u",
                                             ImGuiSliderFlags_AlwaysClamp);
    ImGui::SameLine();
    ImGui::TextUnformatted("px");
    if (auto size = choice.result_size()) {
        ImGui::SameLine();
        arrow_mark();
        ImGui::SameLine();
        ImGui::TextUnformatted(fmt::format("{}\u00d7{}", size->first, size->second).c_str());
    }
    if (w_changed || h_changed) choice.typed_size(w, h, w_changed, pw, ph);

    ImGui::SameLine(0, 12 + ImGui::GetStyle().ItemSpacing.x);
    ImGui::PushID("turns");
    if (icon_button(icon_by_name("rotate-left"), ui_text(language, 13), false, palette).clicked)
        choice.rotate_left(pw, ph);
    ImGui::SameLine();
    if (icon_button(icon_by_name("rotate"), ui_text(language, 6), false, palette).clicked)
        choice.rotate_right(pw, ph);
    ImGui::PopID();
    if (choice.turn != 0) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(fmt::format("{}\u00b0", choice.turn * 90).c_str());
    }
}

}  // namespace

std::unique_ptr<Editor> make_crop_video_editor(const EditorStart& start) {
    return std::make_unique<CropVideoEditor>(start);
}

}  // namespace zk
