#pragma once
// The photo editor's window: the live preview, "Hold to compare", "Black &
// white" and the eighteen sliders in three groups.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_photo_editor(const EditorStart& start);

}  // namespace zk
