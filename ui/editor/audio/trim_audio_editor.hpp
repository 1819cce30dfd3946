#pragma once
// The trim audio editor's window: the kept stretch on the waveform, its
// typed times, the automatic trim and pause switches and the range played.
#include <memory>
#include <optional>

#include "ui/editor/framework/factory_table.hpp"
#include "ui/media/audio_player.hpp"
#include "ui/media/shapes.hpp"

namespace zk {

std::unique_ptr<Editor> make_trim_audio_editor(const EditorStart& start);
// On the given sound device (none: silent), for tests.
std::unique_ptr<Editor> make_trim_audio_editor_on(const EditorStart& start, AudioOutputHost* audio);
class TrimAudioModel;
const TrimAudioModel* trim_audio_model_of(const Editor& editor);
// The waveform's inner rectangle as last drawn; none before.
std::optional<MediaRect> trim_audio_waveform_of(const Editor& editor);

}  // namespace zk
