/*
 * Carries out copy, move, zip and extract as job bodies that report through a JobSender, and
 * prepares the entries and texts such jobs need. A move first tries a rename under successive
 * numbered names; when the target is on another file system it copies the item and then deletes
 * the source. The copy, move and extract jobs work through their items in order and stop at the
 * first failure, leaving the results of earlier items in place. The path helpers at the end also
 * supply the names used in failure messages.
 */
#include "ui/overlay/file_jobs.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "core/archive/archive.hpp"
#include "core/engine/run_one.hpp"
#include "core/output/items.hpp"
#include "core/output/naming.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

// The highest number tried for a free name, which ends the search in a folder where all of them
// are taken.
constexpr unsigned MAX_NUMBER = 9999;

IoError plain(std::string text) { return IoError::custom(std::errc::invalid_argument, std::move(text)); }

bool cross_device(const IoError& e) { return e.code == std::errc::cross_device_link; }

// canonical() resolves symbolic links, so two spellings of one folder match, but it fails on a
// path that does not exist. The comparison then falls back to the text alone, where "a/./b" equals
// "a/b".
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    const fs::path ca = fs::canonical(a, ea), cb = fs::canonical(b, eb);
    if (!ea && !eb) return ca == cb;
    return a.lexically_normal() == b.lexically_normal();
}

// remove_all deletes a folder with its contents, but a symbolic link only as a link. An item that
// is already gone is no error.
IoResult<void> remove_source(const fs::path& item) {
    std::error_code ec;
    fs::remove_all(item, ec);
    if (ec) return std::unexpected(IoError::from_code(ec));
    return {};
}

// Renames onto the first free name that `name` gives; a move across file
// systems copies and then removes the source.
IoResult<void> move_under_free_name(const fs::path& item, const fs::path& destination, const CancelFlag& cancel,
                                    const RenameFn& rename, const std::function<std::string(unsigned)>& name) {
    // A taken name leads to the next number, and an error other than a cross-device one ends the
    // move. The rename must refuse to replace, since this loop learns from file_exists alone that
    // a name is in use.
    for (unsigned n = 1; n <= MAX_NUMBER; ++n) {
        auto renamed = rename(item, destination / name(n));
        if (renamed) return {};
        if (renamed.error().code == std::errc::file_exists) continue;
        if (!cross_device(renamed.error())) return renamed;
        // TRY leaves on a failed or cancelled copy, so the source is deleted only once the copy
        // has succeeded. The copy is given the folder, not the name tried above.
        TRY(copy_item_into(item, destination, &cancel));
        return remove_source(item);
    }
    return std::unexpected(plain("too many items with that name"));
}

IoResult<void> move_folder(const fs::path& item, const fs::path& destination, const CancelFlag& cancel,
                           const RenameFn& rename) {
    // Must come before any rename or copy: across file systems, deleting the source would take a
    // copy placed inside it along.
    if (same_or_inside(destination, item)) return std::unexpected(plain("cannot move a folder into itself"));
    const std::string name = item.filename().string();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        return std::unexpected(plain("path has no name"));
    // A folder's number follows the whole name, because a dot in it starts no extension. move_file
    // puts it before the extension instead: "a.tar.gz" splits into "a.tar" and ".gz".
    return move_under_free_name(item, destination, cancel, rename, [&](unsigned n) { return numbered_name(name, n); });
}

IoResult<void> move_file(const fs::path& item, const fs::path& destination, const CancelFlag& cancel,
                         const RenameFn& rename) {
    const fs::path file = item.filename();
    const std::string stem = file.stem().string(), ext = file.extension().string();
    if (file.empty() || stem.empty() || !is_valid_utf8(stem) || !is_valid_utf8(ext))
        return std::unexpected(plain("path has no file name"));
    return move_under_free_name(item, destination, cancel, rename,
                                [&](unsigned n) { return numbered_name(stem, n) + ext; });
}

}  // namespace

IoResult<void> rename_item(const fs::path& from, const fs::path& to) { return rename_no_replace(from, to); }

IoResult<void> move_item_into(const fs::path& path, const fs::path& destination, const CancelFlag& cancel,
                              const RenameFn& rename) {
    // With a trailing separator, "/a/b/" would have an empty filename and "/a/b" as its parent,
    // which would spoil both the check below and the new name.
    const fs::path item = without_trailing_separator(path);
    // Without this check the item would meet its own name as taken and be renamed to a numbered
    // one in the same folder.
    if (item.has_parent_path() && same_folder(item.parent_path(), destination)) return {};
    std::error_code ec;
    // Does not follow links: a link to a folder is no directory here, so it goes through move_file
    // and is moved as a link.
    const fs::file_status st = fs::symlink_status(item, ec);
    if (ec) return std::unexpected(IoError::from_code(ec));
    if (fs::is_directory(st)) return move_folder(item, destination, cancel, rename);
    return move_file(item, destination, cancel, rename);
}

void file_action_job(const FileActionJob& job, JobSender& sender, const CancelFlag& cancel, const RenameFn& rename) {
    for (const fs::path& path : job.paths) {
        // Checked before each item, so items already done stay where they went; the flag is also
        // passed down for use within an item.
        if (cancel.load()) return sender.failure("cancelled");
        IoResult<void> done;
        if (job.move) done = move_item_into(path, job.destination, cancel, rename);
        else if (auto copied = copy_item_into(path, job.destination, &cancel); !copied)
            done = std::unexpected(copied.error());
        if (!done) return sender.failure(done.error().message());
    }
    sender.success();
}

void zip_job(const ZipJob& job, JobSender& sender, const CancelFlag& cancel) {
    auto made = compress_to_zip(job.paths, job.out_folder, &cancel);
    if (made) return sender.success();
    // The message names the first path only, even when a later one caused the error; an empty list
    // gives an empty name.
    const std::string first = job.paths.empty() ? std::string() : item_display_name(job.paths.front());
    sender.failure(fmt::format("{}: {}", first, made.error().message()));
}

void extract_job(const ExtractJob& job, JobSender& sender, const CancelFlag& cancel) {
    std::vector<std::string> notes;
    for (const ConvertEntry& entry : job.entries) {
        if (cancel.load()) return sender.failure("cancelled");
        auto made = extract_archive_noted(entry.file, entry.out_folder);
        if (!made) return sender.failure(fmt::format("{}: {}", item_display_name(entry.file), made.error().message()));
        // Notes gather over all archives in order, but the success message shows just the first.
        for (std::string& note : take_job_notes(*made)) notes.push_back(std::move(note));
    }
    if (notes.empty()) return sender.success();
    sender.success(fmt::format("{}{}", MADE_BUT, notes.front()));
}

std::vector<ConvertEntry> make_convert_entries(const std::vector<fs::path>& selection, const Settings& settings) {
    std::vector<ConvertEntry> entries;
    for (const fs::path& file : selection)
        entries.push_back({file, input_kind_of(file), output_dir_for(settings.output, file)});
    return entries;
}

// A path such as "/" has no last component and is shown whole. Native names may hold any bytes, so
// they are made valid UTF-8 for display.
std::string item_display_name(const fs::path& path) {
    const fs::path name = without_trailing_separator(path).filename();
    return to_valid_utf8(name.empty() ? path.native() : name.native());
}

std::vector<std::string> selection_display_texts(const std::vector<fs::path>& selection) {
    std::vector<std::string> out;
    for (const fs::path& p : selection) out.push_back(to_valid_utf8(p.native()));
    return out;
}

}  // namespace zk
