#pragma once
// The redact video editor's window: the frame with the boxes due at the
// playhead and the area canvas over it, the style row, one time track per
// box, the filmstrip and the transport row.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_redact_video_editor(const EditorStart& start);

}  // namespace zk
