#include <cmath>
#include <string>

#include "ui/editor/video/video_view.hpp"
#include "ui/editor/video/speed_model.hpp"
#include "ui/editor/video/video_editors.hpp"
#include "ui/editor/window/form_widgets.hpp"

namespace zk {
namespace {

class SpeedEditor final : public VideoModelEditor<SpeedModel> {
public:
    using VideoModelEditor::VideoModelEditor;

private:
    float reserve() const override { return 170; }

    void controls(const Palette& palette, Language language) override {
        VideoPreview& preview = model_.preview();

        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(std::string(ui_text(language, 147)).c_str());
        const std::string factor = speed_text(model_.factor());
        begin_right_group("factor");
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text));
        ImGui::TextUnformatted(factor.c_str());
        ImGui::PopStyleColor();
        end_right_group();

        float x = float(std::log2(model_.factor()));
        ImGui::SetNextItemWidth(-1);
        if (float_slider("##speed", x, -2, 2, "").changed) model_.slide(x);

        for (double p : SPEED_PRESETS) {
            ImGui::PushID(int(p * 100));
            if (choice_row(speed_text(p), model_.preset_selected(p), palette).clicked) model_.choose(p);
            ImGui::PopID();
            ImGui::SameLine();
        }
        ImGui::NewLine();

        bool keep = model_.keep_pitch();
        if (switch_with_label(keep, ui_text(language, 148), model_.has_sound(), palette)) model_.set_keep_pitch(keep);
        if (!model_.has_sound()) {
            ImGui::SameLine();
            muted_text(ui_text(language, 149), palette);
        }

        handle_video_keys(preview, palette, language, true);
    }
};

}  // namespace

std::unique_ptr<Editor> make_speed_editor(const EditorStart& start) { return std::make_unique<SpeedEditor>(start); }

}  // namespace zk
