#pragma once
// What every video editor shares on top of the video preview: the filmstrip
// (thumbnails across the clip and the playhead line) with its span of
// times, seeking from the pointer on it, the textures of the frame and the
// thumbnails, and the top of each panel (frame area or the probe's status).
//
// The preview itself owns the seeking rules: `VideoPreview::seek_video`
// stops playback, clamps to 0 .. the known duration and asks for the frame
// (a running request only remembers the newest time);
// `VideoPreview::stop_frame_stream` ends a playback; `duration()` is the
// known duration (0 until the probe gives one) and `frame_time()` the frame
// duration (1 / rate, 0.04 s when the rate is unknown). The position
// read-out is `video_time_label` and the pointer seek
// `seek_video_from_pointer`, both of ui/kit/media_view.hpp.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/editor/framework/editor.hpp"
#include "ui/kit/media_view.hpp"
#include "ui/kit/textures.hpp"
#include "ui/media/range_track.hpp"
#include "ui/media/shapes.hpp"
#include "ui/media/video_preview.hpp"

namespace zk {

inline constexpr float FILMSTRIP_HEIGHT = 62;
inline constexpr float FILMSTRIP_INSET = 10;
inline constexpr float FILMSTRIP_THUMB_HEIGHT = 54;
inline constexpr float FILMSTRIP_THUMB_TOP = 4;
inline constexpr float VIDEO_FRAME_LEAST = 180;

// One thumbnail's place on the strip and the middle part of its picture
// that covers the slot without distortion (texture coordinates).
struct ThumbnailPlacement {
    MediaRect rect;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

// The strip drawn without the window system: the background, the
// thumbnails over it, then the playhead line on top.
struct FilmstripLayout {
    MediaRect span;  // the strip less 10 px on the left and the right
    MediaShapes background;
    std::vector<ThumbnailPlacement> thumbnails;
    MediaShapes playhead;
};
FilmstripLayout filmstrip_layout(MediaRect strip, std::span<const std::pair<std::uint32_t, std::uint32_t>> sizes,
                                 double playhead, double duration, Color fill);

// The frame and thumbnail textures of one preview, uploaded when they change.
class VideoTextures {
public:
    // The frame on show, or null before the first one.
    ImTextureID frame(const VideoPreview& preview);
    std::span<const TextureHandle> thumbnails(const VideoPreview& preview);

private:
    std::optional<TextureHandle> frame_;
    std::uint64_t frame_serial_ = 0;
    std::vector<TextureHandle> thumbnails_;
};

struct Filmstrip {
    Response response;  // the whole strip, sensing clicks and drags
    MediaRect span;
};
// The strip across the available width, 62 px high.
Filmstrip video_filmstrip(const VideoPreview& preview, VideoTextures& textures, Color fill);

// The panel's top, after the preview's update: the frame area of the
// available height less `reserve` (at least 180 px) on the preview
// background; none when the probe's status stands in for the video.
// A repaint after the delay the preview's update asked for, if any.
void repaint_video(std::optional<double> seconds);
std::optional<FrameArea> video_panel_top(VideoPreview& preview, VideoTextures& textures,
                                         const EditorContext& context, float reserve);

// Row pieces of the video panels: a text in the muted colour; a group of
// items on this line ending at the right edge (placed by the width it took
// the frame before); a switch with its label, greyed out and inert when not
// `enabled`.
void muted_text(std::string_view text, const Palette& palette);
void begin_right_group(const char* id);
void end_right_group();
bool switch_with_label(bool& value, std::string_view label, bool enabled, const Palette& palette);

}  // namespace zk
