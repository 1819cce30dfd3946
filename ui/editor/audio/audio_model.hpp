#pragma once
// What every audio editor's model holds: the sound preview of its one file
// and the tools its job runs with. The preview is built at once, so the
// probe and the waveform start loading with the window.
#include <filesystem>
#include <optional>
#include <string>

#include "core/catalog/catalog.hpp"
#include "ops/edit/edit.hpp"
#include "ui/editor/framework/editor.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/media/audio_preview.hpp"

namespace zk {

// The shortest stretch of sound the previews tell apart.
inline constexpr double AUDIO_STEP_SECONDS = 0.05;

// Why an editor of sound alone refuses the start's file, in the window's
// language: a video's sound is not edited on its own; none for other files.
std::optional<std::string> sound_only_refusal(const EditorStart& start);

class AudioEditorModel : public EditorModel {
public:
    // `audio` may be null (no device: play does nothing). With a refusal the
    // file is not read: the preview shows it as the reason it can't open.
    AudioEditorModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                     std::optional<std::string> refusal = std::nullopt);
    // The preview reads what the sources send.
    AudioEditorModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio, AudioSources sources);

    bool scrolls() const override { return false; }

    AudioPreview& preview() { return preview_; }
    const AudioPreview& preview() const { return preview_; }
    // The probe answered and found a sound stream.
    bool has_sound() const;
    // The probed duration, 0 when there is none.
    double duration() const { return preview_.duration(); }

protected:
    BuiltJob submit(const EditorContext& context, Edit edit) const;
    // Stops the preview when it plays in `mode` (0: whatever plays).
    void stop_if_playing(std::uint32_t mode = 0);

    std::filesystem::path input_;
    ToolInventory tools_;
    AudioPreview preview_;
};

}  // namespace zk
