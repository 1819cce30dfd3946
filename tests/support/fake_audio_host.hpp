#pragma once
// A sound device whose buffers the test asks for: it opens at once in the
// format set, and nothing plays unless the test calls the callback.
#include <memory>
#include <optional>

#include "ui/media/audio_player.hpp"

namespace zk::test {

class FakeAudioHost final : public AudioOutputHost {
public:
    std::optional<DeviceConfig> config = DeviceConfig{48000, 2, DeviceSampleFormat::I16};
    DeviceCallback callback;
    bool opened = false;

    std::optional<DeviceConfig> default_config() override { return config; }
    std::unique_ptr<AudioStream> open_stream(const DeviceConfig&, DeviceCallback cb) override {
        struct Stream final : AudioStream {
            bool play() override { return true; }
        };
        callback = std::move(cb);
        opened = true;
        return std::make_unique<Stream>();
    }
};

}  // namespace zk::test
