#pragma once
// The compress editor: a preset, optional picture and video sizes and an
// optional target size, then one smaller copy per file, each placed where
// that file's own result would go.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "core/media/media_facts.hpp"
#include "ops/edit/edit.hpp"
#include "ops/edit/edit_env.hpp"
#include "ops/edit/edit_error.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/workers/workers.hpp"

namespace zk {

// How one edit runs on its inputs: the edit runner, or a stand-in in tests.
using RunEditFn = std::function<EditResult<std::vector<std::filesystem::path>>(
    const Edit&, std::span<const std::filesystem::path>, const std::filesystem::path&, const EditEnv&,
    const CancelFlag&, const ProgressFn&)>;
RunEditFn edit_runner();

// One edit per file, each into its own folder; a failure of one file of
// several is collected and the rest go on.
class CompressBatchJob final : public EditorJob {
public:
    CompressBatchJob(std::vector<std::pair<std::filesystem::path, std::filesystem::path>> items, ToolInventory tools,
                     Edit edit, RunEditFn run = edit_runner());
    EngineResult<std::filesystem::path> run(const CancelFlag& cancel, const ProgressFn& progress) override;
    std::optional<std::filesystem::path> made_before_failure() const override { return first_made_; }
    std::vector<std::string> notes() const override { return notes_; }

    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& items() const { return items_; }
    const Edit& edit() const { return edit_; }

private:
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> items_;
    ToolInventory tools_;
    Edit edit_;
    RunEditFn run_;
    std::optional<std::filesystem::path> first_made_;
    std::vector<std::string> notes_;
};

class CompressEditor : public Editor {
public:
    CompressEditor(std::vector<std::filesystem::path> files, ToolInventory tools,
                   std::optional<Receiver<std::vector<std::optional<MediaFacts>>>> probe_receiver);
    static std::unique_ptr<Editor> make(const EditorStart& start);

    TextKey title_key() const override { return 249; }
    EditorSize window_size() const override { return {560, 560}; }
    TextKey apply_key() const override { return 249; }
    bool ready() const override { return probes.has_value() && !files.empty(); }
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    bool scrolls() const override { return false; }
    void ui(const EditorContext& context) override;

    // The probe's answer without waiting; true while it is still awaited.
    bool poll_probe();
    // The unit of the target, with the value it starts from anew.
    void set_target_unit(bool percent);
    // The edit the values ask for.
    Compress compress_params() const;

    bool has_kind(InputKind kind) const;
    // "Some files need FFmpeg or Ghostscript…" is due.
    bool tools_missing() const;
    // The header: the one file's name or "{n} files".
    std::string header_text(Language language) const;
    // The hint under the target row.
    TextKey target_hint_key() const { return files.size() == 1 ? 263 : 264; }

    std::optional<Receiver<std::vector<std::optional<MediaFacts>>>> probe_receiver;
    std::optional<std::vector<std::optional<MediaFacts>>> probes;
    std::vector<std::filesystem::path> files;
    ToolInventory tools;
    std::vector<std::uint64_t> file_sizes;
    double target_value = 50;
    std::uint32_t image_size = 0;
    std::uint32_t video_height = 0;
    bool strong = false;
    bool target_on = false;
    bool target_in_percent = true;
};

// Half the largest size in megabytes, rounded, at least 1.
double megabyte_target_default(std::span<const std::uint64_t> sizes);

}  // namespace zk
