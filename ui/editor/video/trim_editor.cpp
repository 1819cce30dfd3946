#include <string>

#include "ui/editor/framework/form_texts.hpp"
#include "ui/editor/video/video_view.hpp"
#include "ui/editor/video/trim_model.hpp"
#include "ui/editor/video/video_editors.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/canvas_draw.hpp"
#include "ui/media/time_text.hpp"

namespace zk {
namespace {

class TrimVideoEditor final : public VideoModelEditor<TrimVideoModel> {
public:
    using VideoModelEditor::VideoModelEditor;

private:
    float reserve() const override { return 230; }

    void controls(const Palette& palette, Language language) override {
        VideoPreview& preview = model_.preview();

        const double duration = preview.duration();
        const double end = model_.effective_end();
        muted_text(ui_text(language, 128), palette);
        const std::string selected = text_with_value(language, 129, format_time(end - model_.from()));
        begin_right_group("selected");
        muted_text(selected, palette);
        end_right_group();

        const Filmstrip strip = video_filmstrip(preview, textures_, palette.surface);
        MediaShapes track;
        paint_range_track(track, strip.span, model_.from(), end, duration, palette.accent);
        paint_media_shapes(*ImGui::GetWindowDrawList(), track);
        if (!(strip.response.dragging && !model_.grabbed()))
            range_handle_cursor(strip.response, strip.span.left, strip.span.right, model_.from(), end, duration);
        model_.pointer(canvas_pointer(strip.response), strip.span.left, strip.span.right);

        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(std::string(ui_text(language, 130)).c_str());
        ImGui::SameLine();
        if (auto typed = time_field("trim-start", model_.from(), duration); typed.changed)
            model_.type_start(typed.value);
        begin_right_group("end");
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(std::string(ui_text(language, 131)).c_str());
        ImGui::SameLine();
        if (auto typed = time_field("trim-end", model_.effective_end(), duration); typed.changed)
            model_.type_end(typed.value);
        end_right_group();

        handle_video_keys(preview, palette, language, true);

        widen_label_column(ui_text(language, 135));
        const float row_top = ImGui::GetCursorScreenPos().y;
        labelled_row(ui_text(language, 135), palette);
        // The choices and the switch are a whole row high: they start at its top.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top));
        if (choice_row(ui_text(language, 136), model_.exact(), palette).clicked) model_.set_exact(true);
        ImGui::SameLine();
        if (choice_row(ui_text(language, 137), !model_.exact(), palette).clicked) model_.set_exact(false);
        ImGui::SameLine();
        ImGui::Dummy(ImVec2(12, 0));
        ImGui::SameLine();
        bool keep = model_.keep_audio();
        if (switch_with_label(keep, ui_text(language, 138), model_.has_sound(), palette)) model_.set_keep_audio(keep);

        muted_text(ui_text(language, model_.exact() ? 139 : 140), palette);
    }
};

}  // namespace

std::unique_ptr<Editor> make_trim_video_editor(const EditorStart& start) {
    return std::make_unique<TrimVideoEditor>(start);
}

}  // namespace zk
