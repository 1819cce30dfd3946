#pragma once
// The visualizer editor's window: the small copy of the picture with the
// unplayed part veiled, the play row, and the style, shape and colour rows.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"
#include "ui/media/audio_player.hpp"

namespace zk {

std::unique_ptr<Editor> make_visualizer_editor(const EditorStart& start);
// On the given sound device (none: silent), for tests.
std::unique_ptr<Editor> make_visualizer_editor_on(const EditorStart& start, AudioOutputHost* audio);

}  // namespace zk
