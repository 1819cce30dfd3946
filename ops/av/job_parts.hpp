#pragma once
// Pieces every branch of the job builder uses; not for callers.
#include <optional>
#include <string>

#include "core/media/encoding.hpp"
#include "ops/av/av_job.hpp"

namespace zk {

// The first input's facts; a job without a probe of every input is a bug.
const MediaFacts& first_info(const JobInputs& in);
void append(ArgList& args, const ArgList& more);
// The FFmpeg job on the first input, one output.
ToolJob make_ffmpeg_job(const JobInputs& in, ArgList args, std::string suffix, std::string ext,
                        std::optional<double> duration);

}  // namespace zk
