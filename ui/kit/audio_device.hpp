#pragma once
// The sound device of the previews on SDL audio: the default output
// device's own format, and a stream whose callback fills the device's
// buffers. The players and their output callback are in ui/media.
#include "ui/media/audio_player.hpp"

namespace zk {

class SdlAudioHost final : public AudioOutputHost {
public:
    std::optional<DeviceConfig> default_config() override;
    std::unique_ptr<AudioStream> open_stream(const DeviceConfig& config, DeviceCallback callback) override;
};

// The process's one host; SDL's audio part is started on first use.
AudioOutputHost& default_audio_host();

}  // namespace zk
