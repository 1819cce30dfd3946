#pragma once
// The metadata editor: every file's entries listed, searched, changed and
// removed, "Remove All" and "Remove Camera Data" for every file, and a job
// that saves one copy of each changed file.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/metadata/metadata.hpp"
#include "ops/params/any_file_params.hpp"
#include "ui/editor/compress/compress_editor.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/workers/workers.hpp"

namespace zk {

// A file's entries as read and as the user left them. Each kept entry
// carries the field name it was read under, so that the save matches
// entries by name, not by place.
struct MetadataListing {
    FileMetadata read;                    // as the worker read it
    std::vector<MetadataEntry> entries;   // as edited
    std::vector<std::string> names;       // the read field name of each edited entry
    bool remove_all = false;              // "Remove All" was pressed
    bool remove_camera = false;           // "Remove Camera Data" was pressed
    bool read_only() const { return read.metadata_kind == MetadataKind::OtherPicture; }

    explicit MetadataListing(FileMetadata metadata);
};

struct MetadataFile {
    struct Pending {};
    struct Failed {
        std::string message;
    };
    std::optional<Receiver<MetadataAnswer>> receiver;
    std::variant<Pending, Failed, MetadataListing> listing = Pending{};
    std::filesystem::path path;
    bool changed = false;

    MetadataListing* present() { return std::get_if<MetadataListing>(&listing); }
    const MetadataListing* present() const { return std::get_if<MetadataListing>(&listing); }
};

// Entries equal in every part (key, value, group, source, editable).
bool same_entries(const std::vector<MetadataEntry>& a, const std::vector<MetadataEntry>& b);

// The change that turns `current` (the file as it is now, which must be
// the file as read) into the edited listing: the edit's own flags, and
// `set` and `remove` by the field names the entries have once the flags'
// removals are made.
MetadataChange metadata_change_for(const FileMetadata& current, const MetadataListing& edited);

struct MetadataJobItem {
    std::filesystem::path path;
    std::filesystem::path output_folder;
    MetadataListing listing;
};

// What the job answers for a file that changed after it was read.
std::string changed_since_read_text(const std::filesystem::path& path);

class MetadataJob final : public EditorJob {
public:
    using ReadFn = std::function<EngineResult<FileMetadata>(const ToolInventory&, const std::filesystem::path&,
                                                            const CancelFlag&)>;
    MetadataJob(std::vector<MetadataJobItem> items, ToolInventory tools, RunEditFn run = edit_runner());
    EngineResult<std::filesystem::path> run(const CancelFlag& cancel, const ProgressFn& progress) override;
    std::optional<std::filesystem::path> made_before_failure() const override { return last_made_; }
    const std::vector<MetadataJobItem>& items() const { return items_; }
    // The change each item's run asked for, in order (for the tests).
    const std::vector<MetadataChange>& changes() const { return changes_; }

private:
    std::vector<MetadataJobItem> items_;
    ToolInventory tools_;
    RunEditFn run_;
    std::optional<std::filesystem::path> last_made_;
    std::vector<MetadataChange> changes_;
};

// The heading of a group: "File", "Camera", "Track {n} · Video", ...
std::string metadata_group_heading(const MetadataGroup& group, Language language);
// Whether the entry is shown for the search (trimmed, full lower case).
bool metadata_entry_matches(const MetadataEntry& entry, const std::string& lowered_search);
std::string lowered_search(std::string_view search);

class MetadataEditor : public Editor {
public:
    MetadataEditor(std::vector<std::filesystem::path> paths, ToolInventory tools, bool start_workers = true);
    static std::unique_ptr<Editor> make(const EditorStart& start);

    TextKey title_key() const override { return 266; }
    EditorSize window_size() const override { return {640, 760}; }
    TextKey apply_key() const override { return 336; }
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    void autoapply_prepare() override;
    bool scrolls() const override { return true; }
    void ui(const EditorContext& context) override;

    // Takes the workers' answers without waiting; true while some are awaited.
    bool poll_listings();
    // Gives file i its answer (what a worker sends).
    void receive(std::size_t i, MetadataAnswer answer);
    void remove_entry(std::size_t file, std::size_t entry);
    void set_value(std::size_t file, std::size_t entry, std::string value);
    void remove_all_metadata();
    void remove_camera_data();

    std::vector<MetadataFile> files;
    ToolInventory tools;
    std::string search;
    std::size_t selected = 0;

private:
    bool start_workers_ = true;
};

}  // namespace zk
