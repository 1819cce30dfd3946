/*
 * Builds errors for the archive code and tidies extracted trees: one walk deletes symbolic links,
 * another function moves a folder's top entries by rename. extract_archive deletes links first,
 * then may move what is left. Both stop at the first failure and return it as an IoError.
 */
#include "core/archive/archive.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <system_error>

#include "core/archive/archive_names.hpp"

namespace zk {

namespace archive_detail {

IoError library_error(int sys_errno, const char* text, std::string_view fallback) {
    std::string msg = text && *text ? text : std::string(fallback);
    // Zero or a negative number is no system error: 0 becomes io_error, so the result never holds
    // a success code.
    std::error_code code = sys_errno > 0 ? std::error_code(sys_errno, std::generic_category())
                                         : std::make_error_code(std::errc::io_error);
    return IoError{code, std::move(msg)};
}

}  // namespace archive_detail

IoError invalid_input_error(std::string message) {
    return IoError::custom(std::errc::invalid_argument, std::move(message));
}

IoResult<void> remove_links_in_tree(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected(IoError::from_code(ec));
    for (const auto& entry : it) {
        // Looks at the link itself, so a link to a folder is deleted, not descended into.
        auto st = entry.symlink_status(ec);
        if (ec) return std::unexpected(IoError::from_code(ec));
        if (fs::is_symlink(st)) {
            if (!fs::remove(entry.path(), ec) && ec) return std::unexpected(IoError::from_code(ec));
        } else if (fs::is_directory(st)) {
            if (auto r = remove_links_in_tree(entry.path()); !r) return r;
        }
    }
    return {};
}

IoResult<fs::path> move_dir_entries(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    // Listed in full first, since renaming during the walk could change what the iterator sees.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) return std::unexpected(IoError::from_code(ec));
    for (const auto& from : entries) {
        // The destination is new, so any name already there is someone else's.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, (destination / from.filename()).c_str(),
                        RENAME_NOREPLACE) != 0) {
            // Taken before remove_all, which can change errno; entries already moved are deleted
            // with the destination.
            IoError err = IoError::from_errno(errno);
            fs::remove_all(destination, ec);
            return std::unexpected(std::move(err));
        }
    }
    return destination;
}

}  // namespace zk
