#include "ui/media/audio_player.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/media/frame_grab.hpp"
#include "core/runner/runner.hpp"

namespace zk {

namespace {

template <class Sample>
Sample convert(float v);

template <>
float convert<float>(float v) {
    return v;
}

template <>
std::int16_t convert<std::int16_t>(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::int16_t>(std::clamp(v * 32768.0f, -32768.0f, 32767.0f));
}

template <>
std::uint16_t convert<std::uint16_t>(float v) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(convert<std::int16_t>(v)) ^ 0x8000u);
}

template <>
std::int32_t convert<std::int32_t>(float v) {
    if (std::isnan(v)) return 0;
    const double x = static_cast<double>(v) * 2147483648.0;
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

void refill(OutputState& s, std::size_t wanted_floats) {
    while (s.queue.size() - s.queue_at < wanted_floats && !s.input_ended) {
        std::optional<SampleChunk> chunk;
        const StreamTake took = s.chunks.try_take(chunk);
        if (took == StreamTake::Empty) break;
        if (took == StreamTake::Closed) {
            s.input_ended = true;
            break;
        }
        if (s.hook) s.hook(*chunk, s.clock, s.rate);
        s.clock += (static_cast<double>(chunk->size()) * 0.5) / s.rate;
        // Played floats are dropped before the queue grows.
        if (s.queue_at > 0) {
            s.queue.erase(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(s.queue_at));
            s.queue_at = 0;
        }
        s.queue.insert(s.queue.end(), chunk->begin(), chunk->end());
    }
}

}  // namespace

void no_sample_hook(std::span<float>, double, std::uint32_t) {}

OutputState::~OutputState() {
    child.kill_group();
    (void)child.wait();
    chunks.drop();
    if (reader.joinable()) reader.join();
}

template <class Sample>
void fill_output_buffer(OutputState& s, std::span<Sample> out) {
    const std::size_t channels = s.channels == 0 ? 1 : s.channels;
    const std::size_t frames = out.size() / channels;
    refill(s, 2 * frames);
    std::uint64_t count = s.counters->played_frames.load(std::memory_order_relaxed);
    const Sample silence = convert<Sample>(0.0f);
    for (std::size_t f = 0; f < frames; ++f) {
        float left = 0.0f, right = 0.0f;
        if ((!s.frame_limit || count < *s.frame_limit) && s.queue.size() - s.queue_at >= 2) {
            left = s.queue[s.queue_at], right = s.queue[s.queue_at + 1];
            s.queue_at += 2;
            ++count;
        }
        Sample* frame = out.data() + f * channels;
        if (channels == 1) {
            frame[0] = convert<Sample>((left + right) * 0.5f);
            continue;
        }
        frame[0] = convert<Sample>(left);
        frame[1] = convert<Sample>(right);
        for (std::size_t c = 2; c < channels; ++c) frame[c] = silence;
    }
    for (std::size_t i = frames * channels; i < out.size(); ++i) out[i] = silence;
    s.counters->played_frames.store(count, std::memory_order_relaxed);
    if ((s.frame_limit && count >= *s.frame_limit) || (s.input_ended && s.queue.size() - s.queue_at < 2))
        s.counters->finished.store(true, std::memory_order_release);
}

template void fill_output_buffer<float>(OutputState&, std::span<float>);
template void fill_output_buffer<std::int16_t>(OutputState&, std::span<std::int16_t>);
template void fill_output_buffer<std::uint16_t>(OutputState&, std::span<std::uint16_t>);
template void fill_output_buffer<std::int32_t>(OutputState&, std::span<std::int32_t>);

void fill_device_bytes(OutputState& state, DeviceSampleFormat format, void* data, std::size_t bytes) {
    switch (format) {
        case DeviceSampleFormat::F32:
            fill_output_buffer(state, std::span(static_cast<float*>(data), bytes / sizeof(float)));
            break;
        case DeviceSampleFormat::I16:
            fill_output_buffer(state, std::span(static_cast<std::int16_t*>(data), bytes / 2));
            break;
        case DeviceSampleFormat::U16:
            fill_output_buffer(state, std::span(static_cast<std::uint16_t*>(data), bytes / 2));
            break;
        case DeviceSampleFormat::I32:
            fill_output_buffer(state, std::span(static_cast<std::int32_t*>(data), bytes / 4));
            break;
        case DeviceSampleFormat::Other: break;
    }
}

std::optional<std::uint64_t> frame_limit_for(double start, std::optional<double> end, std::uint32_t rate) {
    if (!end) return std::nullopt;
    const double frames = std::max(*end - start, 0.0) * rate;
    if (!(frames > 0.0)) return 0;
    if (frames >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(frames);
}

std::vector<std::string> audio_player_args(const std::filesystem::path& input, double start, std::uint32_t rate) {
    std::vector<std::string> args{"-v", "error", "-ss", seek_seconds_text(start)};
    for (auto& a : ffmpeg_input_args(input)) args.push_back(std::move(a));
    for (std::string_view a : {"-vn", "-ac", "2", "-ar"}) args.emplace_back(a);
    args.push_back(fmt::format("{}", rate));
    for (std::string_view a : {"-f", "f32le", "-"}) args.emplace_back(a);
    return args;
}

std::optional<AudioPlayer> AudioPlayer::start(AudioOutputHost& host, const ToolInventory& tools,
                                              const std::filesystem::path& input, double start,
                                              std::optional<double> end, SampleHook hook) {
    auto config = host.default_config();
    if (!config || config->format == DeviceSampleFormat::Other || config->sample_rate == 0) return std::nullopt;
    if (!tools.ffmpeg) return std::nullopt;
    ProcessSpec spec = make_tool_command(*tools.ffmpeg, audio_player_args(input, start, config->sample_rate), false);
    spec.err = StdioMode::Null;
    auto child = start_process(spec);
    if (!child || !child->stdout_pipe().valid()) return std::nullopt;

    auto state = std::make_shared<OutputState>();
    auto [sender, receiver] = make_stream_channel<SampleChunk>(SAMPLE_CHANNEL_CAPACITY);
    state->chunks = std::move(receiver);
    auto pipe = std::make_unique<FdByteSource>(std::move(child->stdout_pipe()));
    state->child = std::move(*child);
    const std::size_t chunk_bytes = std::size_t{config->sample_rate / 10} * 4;
    state->reader = std::thread(sample_stream_reader, std::move(pipe), chunk_bytes, std::move(sender));
    state->frame_limit = frame_limit_for(start, end, config->sample_rate);
    state->hook = hook ? std::move(hook) : SampleHook(no_sample_hook);
    state->clock = start;
    state->rate = config->sample_rate;
    state->channels = config->channels;

    AudioPlayer player;
    player.counters_ = state->counters;
    player.start_time_ = start;
    player.sample_rate_ = config->sample_rate;
    const DeviceSampleFormat format = config->format;
    // The stream owns the state through its callback; a failed open or
    // start releases it here, which ends FFmpeg and the reader.
    player.stream_ = host.open_stream(*config, [state, format](void* data, std::size_t bytes) {
        fill_device_bytes(*state, format, data, bytes);
    });
    state.reset();
    if (!player.stream_ || !player.stream_->play()) return std::nullopt;
    return player;
}

double AudioPlayer::position() const {
    return static_cast<double>(played_frames()) / sample_rate_ + start_time_;
}

}  // namespace zk
