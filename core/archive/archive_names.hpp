#pragma once
// Small helpers shared by extraction and ZIP writing.
#include <string>
#include <string_view>

#include "platform/io.hpp"

namespace zk::archive_detail {

// An error reported by libarchive or libzip, with the system error when it has one.
IoError library_error(int sys_errno, const char* text, std::string_view fallback);

}  // namespace zk::archive_detail
