#include "ui/editor/audio/fade_editor.hpp"

#include <algorithm>

#include "ui/editor/audio/audio_view.hpp"
#include "ui/editor/audio/fade_model.hpp"
#include "ui/editor/framework/model_editor.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/audio_device.hpp"

namespace zk {
namespace {

constexpr TextKey TEXT_FADE_IN = 202;
constexpr TextKey TEXT_FADE_OUT = 203;

class FadeEditor final : public ModelEditor<FadeModel> {
public:
    explicit FadeEditor(const EditorStart& start) : ModelEditor(start, &default_audio_host()) {}

    void ui(const EditorContext& context) override {
        const Palette& palette = context.palette;
        const Language language = context.language;
        AudioPreview& preview = model_.preview();
        repaint_within(preview.poll_audio_preview());

        const float h = std::max(ImGui::GetContentRegionAvail().y - 170, 110.0f);
        if (show_audio_status(preview, palette, language, h)) return;
        const std::vector<PeakPair>& peaks = preview.shown_peaks();
        const std::vector<PeakPair> faded = model_.faded_peaks(peaks);
        waveform_layers(preview, h, palette.surface,
                        {{&peaks, scale_color(palette.text_weak, 0.35f)}, {&faded, palette.accent}}, palette.text);
        if (play_pause_button(model_.playing(), palette, language)) model_.press_play();
        ImGui::Dummy(ImVec2(0, 6));

        for (TextKey key : {TEXT_FADE_IN, TEXT_FADE_OUT}) widen_label_column(ui_text(language, key));
        length_row("##fade-in", ui_text(language, TEXT_FADE_IN), model_.fade_in(), palette,
                   [&](double v) { model_.set_fade_in(v); });
        length_row("##fade-out", ui_text(language, TEXT_FADE_OUT), model_.fade_out(), palette,
                   [&](double v) { model_.set_fade_out(v); });
    }

private:
    template <class Set>
    void length_row(const char* id, std::string_view label, double value, const Palette& palette, Set set) {
        labelled_row(label, palette);
        float v = static_cast<float>(value);
        const float most = static_cast<float>(model_.longest());
        const Response r = form_row([&](float) { return float_slider(id, v, 0.0f, most, ""); }, seconds_text(value));
        if (r.changed) set(v);
    }
};

}  // namespace

std::unique_ptr<Editor> make_fade_editor(const EditorStart& start) { return std::make_unique<FadeEditor>(start); }

}  // namespace zk
