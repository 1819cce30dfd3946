#pragma once
// The encoder choices that compress and the audio and video edits share, as
// FFmpeg argument lists. Nothing here runs anything.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/media_facts.hpp"

namespace zk {

using ArgList = std::vector<std::string>;

// H.264 in software when the build has it, the hardware H.264 next,
// MPEG-4 part 2 last; always yuv420p and the index at the front.
ArgList video_encode_args(std::span<const std::string> capabilities);
ArgList h264_mf_args(std::uint32_t quality);

// The encoders' 4:2:0 pictures need even sides: a video filter chain
// (empty: none) ending in `EVEN_SIZE_FILTER`, which leaves out an odd last
// column or row (as the crop and join edits round down) and stretches
// nothing, for everything encoded with `video_encode_args`.
std::string even_picture_chain(std::string_view chain);

// Copy the sound when its codec can stay, none when there is none, else AAC.
ArgList audio_args_for_stream(const MediaFacts& input);
ArgList default_audio_args();

// The audio encoder for a container, by its lower-case extension; empty
// when FFmpeg's own default for it is right.
ArgList audio_args_for_container(std::string_view ext);

// What the loudness normaliser's own first pass found: fed back, it lets the
// second pass land on the target instead of short of it.
struct LoudnormPass {
    double integrated = 0.0;  // LUFS
    double range = 0.0;       // LU
    double true_peak = 0.0;   // dBTP
    double threshold = 0.0;   // LUFS
    double offset = 0.0;      // LU the first pass fell short by
};

// Whether a plain gain to the target loudness keeps the peak under the target.
bool plain_gain_fits(double measured_i, double measured_tp, double target_i, double target_tp);

// One audio filter bringing the sound to the target loudness: a plain gain
// when that keeps the peak under the target, else the loudness normaliser,
// given the first pass's findings when there are some.
std::string normalize_filter(double measured_i, double measured_tp, double target_i, double target_lra,
                             double target_tp, const std::optional<LoudnormPass>& first_pass = std::nullopt);

}  // namespace zk
