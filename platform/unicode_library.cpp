#include "platform/unicode_library.hpp"

namespace zk {

namespace {

ZK_DEFINE_SYSTEM_LIBRARY(UnicodeLibrary, open_unicode, ZK_ICU_UC_SONAME, ZK_UNICODE_FUNCTIONS)

}  // namespace

const UnicodeLibrary& unicode_library() { return required_library(open_unicode(), "the Unicode library"); }

std::string utf16_to_utf8(std::u16string_view units) {
    const UnicodeLibrary& icu = unicode_library();
    const auto* src = reinterpret_cast<const UChar*>(units.data());
    const auto n = static_cast<int32_t>(units.size());
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    icu.u_strToUTF8WithSub(nullptr, 0, &len, src, n, 0xFFFD, nullptr, &err);
    std::string out(static_cast<std::size_t>(len), '\0');
    err = U_ZERO_ERROR;
    icu.u_strToUTF8WithSub(out.data(), len, &len, src, n, 0xFFFD, nullptr, &err);
    return out;
}

}  // namespace zk
