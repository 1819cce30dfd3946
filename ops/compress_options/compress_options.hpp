#pragma once
// Checks the compress edit's parameters and turns them into the options
// compress works from.
#include "core/compress/compress.hpp"
#include "ops/edit/edit_error.hpp"
#include "ops/params/any_file_params.hpp"

namespace zk {

// The checks run in a fixed order and the first failure, a field error, ends them.
EditResult<CompressOptions> compress_options(const Compress& params);

}  // namespace zk
