/*
 * Draws the bleep editor: a track of blocks, the waveform with a faint band for each bleep, a time
 * row and two playback buttons. Each frame polls the audio preview first, then lets the track
 * handle the pointer, and only then draws the blocks and bands from the model's sections. Track
 * and waveform share the same left offset and inset, so times line up vertically. The rectangles
 * drawn are published at the end of the frame for the lookup functions below.
 */
#include "ui/editor/bleep/bleep_editor.hpp"

#include <algorithm>
#include <string>

#include "ui/editor/audio/audio_view.hpp"
#include "ui/editor/framework/model_editor.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/audio_device.hpp"
#include "ui/kit/canvas_draw.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/media_view.hpp"

namespace zk {

namespace {

constexpr TextKey TEXT_PREVIEW = 216;
constexpr TextKey TEXT_ORIGINAL = 31;
constexpr TextKey TEXT_BLEEPS = 223;
constexpr TextKey TEXT_BLEEP = 224;
constexpr TextKey TEXT_AUDIO = 225;
constexpr float WAVEFORM_INSET = 10;  // how far the waveform box keeps its waveform from its sides
constexpr TextKey TEXT_HINT = 226;
constexpr TextKey TEXT_WITH_BLEEPS = 227;
constexpr float TRACK_HEIGHT = 46;
constexpr float LABEL_WIDTH = 64;
constexpr FontId BODY{FontFamily::Proportional, 14};
constexpr FontId BLOCK_LABEL{FontFamily::Proportional, 13};
constexpr FontId MONO{FontFamily::Monospace, 12.5f};

// The 64 px wide box with the row's name, centred on a row `row_height` high.
void track_label(std::string_view text, const Palette& palette, float row_height) {
    // Taken before the Dummy, which moves the cursor on.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(LABEL_WIDTH, row_height));
    paint_centered_text(*ImGui::GetWindowDrawList(), at.x + LABEL_WIDTH / 2, at.y + row_height / 2, text, BODY,
                        palette.text_weak);
    // With no spacing, the next item starts exactly 64 pixels to the right; the track and the
    // waveform both rely on this to line up.
    ImGui::SameLine(0, 0);
}

class BleepEditor final : public ModelEditor<BleepModel> {
public:
    BleepEditor(const EditorStart& start, AudioOutputHost* audio)
        : ModelEditor(start, audio) {}

    // Where the last frame drew the track and the waveform; empty before the first frame and while
    // a status takes their place.
    std::optional<BleepLayout> layout;

    void ui(const EditorContext& context) override {
        const Palette& palette = context.palette;
        const Language language = context.language;
        AudioPreview& preview = model_.preview();
        // Polled before the peaks and the duration are read, so the whole frame works from what
        // has arrived by now.
        repaint_within(preview.poll_audio_preview());

        text_line(ui_text(language, TEXT_BLEEPS), {FontFamily::Bold, 14}, palette.text);
        ImGui::SameLine();
        text_line(std::to_string(model_.sections().size()), BODY, palette.text_weak);
        // When the status is shown in place of the editor, the old rectangles no longer match the
        // screen and are dropped.
        if (show_audio_status(preview, palette, language, 180)) {
            layout.reset();
            return;
        }
        BleepLayout shown;
        // Handled before the bands are drawn, so they are built from the sections as they stand
        // after this frame's pointer input.
        shown.track = bleep_track_row(palette, language);

        // 350 pixels available leave 150 for the waveform; the limits hold it between 90 and 220,
        // whatever the window height.
        const float h = std::clamp(ImGui::GetContentRegionAvail().y - 200, 90.0f, 220.0f);
        track_label(ui_text(language, TEXT_AUDIO), palette, h);
        const WaveformBox box =
            waveform_layers(preview, h, palette.surface, {{&preview.shown_peaks(), palette.accent}}, palette.text);
        shown.waveform = box.inner;
        MediaShapes bands;
        const Color band = scale_color(palette.accent, 0.15f);
        // The bands use the inner rectangle returned with the waveform, not the outer box, because
        // the time axis runs only across the inner part. They are painted after the waveform and
        // so lie on top of it, which is why the colour is scaled down.
        for (const Span& s : model_.sections()) {
            const float x0 = time_to_x(box.inner.left, box.inner.right, s.from, preview.duration());
            const float x1 = time_to_x(box.inner.left, box.inner.right, s.to, preview.duration());
            bands.push_back(FillRect{{x0, box.inner.top, x1, box.inner.bottom}, 0, band});
        }
        paint_media_shapes(*ImGui::GetWindowDrawList(), bands);

        // The time row under the waveform.
        ImGui::Dummy(ImVec2(72, 0));
        ImGui::SameLine(0, 0);
        text_line(format_time(0), MONO, palette.text_weak);
        const std::string end = format_time(preview.duration());
        // Places the end time by its measured width, leaving 10 pixels at the right, as much as
        // the waveform's inset.
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x -
                        measure_text(ImGui::GetCurrentContext(), end, MONO, 0).width - 10);
        text_line(end, MONO, palette.text_weak);

