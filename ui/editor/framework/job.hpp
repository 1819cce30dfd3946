#pragma once
// Editor jobs: the standard job that runs one edit with the edit runner, the
// worker thread that runs a job and reports, and the texts of its failures.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "ops/edit/edit.hpp"
#include "ops/edit/edit_error.hpp"
#include "platform/fonts/fonts.hpp"
#include "ui/workers/channel.hpp"
#include "ui/editor/framework/editor.hpp"

namespace zk {

// What a job's worker sends: progress, then one finish.
struct JobFinished {
    // The first file made, or the message the window shows.
    std::variant<std::filesystem::path, std::string> result;
    // A failure's first file made all the same.
    std::optional<std::filesystem::path> made;
    // A success's warnings about the files made.
    std::vector<std::string> notes;
    // A failure's words for the window (a cancel, a damaged input), shown
    // instead of the message.
    std::optional<TextKey> words;
};
using EditorJobMessage = std::variant<Progress, JobFinished>;

// The standard job: one edit on its inputs into the output folder.
class EditJob final : public EditorJob {
public:
    EditJob(ToolInventory tools, std::vector<FaceBytes> fonts, std::vector<std::filesystem::path> inputs,
            std::filesystem::path output_folder, Edit edit);
    EngineResult<std::filesystem::path> run(const CancelFlag& cancel, const ProgressFn& progress) override;

    const Edit& edit() const { return edit_; }
    const std::vector<std::filesystem::path>& inputs() const { return inputs_; }
    const std::filesystem::path& output_folder() const { return output_folder_; }
    std::vector<std::string> notes() const override { return notes_; }
    std::optional<TextKey> failure_words() const override { return failure_words_; }

private:
    ToolInventory tools_;
    std::vector<FaceBytes> fonts_;
    std::vector<std::filesystem::path> inputs_;
    std::filesystem::path output_folder_;
    Edit edit_;
    std::vector<std::string> notes_;
    std::optional<TextKey> failure_words_;
};

// An editor window may open before FFmpeg's capabilities are known: its
// records then hold the programs' paths alone (`located`), and the whole
// inventory comes from a detection that runs once the window is up. Set
// before the records are made; none: every job runs with what it holds.
struct LaterInventory {
    ToolInventory located;
    std::function<std::optional<ToolInventory>()> if_ready;  // never waits
    std::function<ToolInventory()> wait;                     // starts it when needed
};
void inventory_comes_later(std::optional<LaterInventory> later);
// What a job runs with: the detected inventory in place of the located one
// (waiting for it on the job's thread), else `held` itself.
ToolInventory inventory_for_job(const ToolInventory& held);
// For what a frame shows: the detected inventory once it is there, else `held`.
ToolInventory inventory_now(const ToolInventory& held);

// Whether FFmpeg has a capability, as a frame shows it: false while the
// inventory is still being detected, then fixed.
class CapabilityCheck {
public:
    explicit CapabilityCheck(std::string name) : name_(std::move(name)) {}
    bool operator()(const ToolInventory& held) const;

private:
    std::string name_;
    mutable std::optional<bool> known_;
};

// The message an empty input list gets.
inline constexpr std::string_view NO_INPUT_FILE = "no input file";

// The job for the edit on the inputs, written where the settings say for the
// first input; refused with "no input file" when there is none.
BuiltJob submit_job(const EditorContext& context, Edit edit, std::vector<std::filesystem::path> inputs,
                    ToolInventory tools, std::vector<FaceBytes> fonts = {});

// The text the window shows for a job's error: a tool failure by its
// message alone, the rest by their display text.
std::string job_failure_text(const EngineError& error);
// The words of a failed edit on these inputs: what an input's own state
// tells (gone, empty, damaged), else for an outside program's words (`tool`
// set) the general "could not be made"; none for our own messages.
std::optional<TextKey> edit_failure_words(std::span<const std::filesystem::path> inputs, const EditError& error);

// The body of a job's thread: progress as it comes (each followed by
// `repaint`), then one finish (a cancel in the words "Cancelled"); a
// failure other than a cancel is logged as the problem "editor: " and the
// error's display text.
void editor_job_worker(std::unique_ptr<EditorJob> job, Sender<EditorJobMessage> sender,
                       std::shared_ptr<CancelFlag> cancel, const std::function<void()>& repaint);

}  // namespace zk
