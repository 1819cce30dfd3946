#pragma once
// The edit runner: checks the files against the edit's catalogue row and the
// outside program it needs, then hands the work to the edit's family.
#include <filesystem>
#include <span>
#include <vector>

#include "core/runner/progress.hpp"
#include "ops/edit/edit.hpp"
#include "ops/edit/edit_env.hpp"
#include "ops/edit/edit_error.hpp"

namespace zk {

// On success exactly one path: the file made, or the folder of an edit whose
// result is several files. Reports Busy before the work and 1.0 after a
// success, on the calling thread. A refused or failed run writes nothing.
EditResult<std::vector<std::filesystem::path>> run_edit(const Edit& edit, std::span<const std::filesystem::path> inputs,
                                                        const std::filesystem::path& out_folder, const EditEnv& env,
                                                        const CancelFlag& cancel, const ProgressFn& progress);

}  // namespace zk
