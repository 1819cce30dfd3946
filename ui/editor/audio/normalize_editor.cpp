#include "ui/editor/audio/normalize_editor.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ui/editor/audio/audio_view.hpp"
#include "ui/editor/audio/normalize_model.hpp"
#include "ui/editor/framework/model_editor.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/audio_device.hpp"
#include "ui/kit/segmented_switch.hpp"

namespace zk {
namespace {

constexpr TextKey TEXT_ORIGINAL = 31;
constexpr TextKey TEXT_NORMALIZED = 173;
constexpr TextKey TEXT_TARGET = 174;
constexpr TextKey TEXT_RANGE = 175;
constexpr TextKey TEXT_PEAK = 176;
constexpr TextKey TEXT_ADVICE = 180;

// A slider row; true when the user moved it this frame.
bool slider_row(const char* id, std::string_view label, double value, double least, double most,
                const std::string& readout, const Palette& palette, double& moved) {
    labelled_row(label, palette);
    float v = static_cast<float>(value);
    const Response r = form_row([&](float) { return float_slider(id, v, float(least), float(most), ""); }, readout);
    moved = v;
    return r.changed;
}

class NormalizeEditor final : public ModelEditor<NormalizeModel> {
public:
    explicit NormalizeEditor(const EditorStart& start) : ModelEditor(start, &default_audio_host()) {}

    void ui(const EditorContext& context) override {
        const Palette& palette = context.palette;
        const Language language = context.language;
        repaint_within(model_.poll());
        AudioPreview& preview = model_.preview();

        const std::string name = preview.input().filename().string();
        text_line(name, {FontFamily::Proportional, 14}, palette.text_weak);
        const std::string length = format_time(preview.duration());
        ImGui::SameLine();
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(),
                                      ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(length.c_str()).x));
        text_line(length, {FontFamily::Proportional, 14}, palette.text_weak);

        const float h = std::max(ImGui::GetContentRegionAvail().y - 300, 110.0f);
        if (show_audio_status(preview, palette, language, h)) return;
        const std::vector<PeakPair>& peaks = preview.shown_peaks();
        const std::vector<PeakPair> after = model_.normalized_peaks(peaks);
        waveform_layers(preview, h, palette.surface,
                        {{&peaks, scale_color(palette.text_weak, 0.35f)}, {&after, palette.accent}}, palette.text);

        if (play_pause_button(model_.hearing(), palette, language)) model_.press_play();
        ImGui::SameLine();
        bool hear = model_.hear_normalized();
        if (segmented_switch("normalize-hear", hear, ui_text(language, TEXT_ORIGINAL),
                             ui_text(language, TEXT_NORMALIZED), palette))
            model_.set_hear_normalized(hear);
        time_at_right(preview, palette);

        ImGui::Dummy(ImVec2(0, 6));
        for (TextKey key : {TEXT_TARGET, TEXT_RANGE, TEXT_PEAK}) widen_label_column(ui_text(language, key));
        double v = 0;
        if (slider_row("##lufs", ui_text(language, TEXT_TARGET), model_.lufs(), NORMALIZE_LUFS_LEAST,
                       NORMALIZE_LUFS_MOST, fmt::format("{:.0f} LUFS", model_.lufs()), palette, v))
            model_.set_lufs(v);
        if (slider_row("##lra", ui_text(language, TEXT_RANGE), model_.lra(), NORMALIZE_LRA_LEAST, NORMALIZE_LRA_MOST,
                       fmt::format("{:.0f} LU", model_.lra()), palette, v))
            model_.set_lra(v);
        if (slider_row("##peak", ui_text(language, TEXT_PEAK), model_.peak(), NORMALIZE_PEAK_LEAST,
                       NORMALIZE_PEAK_MOST, fmt::format("{:.1f} dBTP", model_.peak()), palette, v))
            model_.set_peak(v);

        ImGui::Dummy(ImVec2(0, 4));
        text_line(model_.status_line(language), {FontFamily::Bold, 14}, palette.text);
        text_line(ui_text(language, TEXT_ADVICE), {FontFamily::Proportional, 13}, palette.text_weak);
    }
};

}  // namespace

std::unique_ptr<Editor> make_normalize_editor(const EditorStart& start) {
    return std::make_unique<NormalizeEditor>(start);
}

}  // namespace zk
