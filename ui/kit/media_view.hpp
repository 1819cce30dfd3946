#pragma once
// The media previews' widgets on the toolkit: the shapes of ui/media on a
// draw list, the time field, the waveform box, the range handles' cursor,
// the time labels, the play row of the audio preview and the control row
// and keys of the video preview.
#include <string_view>

#include "ui/kit/widgets.hpp"
#include "ui/media/audio_preview.hpp"
#include "ui/media/shapes.hpp"
#include "ui/media/time_text.hpp"
#include "ui/media/video_preview.hpp"
#include "ui/texts/texts.hpp"

namespace zk {

void paint_media_shapes(ImDrawList& painter, const MediaShapes& shapes);

// An 86 px time text bound to `value`: shows format_time(value), keeps the
// typed text while it has focus, reads it when focus leaves.
TimeFieldResult time_field(std::string_view id, double value, double max);

struct WaveformBox {
    Response response;
    MediaRect inner;  // the box less 10 px on the left and the right
};
WaveformBox waveform_frame(float height, Color fill);

// The horizontal-resize cursor over a handle or while dragging.
void range_handle_cursor(const Response& response, float left, float right, double start, double end,
                         double duration);

// "0:07.50 / 1:02.00" (position / duration) in the muted text colour.
void media_time_label(double position, double duration, const Palette& palette);
void video_time_label(const VideoPreview& preview, const Palette& palette);
void audio_time_label(const AudioPreview& preview, const Palette& palette);

// The frame area: the texture of preview.frame() (uploaded by the caller)
// centred with 20 px margins on the panel colour, or "…" on dark grey until
// the first frame. Gives the response and the rectangle of the frame.
struct FrameArea {
    Response response;
    MediaRect frame;
};
FrameArea video_frame_area(const VideoPreview& preview, float height, Color panel, ImTextureID texture);

// Seeks on a primary click or while dragging, with the pointer known.
void seek_video_from_pointer(VideoPreview& preview, const Response& response, float left, float right);
void seek_audio_from_pointer(AudioPreview& preview, const Response& response, float left, float right);

// Previous frame, play/pause, next frame and the time at the right end; the
// arrow keys (Shift: one second) and, when `space_plays`, Space while no
// text field has focus.
void handle_video_keys(VideoPreview& preview, const Palette& palette, Language language, bool space_plays);
// Play/pause and the time label.
void inline_row(AudioPreview& preview, const Palette& palette, Language language);

// The status box instead of the picture or the waveform; true when drawn
// (not while a waveform fills in: its parts are drawn then).
bool show_video_status(const VideoPreview& preview, const Palette& palette, Language language, float height);
bool show_audio_status(const AudioPreview& preview, const Palette& palette, Language language, float height);

}  // namespace zk
