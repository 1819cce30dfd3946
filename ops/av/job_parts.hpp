#pragma once
// Pieces every branch of the job builder uses; not for callers.
#include <optional>
#include <expected>
#include <string>
#include <utility>

#include "core/media/encoding.hpp"
#include "ops/av/av_job.hpp"

namespace zk {

// The field error on `field`, ready to return.
inline std::unexpected<EditError> fail(std::string field, std::string message) {
    return std::unexpected(field_error(std::move(field), std::move(message)));
}

// The first input's facts; a job without a probe of every input is a bug.
const MediaFacts& first_info(const JobInputs& in);
void append(ArgList& args, const ArgList& more);
// The FFmpeg job on the first input, one output.
ToolJob make_ffmpeg_job(const JobInputs& in, ArgList args, std::string suffix, std::string ext,
                        std::optional<double> duration);

}  // namespace zk
