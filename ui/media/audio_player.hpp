#pragma once
// Plays a media file's sound from a start time, optionally up to an end
// time, on the default output device: FFmpeg decodes to two-channel floats
// at the device's rate, the sample reader brings them over a bounded
// channel, and the device's callback (`fill_output_buffer`) converts them
// to the device's format. The window reads how far playback got from the
// played-frames counter and its end from the finished flag. The device is
// reached through `AudioOutputHost`, which the kit provides on SDL.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "platform/process/process.hpp"
#include "ui/media/streams.hpp"

namespace zk {

enum class DeviceSampleFormat { I16, I32, U16, F32, Other };

struct DeviceConfig {
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 2;
    DeviceSampleFormat format = DeviceSampleFormat::F32;
};

// A running output stream; dropping it stops the device and waits for the
// device's thread, then releases the callback.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual bool play() = 0;
};

// Fills `bytes` bytes of device samples.
using DeviceCallback = std::function<void(void* data, std::size_t bytes)>;

class AudioOutputHost {
public:
    virtual ~AudioOutputHost() = default;
    // The default device's own configuration; nothing without a device.
    virtual std::optional<DeviceConfig> default_config() = 0;
    // A paused stream on the default device; nothing when it cannot open.
    virtual std::unique_ptr<AudioStream> open_stream(const DeviceConfig& config, DeviceCallback callback) = 0;
};

// Runs on the device's thread for each chunk before it is queued: the
// samples (interleaved stereo, changeable), the time of the chunk's first
// frame and the sample rate.
using SampleHook = std::function<void(std::span<float> samples, double chunk_start, std::uint32_t rate)>;
void no_sample_hook(std::span<float> samples, double chunk_start, std::uint32_t rate);

// Written only by the device's callback.
struct PlaybackCounters {
    std::atomic<std::uint64_t> played_frames{0};
    std::atomic<bool> finished{false};
};

// What the callback owns. Released with the stream: the FFmpeg child is
// killed and reaped, the channel dropped and the reader thread joined.
struct OutputState {
    OutputState() = default;
    OutputState(const OutputState&) = delete;
    OutputState& operator=(const OutputState&) = delete;
    ~OutputState();

    ChildProcess child;
    std::thread reader;
    StreamReceiver<SampleChunk> chunks;
    std::optional<std::uint64_t> frame_limit;
    std::vector<float> queue;  // interleaved left, right from queue_at on
    std::size_t queue_at = 0;
    SampleHook hook = no_sample_hook;
    std::shared_ptr<PlaybackCounters> counters = std::make_shared<PlaybackCounters>();
    double clock = 0.0;
    std::uint32_t rate = 48000;
    std::uint16_t channels = 2;  // 0 counts as 1
    bool input_ended = false;
};

// One device buffer of `out.size()` samples (frames x device channels).
template <class Sample>
void fill_output_buffer(OutputState& state, std::span<Sample> out);
// The same for a buffer of bytes in the device's format.
void fill_device_bytes(OutputState& state, DeviceSampleFormat format, void* data, std::size_t bytes);

// (end - start, at least 0) x rate, truncated and saturating; none without an end.
std::optional<std::uint64_t> frame_limit_for(double start, std::optional<double> end, std::uint32_t rate);

// "-v error -ss S -i FILE -vn -ac 2 -ar RATE -f f32le -".
std::vector<std::string> audio_player_args(const std::filesystem::path& input, double start, std::uint32_t rate);

class AudioPlayer {
public:
    // Nothing, and no message, when any step fails: no device, a device
    // format that is not played, no FFmpeg, a failed start.
    static std::optional<AudioPlayer> start(AudioOutputHost& host, const ToolInventory& tools,
                                            const std::filesystem::path& input, double start,
                                            std::optional<double> end, SampleHook hook);

    std::uint64_t played_frames() const { return counters_->played_frames.load(std::memory_order_relaxed); }
    bool finished() const { return counters_->finished.load(std::memory_order_acquire); }
    double start_time() const { return start_time_; }
    std::uint32_t sample_rate() const { return sample_rate_; }
    // played frames / rate + start.
    double position() const;

private:
    std::shared_ptr<PlaybackCounters> counters_;
    std::unique_ptr<AudioStream> stream_;
    double start_time_ = 0.0;
    std::uint32_t sample_rate_ = 48000;
};

}  // namespace zk
