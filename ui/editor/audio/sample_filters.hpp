#pragma once
// What the audio editors' previews do to the samples while they play, on
// blocks of interleaved stereo floats: the fade curve, the channel mix and
// the normalising gain under its ceiling. Each filter keeps copies of the
// settings it was made with for the whole play.
#include <cstdint>
#include <span>

#include "ui/media/audio_player.hpp"

namespace zk {

// clamp(t / fade_in, 0, 1) (1 without a fade in) times
// clamp((duration - t) / fade_out, 0, 1) (1 without a fade out).
double fade_gain(double t, double fade_in, double fade_out, double duration);
// The k-th frame of a block starting at s is at s + k / rate.
void apply_fade(std::span<float> samples, double block_start, std::uint32_t rate, double fade_in, double fade_out,
                double duration);
SampleHook fade_sample_filter(double fade_in, double fade_out, double duration);

// Which output side a channel preview plays on both speakers, or both apart.
enum class ChannelPick : std::uint8_t { Left = 0, Right = 1, Both = 2 };
struct ChannelMix {
    float left = 1.0f;
    float right = 1.0f;
    bool stereo = true;
};
// l = L x left, r = R x right; mono makes both their mean; then the pick.
void apply_channel_mix(std::span<float> samples, ChannelMix mix, ChannelPick pick);
SampleHook channel_sample_filter(ChannelMix mix, ChannelPick pick);

// Every sample times the gain, limited to -ceiling .. ceiling.
void apply_gain_ceiling(std::span<float> samples, float gain, float ceiling);
SampleHook normalize_sample_filter(float gain, float ceiling);

}  // namespace zk
