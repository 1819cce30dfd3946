#pragma once
// libexif, opened at its first use: only pictures that carry EXIF need it,
// and every other command would load and relocate it for nothing.
#include <libexif/exif-data.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-log.h>
#include <libexif/exif-mem.h>
#include <libexif/exif-tag.h>
#include <libexif/exif-utils.h>

#include "platform/system_library.hpp"

namespace zk {

#define ZK_EXIF_FUNCTIONS(X)                                                                                  \
    X(exif_array_set_byte_order) X(exif_content_add_entry) X(exif_content_get_entry)                          \
    X(exif_data_get_byte_order) X(exif_data_load_data) X(exif_data_log) X(exif_data_new) X(exif_data_save_data) \
    X(exif_data_set_byte_order) X(exif_data_set_option) X(exif_data_unref) X(exif_data_unset_option)          \
    X(exif_entry_get_value) X(exif_entry_new_mem) X(exif_entry_unref) X(exif_format_get_size) X(exif_get_long) \
    X(exif_get_short) X(exif_log_new) X(exif_log_set_func) X(exif_log_unref) X(exif_mem_alloc)                \
    X(exif_mem_new_default) X(exif_mem_unref) X(exif_tag_get_name_in_ifd)

// The functions the EXIF readers and writer call, under their own names.
struct ExifLibrary {
    ZK_EXIF_FUNCTIONS(ZK_LIBRARY_MEMBER)
};

// The table, opened once. The library is part of the program's own
// installation, so a system without it ends the process here with the
// loader's words.
const ExifLibrary& exif_library();

}  // namespace zk
