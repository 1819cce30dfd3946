#pragma once
// The XLSX writing library, opened at its first use: with its ZIP writer
// it brings the system's crypto library, which no other command needs.
#include <xlsxwriter.h>

#include <expected>
#include <string>

#include "platform/system_library.hpp"

namespace zk::sheet_detail {

#define ZK_XLSX_FUNCTIONS(X)                                                                                   \
    X(workbook_new) X(workbook_add_format) X(workbook_add_worksheet) X(workbook_validate_sheet_name)           \
    X(workbook_close) X(format_set_num_format) X(worksheet_write_number) X(worksheet_write_string)             \
    X(worksheet_write_boolean) X(lxw_strerror) X(lxw_workbook_free)

struct XlsxLibrary {
    ZK_XLSX_FUNCTIONS(ZK_LIBRARY_MEMBER)
};

// The library, opened once; or why it does not open.
std::expected<const XlsxLibrary*, std::string> xlsx_library();

}  // namespace zk::sheet_detail
