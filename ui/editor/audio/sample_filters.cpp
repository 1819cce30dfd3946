#include "ui/editor/audio/sample_filters.hpp"

#include <algorithm>

namespace zk {

double fade_gain(double t, double fade_in, double fade_out, double duration) {
    const double in = fade_in > 0 ? std::clamp(t / fade_in, 0.0, 1.0) : 1.0;
    const double out = fade_out > 0 ? std::clamp((duration - t) / fade_out, 0.0, 1.0) : 1.0;
    return in * out;
}

void apply_fade(std::span<float> samples, double block_start, std::uint32_t rate, double fade_in, double fade_out,
                double duration) {
    const double r = rate > 0 ? double(rate) : 1.0;
    for (std::size_t k = 0; 2 * k + 1 < samples.size(); ++k) {
        const auto g = static_cast<float>(fade_gain(block_start + double(k) / r, fade_in, fade_out, duration));
        samples[2 * k] *= g;
        samples[2 * k + 1] *= g;
    }
}

SampleHook fade_sample_filter(double fade_in, double fade_out, double duration) {
    return [=](std::span<float> samples, double start, std::uint32_t rate) {
        apply_fade(samples, start, rate, fade_in, fade_out, duration);
    };
}

void apply_channel_mix(std::span<float> samples, ChannelMix mix, ChannelPick pick) {
    for (std::size_t k = 0; 2 * k + 1 < samples.size(); ++k) {
        float l = samples[2 * k] * mix.left;
        float r = samples[2 * k + 1] * mix.right;
        if (!mix.stereo) l = r = static_cast<float>((double(l) + double(r)) / 2);
        switch (pick) {
            case ChannelPick::Left: samples[2 * k] = samples[2 * k + 1] = l; break;
            case ChannelPick::Right: samples[2 * k] = samples[2 * k + 1] = r; break;
            case ChannelPick::Both:
                samples[2 * k] = l;
                samples[2 * k + 1] = r;
                break;
        }
    }
}

SampleHook channel_sample_filter(ChannelMix mix, ChannelPick pick) {
    return [=](std::span<float> samples, double, std::uint32_t) { apply_channel_mix(samples, mix, pick); };
}

void apply_gain_ceiling(std::span<float> samples, float gain, float ceiling) {
    for (float& v : samples) v = std::clamp(v * gain, -ceiling, ceiling);
}

SampleHook normalize_sample_filter(float gain, float ceiling) {
    return [=](std::span<float> samples, double, std::uint32_t) { apply_gain_ceiling(samples, gain, ceiling); };
}

}  // namespace zk
