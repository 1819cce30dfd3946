#pragma once
// The normalize editor's window: the waveform as it is and as normalised,
// the hear preview with its Original / Normalized switch, the three
// settings and the measured loudness.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_normalize_editor(const EditorStart& start);

}  // namespace zk