        text_line(ui_text(language, TEXT_HINT), BODY, palette.text_weak);
        preview_row(palette, language);
        layout = shown;
    }

private:
    MediaRect bleep_track_row(const Palette& palette, Language language) {
        track_label(ui_text(language, TEXT_BLEEP), palette, TRACK_HEIGHT);
        // Keeps the area at least one pixel wide when the window leaves no room.
        const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
        const Response r = sense_area("##bleep-track", ImVec2(width, TRACK_HEIGHT));
        // Times map onto the same span as on the waveform box below, whose
        // waveform is inset from its edges: each block lies over its band.
        const MediaRect rect{r.min.x + WAVEFORM_INSET, r.min.y, r.max.x - WAVEFORM_INSET, r.max.y};
        BleepTrackInput input;
        input.pointer = canvas_pointer(r);
        // The mouse query covers the whole window, so the hover test limits right clicks to the
        // track.
        input.secondary_click = r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
        const double d = model_.preview().duration();
        // The pointer area is wider than the time span: of 500 pixels, the middle 480 carry time.
        // The span's edges are passed along so that a pointer in the margins can be related to
        // them.
        const BleepTrackFrame frame = bleep_track_step(model_.track(), input, d, rect.left, rect.right);
        // The step only reports that playback should stop; the player is reached through the model
        // here.
        if (frame.stop_playback) model_.stop_playback();
        if (frame.cursor) apply_cursor(frame.cursor);

        ImDrawList& list = *ImGui::GetWindowDrawList();
        list.AddRectFilled(r.min, r.max, toolkit_color(palette.surface), 8);
        // Built after the step, so a block that was just moved is drawn at its new place. The
        // surface goes below the shapes and the labels go above them, so the order of these calls
        // matters.
        const BleepTrackPaint paint = bleep_track_shapes(model_.sections(), model_.selected(), d, rect, palette.accent);
        paint_media_shapes(list, paint.shapes);
        for (const Vec2 c : paint.label_centres)
            paint_centered_text(list, c.x, c.y, ui_text(language, TEXT_BLEEP), BLOCK_LABEL, WHITE);
        return rect;
    }

    // Zero until the first frame has measured the buttons, so they start at the right edge once
    // and move into place on the next frame.
    float buttons_width_ = 0;

    void preview_row(const Palette& palette, Language language) {
        ImGui::AlignTextToFramePadding();
        text_line(ui_text(language, TEXT_PREVIEW), BODY, palette.text_weak);
        const std::string_view with = ui_text(language, TEXT_WITH_BLEEPS);
        const std::string_view original = ui_text(language, TEXT_ORIGINAL);
        // Aligned to the right by the width the two buttons took last frame.
        ImGui::SameLine(std::max(ImGui::GetWindowContentRegionMax().x - buttons_width_, 0.0f));
        // Read once before either button, so a click on the first cannot change the glyph of the
        // second within the same frame.
        const BleepPlayback now = model_.playback();
        auto glyph = [&](BleepPlayback which) { return now == which ? GLYPH_PAUSE : GLYPH_PLAY; };
        const Response first = icon_text_button("##bleep-original", glyph(BleepPlayback::Original), original, palette);
        if (first.clicked) model_.toggle_playback(BleepPlayback::Original);
        ImGui::SameLine();
        const Response second = icon_text_button("##bleep-with", glyph(BleepPlayback::WithBleeps), with, palette);
        if (second.clicked) model_.toggle_playback(BleepPlayback::WithBleeps);
        // Measured from the left edge of the first button to the right edge of the second, so the
        // gap between them is included.
        buttons_width_ = second.max.x - first.min.x;
    }
};

}  // namespace

std::unique_ptr<Editor> make_bleep_editor_on(const EditorStart& start, AudioOutputHost* audio) {
    return std::make_unique<BleepEditor>(start, audio);
}

std::unique_ptr<Editor> make_bleep_editor(const EditorStart& start) {
    return make_bleep_editor_on(start, &default_audio_host());
}

const BleepModel* bleep_model_of(const Editor& editor) {
    // The class is local to this file, so callers hold a plain Editor and get null here for any
    // other kind. The pointer returned refers into the editor and is valid only as long as it
    // lives.
    const auto* e = dynamic_cast<const BleepEditor*>(&editor);
    return e ? &e->model() : nullptr;
}

std::optional<BleepLayout> bleep_layout_of(const Editor& editor) {
    const auto* e = dynamic_cast<const BleepEditor*>(&editor);
    // An empty result can mean another kind of editor or a bleep editor with no current layout.
    return e ? e->layout : std::nullopt;
}

}  // namespace zk
