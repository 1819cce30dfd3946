#include "ui/editor/metadata/metadata_editor.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/settings/settings.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"
#include "ui/editor/framework/job.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {
bool same_entry(const MetadataEntry& a, const MetadataEntry& b) {
    return a.key == b.key && a.value == b.value && a.group == b.group && a.source == b.source &&
           a.editable == b.editable;
}

// The places of the entries that survive the removal, which looks only at
// where an entry lives, never at its value: the copy's values carry the places.
template <class Removal>
std::vector<std::size_t> survivors(const std::vector<MetadataEntry>& entries, Removal removal) {
    FileMetadata tagged;
    tagged.entries = entries;
    for (std::size_t i = 0; i < tagged.entries.size(); ++i) tagged.entries[i].value = std::to_string(i);
    removal(tagged);
    std::vector<std::size_t> out;
    for (const auto& e : tagged.entries) out.push_back(std::stoul(e.value));
    return out;
}

std::vector<std::size_t> survivors_of_flags(const std::vector<MetadataEntry>& entries, bool all, bool camera) {
    return survivors(entries, [&](FileMetadata& md) {
        if (all) keep_orientation_only(md);
        if (camera) drop_identifying_tags(md);
    });
}

// Keeps the edited entries (and their names) that the removal keeps.
template <class Removal>
void remove_keeping_names(MetadataListing& listing, Removal removal) {
    std::vector<MetadataEntry> entries;
    std::vector<std::string> names;
    for (std::size_t i : survivors(listing.entries, removal)) {
        entries.push_back(std::move(listing.entries[i]));
        names.push_back(std::move(listing.names[i]));
    }
    listing.entries = std::move(entries);
    listing.names = std::move(names);
}
}  // namespace

MetadataListing::MetadataListing(FileMetadata metadata)
    : read(std::move(metadata)), entries(read.entries), names(metadata_field_names(read)) {}

bool same_entries(const std::vector<MetadataEntry>& a, const std::vector<MetadataEntry>& b) {
    return std::ranges::equal(a, b, same_entry);
}

MetadataChange metadata_change_for(const FileMetadata& current, const MetadataListing& edited) {
    MetadataChange change;
    change.remove_all = edited.remove_all;
    change.remove_camera = edited.remove_camera;
    const std::vector<std::string> read_names = metadata_field_names(current);
    // The edit names the fields after its flags' removals.
    const std::vector<std::size_t> kept = survivors_of_flags(current.entries, change.remove_all, change.remove_camera);
    FileMetadata after;
    for (std::size_t i : kept) after.entries.push_back(current.entries[i]);
    const std::vector<std::string> after_names = metadata_field_names(after);
    for (std::size_t j = 0; j < kept.size(); ++j) {
        const std::string& read_name = read_names[kept[j]];
        const auto it = std::ranges::find(edited.names, read_name);
        if (it == edited.names.end()) {
            change.remove.push_back(after_names[j]);
            continue;
        }
        const MetadataEntry& mine = edited.entries[static_cast<std::size_t>(it - edited.names.begin())];
        if (mine.value != current.entries[kept[j]].value) change.set[after_names[j]] = mine.value;
    }
    return change;
}

std::string changed_since_read_text(const fs::path& path) {
    return fmt::format("{}: the file changed after it was opened; open it again", path.string());
}

MetadataJob::MetadataJob(std::vector<MetadataJobItem> items, ToolInventory tools, RunEditFn run)
    : items_(std::move(items)), tools_(std::move(tools)), run_(std::move(run)) {}

EngineResult<fs::path> MetadataJob::run(const CancelFlag& cancel, const ProgressFn& progress) {
    const std::size_t n = items_.size();
    const ToolInventory tools = inventory_for_job(tools_);
    const EditEnv env{tools};
    last_made_.reset();
    changes_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const MetadataJobItem& item = items_[i];
        if (progress) progress(Progress::at(static_cast<float>(i) / static_cast<float>(n)));
        if (cancel.load()) return std::unexpected(EngineError::cancelled());
        auto current = TRY(read_metadata(tools, item.path, cancel));
        // Names and places only fit the entries the user saw: a file that
        // changed since would lose fields the user kept.
        if (!same_entries(current.entries, item.listing.read.entries))
            return std::unexpected(EngineError::tool_failed(BUILTIN_TOOL_NAME, changed_since_read_text(item.path)));
        changes_.push_back(metadata_change_for(current, item.listing));
        auto made = run_(Edit{changes_.back()}, std::span<const fs::path>(&item.path, 1), item.output_folder, env,
                         cancel, ProgressFn());
        if (!made) {
            if (made.error().kind == EditError::Kind::Cancelled) return std::unexpected(EngineError::cancelled());
            return std::unexpected(EngineError::tool_failed(BUILTIN_TOOL_NAME, made.error().display()));
        }
        if (!made->empty()) last_made_ = made->front();
    }
    if (last_made_) return *last_made_;
    return std::unexpected(EngineError::tool_failed(BUILTIN_TOOL_NAME, "nothing changed"));
}

