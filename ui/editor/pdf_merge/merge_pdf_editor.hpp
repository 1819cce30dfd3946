#pragma once
// The merge PDF editor: the PDFs in the order chosen with move up and
// down, each with its page count, joined into one with the merge edit.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/canvas/reorder.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/workers/workers.hpp"

namespace zk {

class MergePdfEditor : public Editor {
public:
    MergePdfEditor(std::vector<std::filesystem::path> files, std::optional<Receiver<std::vector<PageCount>>> counts);
    static std::unique_ptr<Editor> make(const EditorStart& start);

    TextKey title_key() const override { return 236; }
    EditorSize window_size() const override { return {560, 480}; }
    TextKey apply_key() const override { return 236; }
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    bool scrolls() const override { return true; }
    void ui(const EditorContext& context) override;

    // The worker's answer without waiting; true while it is awaited.
    bool poll_counts();
    // The detail of the file at place i: nothing, "Pages: {n}" or the message.
    std::string detail_at(std::size_t place, Language language) const;
    // The inputs in the order shown.
    std::vector<std::filesystem::path> ordered_files() const;

    std::optional<Receiver<std::vector<PageCount>>> counts_receiver;
    std::optional<std::vector<PageCount>> page_counts;
    std::vector<std::filesystem::path> files;
    std::vector<std::size_t> order;
};

}  // namespace zk
