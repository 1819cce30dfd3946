/*
 * Holds what the audio editors share: it turns away videos, builds the sound preview over the one
 * input file, and submits edits with that file and the tools.
 */
#include "ui/editor/audio/audio_model.hpp"

#include "ui/editor/framework/job.hpp"

namespace zk {

namespace {
constexpr TextKey TEXT_SOUND_NOT_VIDEO = 548;  // "This editor works on sound files, not on videos."
}  // namespace

// Only the first file is examined, and an empty list is not refused.
std::optional<std::string> sound_only_refusal(const EditorStart& start) {
    if (start.files.empty() || input_kind_of(start.files.front()) != InputKind::Video) return std::nullopt;
    return std::string(ui_text(start.language, TEXT_SOUND_NOT_VIDEO));
}

// The preview reads the members, not the moved-from parameters, so `input_` and `tools_` must stay
// declared before `preview_`.
AudioEditorModel::AudioEditorModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                                   std::optional<std::string> refusal)
    : input_(std::move(input)), tools_(std::move(tools)), preview_(input_, tools_, audio, std::move(refusal)) {}

AudioEditorModel::AudioEditorModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                                   AudioSources sources)
    : input_(std::move(input)), tools_(std::move(tools)), preview_(input_, tools_, audio, std::move(sources)) {}

// Also false while the probe has no facts yet.
bool AudioEditorModel::has_sound() const {
    const MediaFacts* facts = preview_.facts();
    return facts && facts->has_audio;
}

BuiltJob AudioEditorModel::submit(const EditorContext& context, Edit edit) const {
    return submit_job(context, std::move(edit), {input_}, tools_);
}

// Playing in mode 2, a call with 0 or 2 stops it and a call with 1 does not.
void AudioEditorModel::stop_if_playing(std::uint32_t mode) {
    const std::uint32_t now = preview_.playback_mode();
    if (now != 0 && (mode == 0 || now == mode)) preview_.stop();
}

}  // namespace zk