std::string metadata_group_heading(const MetadataGroup& group, Language language) {
    switch (group.kind) {
    case MetadataGroup::Kind::File: return std::string(ui_text(language, 339));
    case MetadataGroup::Kind::Image: return std::string(ui_text(language, 340));
    case MetadataGroup::Kind::Exif: return std::string(ui_text(language, 341));
    case MetadataGroup::Kind::Gps: return std::string(ui_text(language, 342));
    case MetadataGroup::Kind::Interop: return "Interop";
    case MetadataGroup::Kind::Track:
        return fmt::format("{} · {}", ui_text_n(language, 343, group.number), group.track_kind);
    case MetadataGroup::Kind::Chapter: return ui_text_n(language, 344, group.number);
    }
    return {};
}

std::string lowered_search(std::string_view search) { return unicode_lower(trim_unicode_space(search)); }

bool metadata_entry_matches(const MetadataEntry& entry, const std::string& lowered) {
    if (lowered.empty()) return true;
    return unicode_lower(entry.key).find(lowered) != std::string::npos ||
           unicode_lower(entry.value).find(lowered) != std::string::npos;
}

MetadataEditor::MetadataEditor(std::vector<fs::path> paths, ToolInventory tools_, bool start_workers)
    : tools(std::move(tools_)), start_workers_(start_workers) {
    for (auto& path : paths) {
        MetadataFile file;
        if (start_workers_) file.receiver = metadata_worker(path, tools);
        file.path = std::move(path);
        files.push_back(std::move(file));
    }
}

std::unique_ptr<Editor> MetadataEditor::make(const EditorStart& start) {
    return std::make_unique<MetadataEditor>(start.files, start.tools);
}

bool MetadataEditor::ready() const {
    return std::ranges::any_of(files, [](const MetadataFile& f) { return f.changed; });
}

void MetadataEditor::reset() {
    std::vector<fs::path> paths;
    for (const auto& f : files) paths.push_back(f.path);
    MetadataEditor fresh(std::move(paths), tools, start_workers_);
    files = std::move(fresh.files);
    search.clear();
    selected = 0;
}

void MetadataEditor::receive(std::size_t i, MetadataAnswer answer) {
    if (i >= files.size()) return;
    if (answer) files[i].listing.emplace<MetadataListing>(std::move(*answer));
    else files[i].listing = MetadataFile::Failed{std::move(answer.error())};
    files[i].receiver.reset();
}

bool MetadataEditor::poll_listings() {
    bool waiting = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::optional<MetadataAnswer> answer;
        if (take_answer(files[i].receiver, answer) == Receive::Empty) waiting = true;
        if (answer) receive(i, std::move(*answer));
    }
    return waiting;
}

void MetadataEditor::remove_entry(std::size_t file, std::size_t entry) {
    if (file >= files.size()) return;
    MetadataListing* listing = files[file].present();
    if (!listing || listing->read_only() || entry >= listing->entries.size()) return;
    listing->entries.erase(listing->entries.begin() + static_cast<std::ptrdiff_t>(entry));
    listing->names.erase(listing->names.begin() + static_cast<std::ptrdiff_t>(entry));
    files[file].changed = true;
}

void MetadataEditor::set_value(std::size_t file, std::size_t entry, std::string value) {
    if (file >= files.size()) return;
    MetadataListing* listing = files[file].present();
    if (!listing || listing->read_only() || entry >= listing->entries.size()) return;
    if (!listing->entries[entry].editable) return;
    listing->entries[entry].value = std::move(value);
    files[file].changed = true;
}

namespace {
// The removal on every file it can reach; the listing then carries the
// edit's own flag, so that what the list does not show goes as well.
template <class Removal>
void remove_from_every_file(std::vector<MetadataFile>& files, Removal removal, bool MetadataListing::*flag) {
    for (auto& file : files) {
        MetadataListing* listing = file.present();
        if (!listing || listing->read_only()) continue;
        remove_keeping_names(*listing, removal);
        listing->*flag = true;
        file.changed = true;
    }
}
}  // namespace

void MetadataEditor::remove_all_metadata() {
    remove_from_every_file(files, keep_orientation_only, &MetadataListing::remove_all);
}

void MetadataEditor::remove_camera_data() {
    remove_from_every_file(files, drop_identifying_tags, &MetadataListing::remove_camera);
}

void MetadataEditor::autoapply_prepare() {
    if (!ready()) remove_all_metadata();
}

BuiltJob MetadataEditor::build_job(const EditorContext& context) const {
    std::vector<MetadataJobItem> items;
    for (const auto& file : files) {
        const MetadataListing* listing = file.present();
        if (!file.changed || !listing) continue;
        items.push_back({file.path, output_dir_for(context.settings.output, file.path), *listing});
    }
    return std::make_unique<MetadataJob>(std::move(items), tools);
}

}  // namespace zk
