#pragma once
// The crop editor's window: the turned picture with the crop canvas over
// it, the aspect chips, the social-media sizes, the Size and Rotate rows.
#include <memory>
#include <optional>

#include "ui/canvas/shapes.hpp"
#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_crop_editor(const EditorStart& start);
// Where the last frame drew the picture on the screen; none before the
// picture is shown or for another editor.
std::optional<CanvasRect> crop_picture_on_screen(const Editor& editor);

}  // namespace zk
