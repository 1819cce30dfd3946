#pragma once
// Replacing a file that is ours to change once it exists: settings.toml, an
// AI app's configuration file, a desktop entry, the installation record.
// (A new result never comes here: results never replace anything.) Every
// such write follows this one rule:
//
// 1. A link is followed to the file it names (a relative link from its own
//    folder, at most MAX_LINK_HOPS links: a cycle fails). That file is
//    replaced, in its own folder; the link stays a link.
// 2. A file its owner made read-only (no owner write bit) is refused as
//    "read-only", and so is a file this process may not write; a folder, a
//    pipe or a device is refused too.
// 3. The new file keeps the old one's mode, owner and group (run as root on
//    another user's file, the owner is handed back); an owner or group that
//    cannot be kept refuses the write. A missing file is made with the
//    caller's mode.
// 4. What the caller read (read_for_replace) is read again just before the
//    rename; a file that another program changed, created or deleted since
//    is left as it is ("changed meanwhile"; a deleted file is never made
//    again). A program rewriting its file in place truncates before it
//    writes, so an empty read of a file changed in the last moments is read
//    again before it counts as empty.
// 5. The bytes go to a temporary file beside the target, created
//    exclusively and never through a link (O_CREAT|O_EXCL|O_NOFOLLOW), are
//    flushed to the disk, and the temporary file is renamed over the target;
//    the folder is flushed after. Any failure removes the temporary file and
//    leaves the target as it was.
//
// Errors name the path the caller gave in the "{}: {}" form.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/io.hpp"

namespace zk {

inline constexpr int MAX_LINK_HOPS = 40;
// The temporary file: a dot, the target's name and this suffix.
inline constexpr std::string_view REPLACE_TEMP_SUFFIX = ".zentaruko-new";

// What a file held when it was read for a replace.
struct FileSnapshot {
    bool existed = false;
    std::string text;  // its bytes, as they are
    std::int64_t modified_ns = 0;  // its last-change time then
};

struct ReplaceError {
    enum Kind { Failed, ReadOnly, ChangedMeanwhile, DeletedMeanwhile };
    Kind kind = Failed;
    std::filesystem::path path;  // as the caller named it
    IoError error;               // the system's text, or "read-only", "changed meanwhile ..."
    // "{path}: {reason}"
    std::string message() const;
    // Changed, created or deleted by another program since it was read.
    bool meanwhile() const { return kind == ChangedMeanwhile || kind == DeletedMeanwhile; }
};

template <class T>
using ReplaceResult = std::expected<T, ReplaceError>;

// The file that a path's links lead to (the path itself when it is no
// link); ELOOP after MAX_LINK_HOPS links.
IoResult<std::filesystem::path> link_target_of(const std::filesystem::path& path);

// Reads a file through its links for a later replace_file. A missing file
// reads as not existing; a file of more than `limit` bytes fails with EFBIG.
ReplaceResult<FileSnapshot> read_for_replace(const std::filesystem::path& path,
                                             std::uint64_t limit = UINT64_MAX);

// The link's target when replace_file would take the file (rules 1 and 2:
// a regular file that may be written, or none yet), for a caller that must
// know before it does more (a backup, say).
ReplaceResult<std::filesystem::path> check_replaceable(const std::filesystem::path& path);

struct ReplaceFileOptions {
    // What the caller read and built the bytes from; checked just before the
    // rename. Without it the file is replaced whatever it holds.
    const FileSnapshot* before = nullptr;
    unsigned new_file_mode = 0600;  // for a file that does not exist yet
};

// Replaces the file at `path` (or makes it) by the rule above.
ReplaceResult<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                 const ReplaceFileOptions& options = {});

// Tests only: runs with the link's target once the temporary file is
// written, before the check and the rename.
void set_replace_file_hook(std::function<void(const std::filesystem::path&)> hook);

}  // namespace zk
