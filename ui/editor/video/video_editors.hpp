#pragma once
// The video editors' windows, made by the factory from the first file.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"
#include "ui/media/video_preview.hpp"

namespace zk {

std::unique_ptr<Editor> make_trim_video_editor(const EditorStart& start);
std::unique_ptr<Editor> make_speed_editor(const EditorStart& start);
std::unique_ptr<Editor> make_split_editor(const EditorStart& start);
std::unique_ptr<Editor> make_resize_video_editor(const EditorStart& start);
std::unique_ptr<Editor> make_mute_editor(const EditorStart& start);

// The preview of a video editor's window; none for other editors.
const VideoPreview* video_editor_preview(const Editor& editor);

}  // namespace zk
