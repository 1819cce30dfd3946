/*
 * Defines the opener for libarchive from the header's function list, plus a by-reference accessor.
 */
#include "core/archive/archive_library.hpp"

namespace zk::archive_detail {

ZK_DEFINE_SYSTEM_LIBRARY(ArchiveLibrary, archive_library, ZK_ARCHIVE_SONAME, ZK_ARCHIVE_FUNCTIONS)

const ArchiveLibrary& libarchive() { return opened_library(archive_library()); }

}  // namespace zk::archive_detail
