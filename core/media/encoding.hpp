#pragma once
// The encoder choices that compress and the audio and video edits share, as
// FFmpeg argument lists. Nothing here runs anything.
#include <cstdint>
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

// Copy the sound when its codec can stay, none when there is none, else AAC.
ArgList audio_args_for_stream(const MediaFacts& input);
ArgList default_audio_args();

// The audio encoder for a container, by its lower-case extension; empty
// when FFmpeg's own default for it is right.
ArgList audio_args_for_container(std::string_view ext);

// One audio filter bringing the sound to the target loudness: a plain gain
// when that keeps the peak under the target, else the loudness normaliser.
std::string normalize_filter(double measured_i, double measured_tp, double target_i, double target_lra,
                             double target_tp);

}  // namespace zk
