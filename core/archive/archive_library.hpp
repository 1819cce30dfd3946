#pragma once
// libarchive, opened at its first use: it brings an XML library and more
// with it, which only an extraction needs.
#include <archive.h>
#include <archive_entry.h>

#include <expected>
#include <string>

#include "platform/system_library.hpp"

namespace zk::archive_detail {

#define ZK_ARCHIVE_FUNCTIONS(X) \
    X(archive_entry_acl_clear) X(archive_entry_filetype) X(archive_entry_hardlink) \
    X(archive_entry_pathname) X(archive_entry_pathname_utf8) X(archive_entry_perm) X(archive_entry_set_fflags) \
    X(archive_entry_set_pathname) X(archive_entry_set_perm) X(archive_entry_size) \
    X(archive_entry_size_is_set) X(archive_entry_xattr_clear) X(archive_errno) X(archive_error_string) \
    X(archive_filter_bytes) X(archive_filter_code) X(archive_filter_count) X(archive_read_data) \
    X(archive_read_data_block) X(archive_read_free) X(archive_read_new) X(archive_read_next_header) \
    X(archive_read_open_fd) X(archive_read_support_filter_gzip) X(archive_read_support_format_raw) \
    X(archive_read_support_format_tar) X(archive_read_support_format_zip) X(archive_write_close) \
    X(archive_write_data_block) X(archive_write_disk_new) X(archive_write_disk_set_options) \
    X(archive_write_finish_entry) X(archive_write_free) X(archive_write_header)

struct ArchiveLibrary {
    ZK_ARCHIVE_FUNCTIONS(ZK_LIBRARY_MEMBER)
};

// The library, opened once; or why it does not open.
std::expected<const ArchiveLibrary*, std::string> archive_library();

// For code that works on an archive the library opened.
const ArchiveLibrary& libarchive();

}  // namespace zk::archive_detail
