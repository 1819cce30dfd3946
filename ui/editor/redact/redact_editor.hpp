#pragma once
// The redact editor's window: the covered preview with the area canvas over
// it, the Style, Color and Shape rows, Remove and the hint.
#include <memory>
#include <optional>

#include "ui/canvas/shapes.hpp"
#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_redact_editor(const EditorStart& start);
// Where the last frame drew the picture on the screen; none before the
// picture is shown or for another editor.
std::optional<CanvasRect> redact_picture_on_screen(const Editor& editor);

}  // namespace zk
