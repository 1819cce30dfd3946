#pragma once
// The channels editor's window: one waveform row per output channel with
// its own play button, the Mono / Stereo switch, the two volumes and the
// whole output's preview.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_channels_editor(const EditorStart& start);

}  // namespace zk
