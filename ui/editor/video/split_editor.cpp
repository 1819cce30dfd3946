#include <string>

#include "ui/editor/framework/form_texts.hpp"
#include "ui/editor/video/video_view.hpp"
#include "ui/editor/video/split_model.hpp"
#include "ui/editor/video/video_editors.hpp"
#include "ui/editor/window/form_widgets.hpp"

namespace zk {
namespace {

constexpr float EQUAL_FIELD_WIDTH = 70;

class SplitEditor final : public VideoModelEditor<SplitModel> {
public:
    using VideoModelEditor::VideoModelEditor;

private:
    float reserve() const override { return 210; }

    void controls(const Palette& palette, Language language) override {
        VideoPreview& preview = model_.preview();

        ImGui::AlignTextToFramePadding();
        muted_text(text_with_value(language, 161, std::to_string(model_.points().size())), palette);
        begin_right_group("points");
        if (icon_button(icon_by_name("cut"), ui_text(language, 162), false, palette).clicked) model_.add_at_playhead();
        if (!model_.points().empty()) {
            ImGui::SameLine();
            if (ImGui::Button(std::string(ui_text(language, 163)).c_str())) model_.clear();
        }
        end_right_group();

        const Filmstrip strip = video_filmstrip(preview, textures_, palette.surface);
        MediaShapes lines;
        for (double p : model_.points()) {
            const float x = time_to_x(strip.span.left, strip.span.right, p, preview.duration());
            lines.push_back(LineSegment{x, strip.span.top, x, strip.span.bottom, 3, palette.accent});
        }
        paint_media_shapes(*ImGui::GetWindowDrawList(), lines);
        if (strip.response.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right) && ImGui::IsMousePosValid())
            model_.remove_near(ImGui::GetIO().MousePos.x, strip.span.left, strip.span.right);
        else
            seek_video_from_pointer(preview, strip.response, strip.span.left, strip.span.right);

        handle_video_keys(preview, palette, language, true);
        ImGui::Separator();

        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(std::string(ui_text(language, 164)).c_str());
        begin_right_group("equal");
        std::uint32_t count = model_.equal_count();
        const std::uint32_t least = SPLIT_EQUAL_LEAST, most = SPLIT_EQUAL_MOST;
        ImGui::SetNextItemWidth(EQUAL_FIELD_WIDTH);
        if (ImGui::DragScalar("##equal", ImGuiDataType_U32, &count, 0.25f, &least, &most, "%u",
                              ImGuiSliderFlags_AlwaysClamp))
            model_.set_equal_count(count);
        ImGui::SameLine();
        if (ImGui::Button(std::string(ui_text(language, 165)).c_str())) model_.set_equal_clips();
        end_right_group();

        ImGui::PushTextWrapPos(0);
        muted_text(ui_text(language, 166), palette);
        ImGui::PopTextWrapPos();
    }
};

}  // namespace

std::unique_ptr<Editor> make_split_editor(const EditorStart& start) { return std::make_unique<SplitEditor>(start); }

}  // namespace zk
