#pragma once
// libzip, opened at its first use: it brings the system's whole crypto
// library with it, which commands that meet no ZIP file never need.
#include <zip.h>

#include <expected>
#include <string>

#include "platform/system_library.hpp"

namespace zk {

#define ZK_ZIP_FUNCTIONS(X) \
    X(zip_close) X(zip_dir_add) X(zip_discard) X(zip_error_code_system) X(zip_error_fini) \
    X(zip_error_init) X(zip_error_init_with_code) X(zip_error_strerror) X(zip_error_system_type) \
    X(zip_fclose) X(zip_file_add) X(zip_file_extra_field_set) X(zip_file_get_error) \
    X(zip_file_set_dostime) X(zip_file_set_external_attributes) X(zip_fopen_index) X(zip_fread) \
    X(zip_get_error) X(zip_get_name) X(zip_get_num_entries) X(zip_name_locate) X(zip_open) \
    X(zip_open_from_source) X(zip_register_cancel_callback_with_state) X(zip_set_file_compression) \
    X(zip_source_buffer) X(zip_source_buffer_create) X(zip_source_close) X(zip_source_error) \
    X(zip_source_file) X(zip_source_free) X(zip_source_keep) X(zip_source_open) X(zip_source_read) \
    X(zip_source_seek) X(zip_source_stat) X(zip_source_tell) X(zip_stat_index) X(zip_stat_init) \
    X(zip_strerror)

// The functions the ZIP readers and writers call, under their own names.
struct ZipLibrary {
    ZK_ZIP_FUNCTIONS(ZK_LIBRARY_MEMBER)
};

// The library, opened once; or why it does not open.
std::expected<const ZipLibrary*, std::string> zip_library();

// For code that runs only on an archive already opened through
// zip_library(), so that the library is there.
const ZipLibrary& libzip();

}  // namespace zk
