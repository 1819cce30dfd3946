#include "ui/editor/audio/channels_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zk {

std::vector<ChannelRow> channel_rows(bool stereo) {
    if (stereo) return {{'L', ChannelPick::Left, 2}, {'R', ChannelPick::Right, 3}};
    return {{'M', ChannelPick::Both, 2}};
}

std::vector<PeakPair> channel_row_peaks(const std::vector<std::pair<float, float>>& left,
                                        const std::vector<std::pair<float, float>>& right, ChannelMix mix,
                                        const ChannelRow& row) {
    const std::size_t n = std::min(left.size(), right.size());
    std::vector<PeakPair> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [lmin, lmax] = left[i];
        const auto [rmin, rmax] = right[i];
        if (!mix.stereo)
            out.push_back({(lmin * mix.left + rmin * mix.right) / 2, (lmax * mix.left + rmax * mix.right) / 2});
        else if (row.pick == ChannelPick::Right)
            out.push_back({rmin * mix.right, rmax * mix.right});
        else
            out.push_back({lmin * mix.left, lmax * mix.left});
    }
    return out;
}

ChannelsModel::ChannelsModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                             std::optional<std::string> refusal)
    : AudioEditorModel(std::move(input), std::move(tools), audio, std::move(refusal)) {}

ChannelsModel::ChannelsModel(const EditorStart& start, AudioOutputHost* audio)
    : ChannelsModel(start.files.front(), start.tools, audio, sound_only_refusal(start)) {}

void ChannelsModel::reset() {
    mix_ = ChannelMix{};
    preview_.stop();
    preview_.set_position(0);
}

BuiltJob ChannelsModel::build_job(const EditorContext& context) const {
    AudioChannels edit;
    edit.mono = !mix_.stereo;
    edit.left = mix_.left;
    edit.right = mix_.right;
    return submit(context, Edit{edit});
}

void ChannelsModel::set_stereo(bool stereo) {
    if (stereo == mix_.stereo) return;
    mix_.stereo = stereo;
    stop_if_playing();
}

void ChannelsModel::change(float& field, float value) {
    value = std::isfinite(value) ? std::clamp(value, 0.0f, CHANNEL_VOLUME_MOST) : field;
    if (value == field) return;
    field = value;
    stop_if_playing();
}

void ChannelsModel::set_left(float volume) { change(mix_.left, volume); }
void ChannelsModel::set_right(float volume) { change(mix_.right, volume); }

std::vector<PeakPair> ChannelsModel::row_peaks(const ChannelRow& row) const {
    const WaveformPeaks* waveform = preview_.shown_waveform();
    const MediaFacts* facts = preview_.facts();
    // The waveform reader always gives two lists; a one-channel file has no sides to show.
    const bool one_channel = facts && facts->channels && *facts->channels < 2;
    if (!waveform || waveform->channels.size() < 2 || one_channel) return {};
    return channel_row_peaks(waveform->channels[0], waveform->channels[1], mix_, row);
}

void ChannelsModel::press(std::uint32_t mode, ChannelPick pick) {
    if (playing_mode(mode)) {
        preview_.stop();
        return;
    }
    preview_.play_audio_from(mode, preview_.play_start(), std::nullopt, channel_sample_filter(mix_, pick));
}

void ChannelsModel::press_row(const ChannelRow& row) { press(row.mode, row.pick); }
void ChannelsModel::press_output() { press(CHANNELS_OUTPUT_MODE, ChannelPick::Both); }

std::string volume_text(float volume) { return fmt::format("{:.0f}%", double(volume) * 100.0); }

}  // namespace zk
