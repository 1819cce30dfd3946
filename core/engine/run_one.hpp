#pragma once
// One catalogue action on one file: a built-in converter or the action's
// outside program, a collision-free output name, progress, cancellation and
// the notes that document conversions leave for their outputs.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "codec/codec.hpp"
#include "core/catalog/catalog.hpp"
#include "core/engine/routes.hpp"
#include "core/error/engine_error.hpp"
#include "core/office/office_worker_parent.hpp"
#include "core/runner/progress.hpp"

namespace zk {

struct JobNote {
    std::filesystem::path output;
    std::string text;
};

inline constexpr std::size_t MAX_JOB_NOTES = 256;

void record_job_notes(const std::filesystem::path& output, std::span<const DocumentFinding> findings);
std::vector<std::string> take_job_notes(const std::filesystem::path& output);

EngineResult<std::filesystem::path> tool_for_plan(const ToolPlan& plan, const ToolInventory& inventory);
EngineResult<void> builtin_error(CodecResult<void> result);
std::vector<std::string> plan_arguments(const ToolPlan& plan, std::span<const std::filesystem::path> inputs,
                                        const std::filesystem::path& output);

template <class T>
EngineResult<T> prefer_result(EngineResult<T> first, EngineResult<T> second) {
    if (first || first.error().kind == EngineErrorKind::Cancelled) return first;
    return second;
}

// The engine entry: always one output path (a file, or a folder of pages).
EngineResult<std::vector<std::filesystem::path>> run_operation_on_file(
    const Action& action, std::span<const std::filesystem::path> inputs, const std::filesystem::path& out_folder,
    const ToolInventory& inventory, const CancelFlag& cancel, const ProgressFn& progress);

}  // namespace zk
