#pragma once
// The fade editor's window: the faded waveform over a faint copy of the
// sound as it is, the play button through the fades and the two lengths.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_fade_editor(const EditorStart& start);

}  // namespace zk
