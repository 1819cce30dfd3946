#include "ui/kit/audio_device.hpp"

#include <SDL.h>

#include <mutex>

namespace zk {

namespace {

bool audio_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; });
    return ready;
}

DeviceSampleFormat format_of(SDL_AudioFormat f) {
    switch (f) {
        case AUDIO_S16SYS: return DeviceSampleFormat::I16;
        case AUDIO_U16SYS: return DeviceSampleFormat::U16;
        case AUDIO_S32SYS: return DeviceSampleFormat::I32;
        case AUDIO_F32SYS: return DeviceSampleFormat::F32;
        default: return DeviceSampleFormat::Other;
    }
}

SDL_AudioFormat sdl_format(DeviceSampleFormat f) {
    switch (f) {
        case DeviceSampleFormat::I16: return AUDIO_S16SYS;
        case DeviceSampleFormat::U16: return AUDIO_U16SYS;
        case DeviceSampleFormat::I32: return AUDIO_S32SYS;
        default: return AUDIO_F32SYS;
    }
}

class SdlAudioStream final : public AudioStream {
public:
    explicit SdlAudioStream(DeviceCallback callback) : callback_(std::move(callback)) {}
    // Closing waits for SDL's device thread; the callback goes after it.
    ~SdlAudioStream() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
    }

    bool open(const DeviceConfig& config) {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(config.sample_rate);
        want.format = sdl_format(config.format);
        want.channels = static_cast<Uint8>(config.channels);
        want.samples = 0;  // the driver's own buffer size
        want.callback = &SdlAudioStream::trampoline;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts if the device differs, so the
        // callback always gets the format it was built for.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        return device_ != 0;
    }

    bool play() override {
        SDL_PauseAudioDevice(device_, 0);
        return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
    }

private:
    static void trampoline(void* self, Uint8* stream, int len) {
        static_cast<SdlAudioStream*>(self)->callback_(stream, static_cast<std::size_t>(len));
    }

    DeviceCallback callback_;
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace

std::optional<DeviceConfig> SdlAudioHost::default_config() {
    if (!audio_ready()) return std::nullopt;
    SDL_AudioSpec spec{};
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
        SDL_free(name);
        if (spec.freq > 0 && spec.channels > 0)
            return DeviceConfig{static_cast<std::uint32_t>(spec.freq), spec.channels, format_of(spec.format)};
    }
    // A driver that cannot tell its mix format (the disk writer among them)
    // is asked for the previews' own, two-channel floats at 48 kHz; without
    // a device the stream then fails to open.
    return DeviceConfig{48000, 2, DeviceSampleFormat::F32};
}

std::unique_ptr<AudioStream> SdlAudioHost::open_stream(const DeviceConfig& config, DeviceCallback callback) {
    if (!audio_ready()) return nullptr;
    auto stream = std::make_unique<SdlAudioStream>(std::move(callback));
    if (!stream->open(config)) return nullptr;
    return stream;
}

AudioOutputHost& default_audio_host() {
    static SdlAudioHost host;
    return host;
}

}  // namespace zk
