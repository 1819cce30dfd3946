#pragma once
// ICU's case mapping and UTF conversions, opened at their first use: only
// text beyond ASCII needs them, and every command would otherwise load and
// relocate the library and its data for nothing. ICU's functions carry its
// version in their names; the table's names are the headers' own.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <string>
#include <string_view>

#include "platform/system_library.hpp"

namespace zk {

#define ZK_UNICODE_FUNCTIONS(X) \
    X(u_foldCase) X(u_strFromUTF8WithSub) X(u_strToLower) X(u_strToUTF8WithSub) X(u_tolower) X(u_toupper)

// The functions the callers use, under their own names.
struct UnicodeLibrary {
    ZK_UNICODE_FUNCTIONS(ZK_LIBRARY_MEMBER)
};

// The table, opened once. The library is part of the program's own
// installation, so a system without it ends the process at the first use.
const UnicodeLibrary& unicode_library();

// UTF-16 as UTF-8, an unpaired surrogate as U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

}  // namespace zk
