#pragma once
// The bleep editor's window: the Bleep track over the waveform, the
// sections drawn on both, and the two previews.
#include <memory>
#include <optional>

#include "ui/editor/bleep/bleep_model.hpp"
#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_bleep_editor(const EditorStart& start);
// Tests take the model and where the track and waveform were drawn.
struct BleepLayout {
    MediaRect track;
    MediaRect waveform;  // its inner rectangle
};
const BleepModel* bleep_model_of(const Editor& editor);
std::optional<BleepLayout> bleep_layout_of(const Editor& editor);
// An editor on the given sound device (none: silent).
std::unique_ptr<Editor> make_bleep_editor_on(const EditorStart& start, AudioOutputHost* audio);

}  // namespace zk
