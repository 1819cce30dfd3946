#pragma once
// A conversion or tool chosen on the wheel, over every selected file on W
// workers: the mean progress of the entries, the first failure only (no
// new entry starts after it), and the notes the outputs carry, which make
// a success with a warning.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "core/error/engine_error.hpp"
#include "core/runner/progress.hpp"
#include "ui/overlay/job.hpp"

namespace zk {

struct ConvertEntry {
    std::filesystem::path file;
    InputKind kind = InputKind::Other;
    std::filesystem::path out_folder;
};

// One action on its inputs into a folder: the engine's run of one file.
using EngineRun = std::function<EngineResult<std::filesystem::path>(
    const Action& action, std::span<const std::filesystem::path> inputs, const std::filesystem::path& out_folder,
    const ToolInventory& inventory, const CancelFlag& cancel, const ProgressFn& progress)>;

// The engine's run_operation_on_file, its first output.
EngineResult<std::filesystem::path> run_engine_on_file(const Action& action,
                                                       std::span<const std::filesystem::path> inputs,
                                                       const std::filesystem::path& out_folder,
                                                       const ToolInventory& inventory, const CancelFlag& cancel,
                                                       const ProgressFn& progress);

struct ConvertBatch {
    std::vector<ConvertEntry> entries;
    std::vector<std::filesystem::path> selection;  // for an action that takes all files at once
    ToolInventory inventory;
    const Action* action = nullptr;
    std::size_t workers = 1;
    bool all_at_once = false;
    EngineRun engine = run_engine_on_file;
};

// The prefix of a success with notes: "The file was made, but " and the
// first note.
inline constexpr std::string_view MADE_BUT = "The file was made, but ";

// Runs the batch on W workers (W − 1 threads and the calling one) and
// sends its one final message.
void convert_files_scoped(const ConvertBatch& batch, JobSender& sender, const CancelFlag& cancel);

// The workers for the action on these entries: min(P, 6) when a built-in
// converter takes the first file, else 2 for FFmpeg, min(P, 4) for
// Ghostscript and 1 for the rest; never more than the entries, at least 1.
std::size_t conversion_workers(const Action& action, const std::filesystem::path& first,
                               const ToolInventory& inventory, std::size_t processors, std::size_t entries);

}  // namespace zk
