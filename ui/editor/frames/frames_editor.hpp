#pragma once
// The frames editor's window: the frame, the position slider and transport
// row, the count and "Add Frame", and the strip of marked moments.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_frames_editor(const EditorStart& start);

}  // namespace zk
