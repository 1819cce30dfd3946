#pragma once
// One catalogue action on one file: a built-in converter or the action's
// outside program, a collision-free output name, progress, cancellation and
// the notes that document conversions leave for their outputs.
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "core/engine/routes.hpp"
#include "core/error/engine_error.hpp"
#include "core/office/document_finding.hpp"
#include "core/runner/progress.hpp"

namespace zk {

struct JobNote {
    std::filesystem::path output;
    std::string text;
};

inline constexpr std::size_t MAX_JOB_NOTES = 256;

// Keeps the notes of an output (the oldest go past MAX_JOB_NOTES); taking
// them hands them over once.
void record_job_notes(const std::filesystem::path& output, std::span<const DocumentFinding> findings);
void record_job_note_texts(const std::filesystem::path& output, std::span<const std::string> notes);
std::vector<std::string> take_job_notes(const std::filesystem::path& output);

// The plan's program; ToolNotFound when it is missing, ToolFailed when its
// FFmpeg lacks the plan's encoder.
EngineResult<std::filesystem::path> tool_for_plan(const ToolPlan& plan, const ToolInventory& inventory);

// The first result when it succeeded or was cancelled, else the second.
template <class T>
EngineResult<T> prefer_result(EngineResult<T> first, EngineResult<T> second) {
    if (first || first.error().kind == EngineErrorKind::Cancelled) return first;
    return second;
}

// The engine entry: the action's route for the first input (a built-in
// converter, the page splitter, the program's pages, LibreOffice or the
// program), always one output path (a file, or a folder of pages).
EngineResult<std::vector<std::filesystem::path>> run_operation_on_file(
    const Action& action, std::span<const std::filesystem::path> inputs, const std::filesystem::path& out_folder,
    const ToolInventory& inventory, const CancelFlag& cancel, const ProgressFn& progress);

}  // namespace zk
