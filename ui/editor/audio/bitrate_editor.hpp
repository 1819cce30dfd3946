#pragma once
// The bitrate editor's window: the waveform with playback, the seven
// bitrates and the expected size, or the hint for formats without one.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_bitrate_editor(const EditorStart& start);

}  // namespace zk
