#pragma once
// What the audio editors' windows draw alike: the frame's repaint wish,
// waveform layers with the playhead in one box that seeks, the play/pause
// icon, a line of text in a chosen font and the time at the row's right.
#include <optional>
#include <string_view>
#include <vector>

#include "ui/kit/media_view.hpp"
#include "ui/kit/widgets.hpp"
#include "ui/media/audio_preview.hpp"

namespace zk {

inline constexpr IconGlyph GLYPH_PLAY = 34;
inline constexpr IconGlyph GLYPH_PAUSE = 35;
inline constexpr TextKey TEXT_PLAY_PAUSE = 134;

// Hands a model's repaint wish (seconds) to the window.
void repaint_within(std::optional<double> seconds);

struct WaveLayer {
    const std::vector<PeakPair>* peaks;
    Color color;
};
// The waveform box `height` high on `fill`: the layers in order, the
// playhead over them; a click or drag on it seeks. Gives the box.
WaveformBox waveform_layers(AudioPreview& preview, float height, Color fill, std::initializer_list<WaveLayer> layers,
                            Color playhead);

// The play button: the pause icon while `playing`; true when clicked. Its
// hover text shows above it.
bool play_pause_button(bool playing, const Palette& palette, Language language);

// The play row: the button playing the whole file (mode 1), then the
// position text at the row's right end.
void play_row(AudioPreview& preview, const Palette& palette, Language language);

// A button 30 high with a glyph and, 8 px after it, the label.
Response icon_text_button(std::string_view id, IconGlyph glyph, std::string_view label, const Palette& palette);

// One wrapped line (or paragraph) in the font and colour.
void text_line(std::string_view text, FontId font, Color color);

// Beside the last item, a text line centred in a row `height` high.
void centre_text_in_row(float height);

// "position / duration" aligned to the right end of the current row.
void time_at_right(const AudioPreview& preview, const Palette& palette);

}  // namespace zk
