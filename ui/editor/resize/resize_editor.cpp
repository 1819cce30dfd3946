#include "ui/editor/resize/resize_editor.hpp"

#include <string>

#include "ui/editor/resize/resize_model.hpp"
#include "ui/editor/framework/model_editor.hpp"
#include "ui/editor/window/form_widgets.hpp"

namespace zk {
namespace {

constexpr float DRAG_SPEED = 0.25f;

bool side_field(const char* id, std::uint32_t& value) {
    const std::uint32_t least = 1, most = RESIZE_LARGEST;
    ImGui::SetNextItemWidth(140);
    return ImGui::DragScalar(id, ImGuiDataType_U32, &value, DRAG_SPEED, &least, &most, "%u px",
                             ImGuiSliderFlags_AlwaysClamp);
}

class ResizeEditor final : public ModelEditor<ResizeModel> {
public:
    explicit ResizeEditor(const EditorStart& start) : ModelEditor(start) {}

    void ui(const EditorContext& context) override {
        const Palette& palette = context.palette;
        const Language language = context.language;
        const PicturePreview* loaded = model_.poll(kit_repaint());
        const float box = std::max(ImGui::GetContentRegionAvail().y - 150, 200.0f);
        if (auto message = picture_message(model_.picture(), language)) {
            message_panel(palette.text_weak, palette.surface, *message, box);
            return;
        }
        if (!loaded) return;
        if (!preview_) set_texture_image(preview_, "resize", loaded->preview);
        show_preview_image(**preview_, float(loaded->full_width), float(loaded->full_height), box, palette.surface);
        ImGui::Dummy(ImVec2(0, 8));
        for (TextKey key : {TextKey(193), TextKey(92), TextKey(194)}) widen_label_column(ui_text(language, key));

        labelled_row(ui_text(language, 193), palette);
        for (std::uint32_t p : RESIZE_SCALES) {
            ImGui::PushID(int(p));
            if (choice_row(std::to_string(p) + "%", model_.scale_width(p) == model_.target_width(), palette).clicked)
                model_.choose_scale(p);
            ImGui::PopID();
            ImGui::SameLine();
        }
        ImGui::NewLine();

        labelled_row(ui_text(language, 92), palette);
        std::uint32_t w = model_.target_width();
        if (side_field("##width", w)) model_.typed_width(w);

        labelled_row(ui_text(language, 194), palette);
        std::uint32_t h = model_.shown_height();
        if (side_field("##height", h)) model_.typed_height(h);
    }

private:
    std::optional<TextureHandle> preview_;
};

}  // namespace

std::unique_ptr<Editor> make_resize_editor(const EditorStart& start) {
    return std::make_unique<ResizeEditor>(start);
}

}  // namespace zk
