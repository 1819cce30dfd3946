/*
 * Defines xlsx_library(), the loader behind the functions in the list.
 */
#include "core/sheet/xlsx_library.hpp"

namespace zk::sheet_detail {

ZK_DEFINE_SYSTEM_LIBRARY(XlsxLibrary, xlsx_library, ZK_XLSXWRITER_SONAME, ZK_XLSX_FUNCTIONS)

}  // namespace zk::sheet_detail
