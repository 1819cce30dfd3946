#pragma once
// The subtitles editor's window: the frame with the cue due at the
// playhead drawn as the result shows it, the subtitle file's row, the
// letter size of plain files, the note and the transport row.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_subtitles_editor(const EditorStart& start);

}  // namespace zk
