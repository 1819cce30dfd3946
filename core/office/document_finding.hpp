#pragma once
// What an office-to-PDF conversion found worth telling about its output:
// scripts without a font, parts it left out.
#include <cstdint>

namespace zk {

struct DocumentFinding {
    enum class Kind : std::uint8_t { MissingFonts, PartsLeftOut };
    Kind kind = Kind::MissingFonts;
    bool han = false;
    bool kana = false;
    bool hangul = false;
    std::uint64_t count = 0;  // PartsLeftOut

    static DocumentFinding missing_fonts(bool han, bool kana, bool hangul) {
        return {Kind::MissingFonts, han, kana, hangul, 0};
    }
    static DocumentFinding parts_left_out(std::uint64_t n) { return {Kind::PartsLeftOut, false, false, false, n}; }
    bool operator==(const DocumentFinding&) const = default;
};

}  // namespace zk
