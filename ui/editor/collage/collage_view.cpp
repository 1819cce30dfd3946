// The collage editor's frame: the preview, then the options.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "ui/editor/collage/collage_editor.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/editor_rows.hpp"
#include "ui/kit/kit_state.hpp"

namespace zk {

namespace {
void repaint_later(std::uint32_t ms) {
    if (KitState* kit = kit_state()) repaint_after(*kit, ms / 1000.0);
}
constexpr std::uint32_t WIDTH_CHOICES[] = {1080, 1600, 2048, 3000, 4096};
}  // namespace

void CollageEditor::ui(const EditorContext& context) {
    const Palette& palette = context.palette;
    const auto text = [&](TextKey key) { return ui_text(context.language, key); };
    const float height = std::max(ImGui::GetContentRegionAvail().y - 300, 220.0f);
    if (auto preview = step(repaint_later)) set_texture_image(preview_texture_, "collage", *preview);
    if (std::holds_alternative<Loading>(pictures_)) {
        message_panel(palette.text_weak, palette.surface, text(26), height);
    } else if (const auto* failed = std::get_if<Failed>(&pictures_)) {
        message_panel(palette.text_weak, palette.surface, fmt::format("{}\n{}", text(27), failed->message), height);
    } else if (preview_texture_) {
        Texture& texture = **preview_texture_;
        show_preview_image(texture, float(texture.width()), float(texture.height()), height, palette.surface);
    } else {
        message_panel(palette.text_weak, palette.surface, "", height);
    }
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::BeginDisabled(!ready());
    // The option rows are their own height apart, with no spacing between.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    for (TextKey key : {40, 85, 86, 92, 93, 97, 74, 43}) widen_label_column(text(key));

    labelled_row(text(40), palette);
    int layout = static_cast<int>(values_.layout);
    for (int i = 0; i < 4; ++i) {
        if (choice_chip(layout, i, text(static_cast<TextKey>(81 + i)), palette).changed)
            edit_values().layout = static_cast<CollageStyle>(layout);
        ImGui::SameLine();
    }
    ImGui::NewLine();

    if (values_.layout == CollageStyle::Grid) {
        labelled_row(text(85), palette);
        std::uint32_t columns = values_.columns;
        const std::uint32_t most = collage_column_limit(values_.order.size());
        ImGui::SetNextItemWidth(120);
        ImGui::DragScalar("##columns", ImGuiDataType_U32, &columns, 0.25f, nullptr, nullptr, "%u");
        columns = std::clamp<std::uint32_t>(columns, 1, most);
        if (columns != values_.columns) edit_values().columns = columns;
    }

    labelled_row(text(86), palette);
    const float left = ImGui::GetCursorPosX();
    for (const CollageCanvasChoice& choice : COLLAGE_CANVASES) {
        const std::string label = fmt::format("{} · {}:{}", text(choice.name), choice.w, choice.h);
        ImGui::PushID(label.c_str());
        const bool chosen = values_.ratio == std::pair{choice.w, choice.h};
        if (choice_row(label, chosen, palette).clicked && !chosen) edit_values().ratio = {choice.w, choice.h};
        ImGui::PopID();
        ImGui::SameLine();
        if (ImGui::GetContentRegionAvail().x < 130) {
            ImGui::NewLine();
            ImGui::SetCursorPosX(left);
        }
    }
    ImGui::NewLine();

    labelled_row(text(92), palette);
    ImGui::SetNextItemWidth(160);
    if (ImGui::BeginCombo("##collage-width", fmt::format("{} px", values_.width).c_str())) {
        int width = static_cast<int>(values_.width);
        bool changed = false;
        width_chips(width, changed, palette);
        if (changed) {
            edit_values().width = static_cast<std::uint32_t>(width);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndCombo();
    }

    labelled_row(text(93), palette);
    int whole = values_.whole ? 1 : 0;
    if (choice_chip(whole, 0, text(94), palette).changed) edit_values().whole = false;
    ImGui::SameLine();
    if (choice_chip(whole, 1, text(95), palette).changed) edit_values().whole = true;

    if (ImGui::CollapsingHeader(std::string(text(96)).c_str())) {
        int spacing = static_cast<int>(values_.spacing);
        int corners = static_cast<int>(values_.corners);
        labelled_row(text(97), palette);
        if (form_row([&](float) { return int_slider("##spacing", spacing, 0, 120); }, fmt::format("{} px", spacing))
                .changed)
            edit_values().spacing = static_cast<std::uint32_t>(spacing);
        labelled_row(text(74), palette);
        if (form_row([&](float) { return int_slider("##corners", corners, 0, 120); }, fmt::format("{} px", corners))
                .changed)
            edit_values().corners = static_cast<std::uint32_t>(corners);
        labelled_row(text(43), palette);
        Color background = values_.background;
        if (option_row(background, {}, palette.text)) edit_values().background = {background.r, background.g,
                                                                                   background.b, 255};
    }

    if (ImGui::CollapsingHeader(std::string(text(98)).c_str())) {
        const std::vector<std::filesystem::path> paths = ordered_paths();
        SwapRequest request;
        for (std::size_t i = 0; i < paths.size(); ++i)
            document_row(i, paths.size(), paths[i], "", palette, context.language, request);
        if (request.places) swap_places(request.places->first, request.places->second);
    }
    ImGui::PopStyleVar();
    ImGui::EndDisabled();
}

std::unique_ptr<Editor> make_collage_editor(const EditorStart& start) { return std::make_unique<CollageEditor>(start); }

}  // namespace zk
