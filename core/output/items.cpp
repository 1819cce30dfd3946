/*
 * Copies one file or a whole folder tree into a destination folder under a name based on the
 * source's own. copy_item_into picks the branch; both branches fill a work item inside the
 * destination and publish it under its final name only once the bytes are in place, while
 * TempPaths holds the work path until then. Folder copies recurse through copy_tree, and all file
 * bytes pass through copy_bytes. An optional atomic flag, polled along the way, ends a copy with
 * the error from cancelled_io_error.
 */
#include "core/output/items.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/output/naming.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CHUNK = 1 << 20;

// A null flag means that the copy cannot be cancelled.
bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// The path with every existing leading part resolved.
fs::path resolved(const fs::path& p) {
    // When resolving fails, the fallback only tidies the text of the path, so it may stay relative
    // and keep its links.
    std::error_code ec;
    fs::path out = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? p.lexically_normal() : out;
}

// Copies the bytes of the open regular file into the open file `out`.
IoResult<void> copy_bytes(int in, int out, const std::atomic<bool>* cancel) {
    std::string buffer(CHUNK, '\0');
    for (;;) {
        if (cancelled(cancel)) return std::unexpected(cancelled_io_error());
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        // An interrupted read goes back to the loop's top, so the cancel flag is checked again
        // before the retry.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(IoError::from_errno(errno));
        if (n == 0) break;
        if (auto wrote = write_all(out, std::string_view(buffer.data(), std::size_t(n))); !wrote) return wrote;
    }
    // Flushed here so that a late write error fails the copy before the callers publish it.
    if (::fsync(out) != 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

// The process's umask, read without changing it (umask() would, for every
// thread at once); 022 when the system does not say.
mode_t process_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // For "Umask:\t0022" the offset 6 skips the label, strtoul skips the tab, and base 8 gives
    // 022.
    while (std::getline(status, line))
        if (line.starts_with("Umask:")) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    return 022;
}

// The source opened for reading (links followed), a regular file only.
IoResult<UniqueFd> open_source(const fs::path& source, struct stat& st) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return std::unexpected(IoError::from_errno(errno));
    // Asks the open descriptor, not the path, so the type and mode belong to the very file that is
    // read.
    if (::fstat(in.get(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(IoError::from_errno(EINVAL));
    return in;
}

// Copies the bytes of `source` (links followed) into the new file `target`.
IoResult<void> copy_file_bytes(const fs::path& source, const fs::path& target, const std::atomic<bool>* cancel) {
    struct stat st {};
    UniqueFd in = TRY(open_source(source, st));
    UniqueFd out = TRY(create_new_file(target, st.st_mode & 07777));
    return copy_bytes(in.get(), out.get(), cancel);
}

// Into a hidden work folder first, which then takes the first free name:
// an unfinished copy never stands under the final name.
IoResult<fs::path> copy_folder_into(const fs::path& source, const fs::path& folder, const std::atomic<bool>* cancel) {
    const std::string name = source.filename().string();
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        return std::unexpected(IoError::custom(std::errc::invalid_argument, "path has no name"));
    // Otherwise the work folder would lie within the tree being copied, and the walk could descend
    // into its own output.
    if (same_or_inside(folder, source))
        return std::unexpected(IoError::custom(std::errc::invalid_argument, "cannot copy a folder into itself"));
    // Made as any new folder is: it becomes the copy.
    const fs::path work = TRY(create_work_dir(folder, 0777));
    TempPaths held;
    held.add(work);
    TRY(copy_tree(source, work, cancel));
    const fs::path made = TRY(publish_unique_dir(work, folder, name));
    // Released only after publishing succeeds; every earlier return leaves the work path held.
    held.release(work);
    return made;
}

IoResult<fs::path> copy_file_into(const fs::path& source, const fs::path& folder, const std::atomic<bool>* cancel) {
    const fs::path file = source.filename();
    // "a.tar.gz" splits into "a.tar" and ".gz"; ".profile" is all stem with no extension.
    const std::string stem = file.stem().string(), ext = file.extension().string();
    if (file.empty() || stem.empty() || !is_valid_utf8(stem) || !is_valid_utf8(ext))
        return std::unexpected(IoError::custom(std::errc::invalid_argument, "path has no file name"));
    // The empty case is split off because substr(1) on an empty view throws. The view points into
    // ext, which must outlive it.
    const std::string_view bare_ext = ext.empty() ? std::string_view() : std::string_view(ext).substr(1);
    struct stat st {};
    UniqueFd in = TRY(open_source(source, st));
    const fs::path work = TRY(create_work_file(folder, bare_ext));
    TempPaths held;
    held.add(work);
    UniqueFd out(::open(work.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (out.get() < 0) return std::unexpected(IoError::from_errno(errno));
    TRY(copy_bytes(in.get(), out.get(), cancel));
    // The source's mode through the umask, as a new file of that mode gets
    // it; set last, so that a read-only mode never stops the writing.
    if (::fchmod(out.get(), (st.st_mode & 07777) & ~process_umask()) != 0)
        return std::unexpected(IoError::from_errno(errno));
    out.reset();
    const fs::path made = TRY(publish_unique_file(work, folder, stem, "", bare_ext));
    held.release(work);
    return made;
}

}  // namespace

fs::path without_trailing_separator(fs::path p) {
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

std::optional<fs::path> free_item_name(const fs::path& folder, std::string_view name, unsigned n) {
    fs::path candidate = folder / numbered_name(name, n);
    std::error_code ec;
    // The link itself is examined, so a dangling link counts as a taken name. A failed check also
    // yields nullopt, and a free name is free only at the moment of the check.
    const fs::file_status st = fs::symlink_status(candidate, ec);
    if (st.type() == fs::file_type::not_found) return candidate;
    return std::nullopt;
}

IoError cancelled_io_error() { return IoError::custom(std::errc::operation_canceled, "cancelled"); }

// Compares whole path components, so "/a/bc" is not inside "/a/b", while "/a/b" and "/a/b/c" are.
bool same_or_inside(const fs::path& inner, const fs::path& outer) {
    const fs::path a = resolved(without_trailing_separator(inner)), b = resolved(without_trailing_separator(outer));
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        // The fallback in resolved() can turn "a/." into "a/", whose last component is empty and
        // must not count as a mismatch.
        if (bi->empty() && std::next(bi) == b.end()) break;  // a trailing separator
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

// The target folder must already exist. A failure or cancellation leaves what was copied so far in
// place, for the caller to deal with.
IoResult<void> copy_tree(const fs::path& source, const fs::path& target, const std::atomic<bool>* cancel) {
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        if (cancelled(cancel)) return std::unexpected(cancelled_io_error());
        const fs::path to = target / it->path().filename();
        // The entry's own status, links not followed: a link to a folder is never descended into,
        // so circular links cannot recurse forever.
        const fs::file_status own = it->symlink_status(ec);
        if (ec) return std::unexpected(IoError::from_code(ec));
        if (fs::is_directory(own)) {
            if (::mkdir(to.c_str(), 0777) != 0) return std::unexpected(IoError::from_errno(errno));
            if (auto r = copy_tree(it->path(), to, cancel); !r) return r;
            continue;
        }
        // A link to a regular file is copied as that file's contents. Links to folders, broken
        // links and special files are skipped; an error from status() does not end the walk, since
        // the increment sets ec anew.
        const bool file = fs::is_regular_file(own) || (fs::is_symlink(own) && fs::is_regular_file(it->status(ec)));
        if (file) {
            if (auto r = copy_file_bytes(it->path(), to, cancel); !r) return r;
        }
    }
    // Reports a folder that could not be opened or a listing that broke off, both of which end the
    // loop early.
    if (ec) return std::unexpected(IoError::from_code(ec));
    return {};
}

IoResult<fs::path> copy_item_into(const fs::path& source, const fs::path& folder, const std::atomic<bool>* cancel) {
    // With the separator left on, "docs/" would have an empty filename and be refused as nameless.
    const fs::path item = without_trailing_separator(source);
    std::error_code ec;
    // Follows links, so a link to a folder given as the source is copied as a real folder under
    // the link's name.
    const fs::file_status st = fs::status(item, ec);
    if (ec) return std::unexpected(IoError::from_code(ec));
    if (fs::is_directory(st)) return copy_folder_into(item, folder, cancel);
    return copy_file_into(item, folder, cancel);
}

}  // namespace zk
