#include "ui/editor/audio/trim_audio_editor.hpp"

#include <algorithm>
#include <string>

#include "ui/editor/audio/audio_view.hpp"
#include "ui/editor/audio/trim_audio_model.hpp"
#include "ui/editor/framework/form_texts.hpp"
#include "ui/editor/framework/model_editor.hpp"
#include "ui/kit/audio_device.hpp"
#include "ui/kit/canvas_draw.hpp"

namespace zk {
namespace {

constexpr TextKey TEXT_DRAG_ENDS = 128;
constexpr TextKey TEXT_SELECTED = 129;
constexpr TextKey TEXT_START = 130;
constexpr TextKey TEXT_END = 131;
constexpr TextKey TEXT_AUTOMATIC = 219;
constexpr TextKey TEXT_PLAY_RANGE = 220;
constexpr TextKey TEXT_SHORTEN_PAUSES = 353;
constexpr FontId BODY{FontFamily::Proportional, 14};

// Text on the current row, aligned to the right edge of the panel.
void at_right(std::string_view text, const Palette& palette) {
    const float width = measure_text(ImGui::GetCurrentContext(), text, BODY, 0).width;
    ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - width, ImGui::GetCursorPosX()));
    text_line(text, BODY, palette.text_weak);
}

// A switch with its label beside it, centred on the switch's height.
bool labelled_switch(bool& value, std::string_view label, const Palette& palette) {
    const float top = ImGui::GetCursorPosY();
    const bool changed = toggle_switch(value, palette).changed;
    ImGui::SameLine();
    ImGui::SetCursorPosY(top + (SWITCH_AREA.height - ImGui::GetTextLineHeight()) / 2);
    text_line(label, BODY, palette.text);
    ImGui::SetCursorPosY(top + SWITCH_AREA.height + ImGui::GetStyle().ItemSpacing.y);
    return changed;
}

class TrimAudioEditor final : public ModelEditor<TrimAudioModel> {
public:
    TrimAudioEditor(const EditorStart& start, AudioOutputHost* audio) : ModelEditor(start, audio) {}

    std::optional<MediaRect> shown_waveform;

    void ui(const EditorContext& context) override {
        const Palette& palette = context.palette;
        const Language language = context.language;
        AudioPreview& preview = model_.preview();
        repaint_within(preview.poll_audio_preview());

        text_line(ui_text(language, TEXT_DRAG_ENDS), BODY, palette.text_weak);
        at_right(text_with_value(language, TEXT_SELECTED, format_time(model_.effective_end() - model_.from())), palette);

        const float h = std::clamp(ImGui::GetContentRegionAvail().y - 200, 120.0f, 260.0f);
        if (show_audio_status(preview, palette, language, h)) return;
        waveform(h, palette);
        time_fields(palette, language);
        ImGui::Dummy(ImVec2(0, 6));

        bool automatic = model_.automatic();
        // The sound's ends are found on the whole waveform.
        ImGui::BeginDisabled(preview.waveform() == nullptr);
        if (labelled_switch(automatic, ui_text(language, TEXT_AUTOMATIC), palette)) model_.set_automatic(automatic);
        ImGui::EndDisabled();
        if (model_.can_shorten_pauses()) {
            bool shorten = model_.shorten_pauses();
            if (labelled_switch(shorten, ui_text(language, TEXT_SHORTEN_PAUSES), palette))
                model_.set_shorten_pauses(shorten);
        }
        ImGui::Dummy(ImVec2(0, 6));
        const IconGlyph glyph = model_.range_playing() ? GLYPH_PAUSE : GLYPH_PLAY;
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 3);
        if (icon_text_button("##trim-audio-play", glyph, ui_text(language, TEXT_PLAY_RANGE), palette).clicked)
            model_.toggle_range_playback();
    }

private:
    void waveform(float h, const Palette& palette) {
        AudioPreview& preview = model_.preview();
        const WaveformBox box = waveform_frame(h, palette.surface);
        const MediaRect r = box.inner;
        shown_waveform = r;
        const double d = preview.duration();
        MediaShapes shapes;
        paint_waveform(shapes, r, preview.shown_peaks(), palette.accent);
        paint_range_track(shapes, r, model_.from(), model_.effective_end(), d, palette.accent);
        if (model_.range_playing()) paint_playhead(shapes, r, preview.position(), d, palette.text);
        paint_media_shapes(*ImGui::GetWindowDrawList(), shapes);

        const CanvasPointer p = canvas_pointer(box.response);
        if (!(p.dragging && !model_.grabbed()))
            range_handle_cursor(box.response, r.left, r.right, model_.from(), model_.effective_end(), d);
        if (p.drag_started) {
            if (const auto at = p.press_origin ? p.press_origin : p.position) model_.start_drag(at->x, r.left, r.right);
        }
        if (p.dragging && p.position && model_.grabbed()) model_.drag_to(p.position->x, r.left, r.right);
        if (p.drag_stopped) model_.stop_drag();
    }

    void time_fields(const Palette& palette, Language language) {
        const double d = model_.duration();
        ImGui::AlignTextToFramePadding();
        text_line(ui_text(language, TEXT_START), BODY, palette.text_weak);
        ImGui::SameLine();
        if (const TimeFieldResult r = time_field("trim-audio-start", model_.from(), d); r.changed)
            model_.type_start(r.value);
        const std::string_view end_label = ui_text(language, TEXT_END);
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float width = measure_text(ImGui::GetCurrentContext(), end_label, BODY, 0).width + spacing + 86;
        ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - width, ImGui::GetCursorPosX()));
        ImGui::AlignTextToFramePadding();
        text_line(end_label, BODY, palette.text_weak);
        ImGui::SameLine();
        if (const TimeFieldResult r = time_field("trim-audio-end", model_.effective_end(), d); r.changed)
            model_.type_end(r.value);
    }
};

}  // namespace

std::unique_ptr<Editor> make_trim_audio_editor_on(const EditorStart& start, AudioOutputHost* audio) {
    return std::make_unique<TrimAudioEditor>(start, audio);
}

const TrimAudioModel* trim_audio_model_of(const Editor& editor) {
    const auto* e = dynamic_cast<const TrimAudioEditor*>(&editor);
    return e ? &e->model() : nullptr;
}

std::optional<MediaRect> trim_audio_waveform_of(const Editor& editor) {
    const auto* e = dynamic_cast<const TrimAudioEditor*>(&editor);
    return e ? e->shown_waveform : std::nullopt;
}

std::unique_ptr<Editor> make_trim_audio_editor(const EditorStart& start) {
    return make_trim_audio_editor_on(start, &default_audio_host());
}

}  // namespace zk
