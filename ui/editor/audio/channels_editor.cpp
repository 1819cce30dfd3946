#include "ui/editor/audio/channels_editor.hpp"

#include <string>

#include "ui/editor/audio/audio_view.hpp"
#include "ui/editor/audio/channels_model.hpp"
#include "ui/editor/framework/model_editor.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/audio_device.hpp"
#include "ui/kit/segmented_switch.hpp"

namespace zk {
namespace {

constexpr TextKey TEXT_HEADING = 210;
constexpr TextKey TEXT_OUTPUT = 211;
constexpr TextKey TEXT_MONO = 212;
constexpr TextKey TEXT_STEREO = 213;
constexpr TextKey TEXT_LEFT = 214;
constexpr TextKey TEXT_RIGHT = 215;
constexpr TextKey TEXT_PREVIEW = 216;
constexpr TextKey TEXT_PLAY_OUTPUT = 217;
constexpr float ROW_HEIGHT = 74;
constexpr float STATUS_HEIGHT = 180;

class ChannelsEditor final : public ModelEditor<ChannelsModel> {
public:
    explicit ChannelsEditor(const EditorStart& start) : ModelEditor(start, &default_audio_host()) {}

    void ui(const EditorContext& context) override {
        const Palette& palette = context.palette;
        const Language language = context.language;
        repaint_within(model_.preview().poll_audio_preview());
        AudioPreview& preview = model_.preview();

        text_line(ui_text(language, TEXT_HEADING), {FontFamily::Proportional, 14}, palette.text_weak);
        if (show_audio_status(preview, palette, language, STATUS_HEIGHT)) return;
        for (const ChannelRow& row : model_.rows()) output_row(row, palette, language);

        for (TextKey key : {TEXT_OUTPUT, TEXT_LEFT, TEXT_RIGHT, TEXT_PREVIEW}) widen_label_column(ui_text(language, key));
        labelled_row(ui_text(language, TEXT_OUTPUT), palette);
        bool stereo = model_.mix().stereo;
        if (segmented_switch("channels-output", stereo, ui_text(language, TEXT_MONO), ui_text(language, TEXT_STEREO),
                             palette))
            model_.set_stereo(stereo);
        volume_row("##left", ui_text(language, TEXT_LEFT), model_.mix().left, palette,
                   [&](float v) { model_.set_left(v); });
        volume_row("##right", ui_text(language, TEXT_RIGHT), model_.mix().right, palette,
                   [&](float v) { model_.set_right(v); });

        labelled_row(ui_text(language, TEXT_PREVIEW), palette);
        const bool output_plays = model_.playing_mode(CHANNELS_OUTPUT_MODE);
        if (icon_text_button("##play-output", output_plays ? GLYPH_PAUSE : GLYPH_PLAY,
                             ui_text(language, TEXT_PLAY_OUTPUT), palette)
                .clicked)
            model_.press_output();
    }

private:
    void output_row(const ChannelRow& row, const Palette& palette, Language language) {
        ImGui::PushID(row.letter);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(30, ROW_HEIGHT));
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        const ImVec2 c(at.x + 15, at.y + ROW_HEIGHT / 2);
        dl.AddCircleFilled(c, 15, toolkit_color(scale_color(palette.accent, 0.2f)), 32);
        paint_centered_text(dl, c.x, c.y, std::string(1, row.letter), {FontFamily::Bold, 14}, palette.text);
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + (ROW_HEIGHT - ICON_BUTTON_LEAST.height) / 2));
        if (play_pause_button(model_.playing_mode(row.mode), palette, language)) model_.press_row(row);
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
        const std::vector<PeakPair> peaks = model_.row_peaks(row);
        WaveformBox box = waveform_frame(ROW_HEIGHT, palette.surface);
        MediaShapes shapes;
        paint_waveform(shapes, box.inner, peaks, palette.text_weak);
        paint_playhead(shapes, box.inner, model_.preview().position(), model_.preview().duration(), palette.accent);
        paint_media_shapes(*ImGui::GetWindowDrawList(), shapes);
        // The whole box's width seeks, not only its inner track.
        seek_audio_from_pointer(model_.preview(), box.response, box.response.min.x, box.response.max.x);
        ImGui::PopID();
    }

    template <class Set>
    void volume_row(const char* id, std::string_view label, float value, const Palette& palette, Set set) {
        labelled_row(label, palette);
        float v = value;
        const Response r = form_row([&](float) { return float_slider(id, v, 0.0f, CHANNEL_VOLUME_MOST, ""); },
                                    volume_text(value));
        if (r.changed) set(v);
    }
};

}  // namespace

std::unique_ptr<Editor> make_channels_editor(const EditorStart& start) {
    return std::make_unique<ChannelsEditor>(start);
}

}  // namespace zk
