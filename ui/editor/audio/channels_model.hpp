#pragma once
#include <optional>
#include <string>
// The channels editor without its drawing: mono or stereo, a volume per
// side, the output rows with their waveforms and previews, and the
// `audio_channels` job.
#include <cstdint>
#include <vector>

#include "ui/editor/audio/audio_model.hpp"
#include "ui/editor/audio/sample_filters.hpp"
#include "ui/editor/framework/factory_table.hpp"

namespace zk {

// One output channel as the editor shows it: its letter, the side its play
// button plays on both speakers, and the playback mode it plays in.
struct ChannelRow {
    char letter = 'L';
    ChannelPick pick = ChannelPick::Left;
    std::uint32_t mode = 2;
    bool operator==(const ChannelRow&) const = default;
};
// The whole output, left and right apart.
inline constexpr std::uint32_t CHANNELS_OUTPUT_MODE = 4;
inline constexpr float CHANNEL_VOLUME_MOST = 2.0f;

// L and R (modes 2 and 3) in stereo, M (mode 2) in mono.
std::vector<ChannelRow> channel_rows(bool stereo);

// A row's waveform from the file's first two channels, over the bins both
// have: stereo scales each side by its volume, mono averages the scaled sides.
std::vector<PeakPair> channel_row_peaks(const std::vector<std::pair<float, float>>& left,
                                        const std::vector<std::pair<float, float>>& right, ChannelMix mix,
                                        const ChannelRow& row);

class ChannelsModel : public AudioEditorModel {
public:
    ChannelsModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
               std::optional<std::string> refusal = std::nullopt);
    ChannelsModel(const EditorStart& start, AudioOutputHost* audio);

    TextKey title_key() const override { return 209; }
    EditorSize window_size() const override { return {600, 560}; }
    TextKey apply_key() const override { return 22; }
    bool ready() const override { return has_sound(); }
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;

    const ChannelMix& mix() const { return mix_; }
    // Any change stops whatever preview plays: none keeps old settings.
    void set_stereo(bool stereo);
    void set_left(float volume);
    void set_right(float volume);

    std::vector<ChannelRow> rows() const { return channel_rows(mix_.stereo); }
    // Empty until the waveform is ready, and for a file of one channel.
    std::vector<PeakPair> row_peaks(const ChannelRow& row) const;

    // A row's play button and the "Play Output" button: stop their own
    // preview, or start it through the channel filter of the settings now.
    void press_row(const ChannelRow& row);
    void press_output();
    bool playing_mode(std::uint32_t mode) const { return preview_.playback_mode() == mode; }

private:
    void press(std::uint32_t mode, ChannelPick pick);
    void change(float& field, float value);

    ChannelMix mix_{};
};

// "100%": the volume in whole percent.
std::string volume_text(float volume);

}  // namespace zk
