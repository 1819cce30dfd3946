#pragma once
// The crop video editor's window: the frame with the crop canvas over it,
// the ratio chips, the social-media sizes, the Size row with the turns, the
// position slider and the transport row.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"
#include "ui/media/video_preview.hpp"

namespace zk {

std::unique_ptr<Editor> make_crop_video_editor(const EditorStart& start);

// A slider across the full width bound to the playhead (0 .. the known
// duration, at least 0.001); a change seeks there.
void position_slider(VideoPreview& preview);

}  // namespace zk
