#pragma once
// The resize editor's window: the picture, the scale chips and the width
// and height fields.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_resize_editor(const EditorStart& start);

}  // namespace zk
