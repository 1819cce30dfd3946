#pragma once
// The video editors' windows, made by the factory from the first file.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_trim_video_editor(const EditorStart& start);
std::unique_ptr<Editor> make_speed_editor(const EditorStart& start);
std::unique_ptr<Editor> make_split_editor(const EditorStart& start);
std::unique_ptr<Editor> make_resize_video_editor(const EditorStart& start);
std::unique_ptr<Editor> make_mute_editor(const EditorStart& start);

}  // namespace zk
