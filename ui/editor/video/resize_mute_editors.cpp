#include <fmt/format.h>

#include <string>

#include "ui/editor/framework/form_texts.hpp"
#include "ui/editor/video/video_view.hpp"
#include "ui/editor/video/resize_mute_models.hpp"
#include "ui/editor/video/video_editors.hpp"
#include "ui/editor/window/form_widgets.hpp"

namespace zk {
namespace {

class ResizeVideoEditor final : public VideoModelEditor<ResizeVideoModel> {
public:
    using VideoModelEditor::VideoModelEditor;

private:
    float reserve() const override { return 170; }

    void controls(const Palette& palette, Language language) override {
        VideoPreview& preview = model_.preview();
        if (!model_.source_size()) return;

        const std::string_view label = ui_text(language, 194);
        widen_label_column(label);
        labelled_row(label, palette);
        for (std::uint32_t h : VIDEO_HEIGHTS) {
            ImGui::PushID(int(h));
            if (choice_row(std::to_string(h) + "p", model_.height() == h, palette).clicked) model_.choose_height(h);
            ImGui::PopID();
            ImGui::SameLine();
        }
        ImGui::NewLine();

        labelled_row("", palette);
        std::uint32_t h = model_.height();
        const std::uint32_t least = VIDEO_SIDE_LEAST, most = VIDEO_SIDE_MOST;
        ImGui::SetNextItemWidth(140);
        if (ImGui::DragScalar("##height", ImGuiDataType_U32, &h, 0.25f, &least, &most, "%u px",
                              ImGuiSliderFlags_AlwaysClamp))
            model_.type_height(h);
        if (auto size = model_.result_size()) {
            ImGui::SameLine();
            muted_text(text_with_value(language, 195, fmt::format("{} \u00d7 {}", size->w, size->h)), palette);
        }

        handle_video_keys(preview, palette, language, true);
    }
};

class MuteEditor final : public VideoModelEditor<MuteModel> {
public:
    using VideoModelEditor::VideoModelEditor;

private:
    float reserve() const override { return 110; }

    void controls(const Palette& palette, Language language) override {
        VideoPreview& preview = model_.preview();
        ImGui::PushTextWrapPos(0);
        muted_text(ui_text(language, model_.has_sound() ? 196 : 149), palette);
        ImGui::PopTextWrapPos();
        handle_video_keys(preview, palette, language, true);
    }
};

}  // namespace

std::unique_ptr<Editor> make_resize_video_editor(const EditorStart& start) {
    return std::make_unique<ResizeVideoEditor>(start);
}

std::unique_ptr<Editor> make_mute_editor(const EditorStart& start) { return std::make_unique<MuteEditor>(start); }

}  // namespace zk
