#pragma once
// The redact editor's window: the covered preview with the area canvas over
// it, the Style, Color and Shape rows, Remove and the hint.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_redact_editor(const EditorStart& start);

}  // namespace zk
