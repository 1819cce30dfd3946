#pragma once
// The crop editor's window: the turned picture with the crop canvas over
// it, the aspect chips, the social-media sizes, the Size and Rotate rows.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_crop_editor(const EditorStart& start);

}  // namespace zk
