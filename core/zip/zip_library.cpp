/*
 * Defines the shared libzip function table and the accessor that unwraps it.
 */
#include "core/zip/zip_library.hpp"

namespace zk {

ZK_DEFINE_SYSTEM_LIBRARY(ZipLibrary, zip_library, ZK_ZIP_SONAME, ZK_ZIP_FUNCTIONS)

const ZipLibrary& libzip() { return opened_library(zip_library()); }

}  // namespace zk
