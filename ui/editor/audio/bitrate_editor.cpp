#include "ui/editor/audio/bitrate_editor.hpp"

#include <algorithm>
#include <string>

#include "ui/editor/audio/audio_view.hpp"
#include "ui/editor/audio/bitrate_model.hpp"
#include "ui/editor/framework/model_editor.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/audio_device.hpp"

namespace zk {
namespace {

constexpr TextKey TEXT_BITRATE = 204;
constexpr TextKey TEXT_NO_BITRATE = 205;
constexpr float CHOICE_ROW_HEIGHT = 36;

class BitrateEditor final : public ModelEditor<BitrateModel> {
public:
    explicit BitrateEditor(const EditorStart& start) : ModelEditor(start, &default_audio_host()) {}

    void ui(const EditorContext& context) override {
        const Palette& palette = context.palette;
        const Language language = context.language;
        AudioPreview& preview = model_.preview();
        repaint_within(preview.poll_audio_preview());

        const float h = std::max(ImGui::GetContentRegionAvail().y - 150, 110.0f);
        if (show_audio_status(preview, palette, language, h)) return;
        const std::vector<PeakPair>& peaks = preview.shown_peaks();
        waveform_layers(preview, h, palette.surface, {{&peaks, palette.accent}}, palette.text);
        play_row(preview, palette, language);
        ImGui::Dummy(ImVec2(0, 6));

        const FontId note{FontFamily::Proportional, 14};
        if (!model_.has_bitrate()) {
            text_line(ui_text(language, TEXT_NO_BITRATE), note, palette.text_weak);
            return;
        }
        widen_label_column(ui_text(language, TEXT_BITRATE));
        labelled_row(ui_text(language, TEXT_BITRATE), palette);
        for (std::uint32_t kbps : BITRATE_CHOICES) {
            ImGui::PushID(int(kbps));
            if (choice_row(std::to_string(kbps), kbps == model_.kbps(), palette).clicked) model_.choose(kbps);
            ImGui::PopID();
            ImGui::SameLine();
        }
        centre_text_in_row(CHOICE_ROW_HEIGHT);
        text_line("kbps", note, palette.text_weak);
        text_line(model_.estimate_text(language), note, palette.text_weak);
    }
};

}  // namespace

std::unique_ptr<Editor> make_bitrate_editor(const EditorStart& start) {
    return std::make_unique<BitrateEditor>(start);
}

}  // namespace zk
