/*
 * Gives the office worker its built-in fonts as a table of names and byte views. Each numbered
 * pair of linked symbols marks the start and end of one font, and the table ties that number to a
 * family, style and file name.
 */
#include "cli/office/worker_fonts.hpp"

// C linkage keeps these names unmangled, so they match the symbols as linked.
#define ZK_FONT_SYMBOLS(n) extern const char zk_worker_font_##n[], zk_worker_font_##n##_end[];
extern "C" {
ZK_FONT_SYMBOLS(0)
ZK_FONT_SYMBOLS(1)
ZK_FONT_SYMBOLS(2)
ZK_FONT_SYMBOLS(3)
ZK_FONT_SYMBOLS(4)
ZK_FONT_SYMBOLS(5)
ZK_FONT_SYMBOLS(6)
ZK_FONT_SYMBOLS(7)
ZK_FONT_SYMBOLS(8)
ZK_FONT_SYMBOLS(9)
}
#undef ZK_FONT_SYMBOLS

namespace zk::office {

namespace {
// The number passed here alone decides which bytes go with a name, so the table's rows and the
// linked fonts must keep the same numbering. The views point into the program's own data and stay
// valid until it ends.
#define ZK_FONT_BYTES(n) std::string_view(zk_worker_font_##n, static_cast<std::size_t>(zk_worker_font_##n##_end - zk_worker_font_##n))
}

const std::array<WorkerFont, WORKER_FONT_COUNT>& WORKER_FONTS() {
    static const std::array<WorkerFont, WORKER_FONT_COUNT> fonts{{
        {"Noto Sans", "Regular", "NotoSans-Regular.ttf", ZK_FONT_BYTES(0)},
        {"Noto Sans", "Bold", "NotoSans-Bold.ttf", ZK_FONT_BYTES(1)},
        {"Noto Sans", "Italic", "NotoSans-Italic.ttf", ZK_FONT_BYTES(2)},
        {"Noto Sans", "Bold Italic", "NotoSans-BoldItalic.ttf", ZK_FONT_BYTES(3)},
        {"Noto Sans Arabic", "Regular", "NotoSansArabic-Regular.ttf", ZK_FONT_BYTES(4)},
        {"Noto Sans Hebrew", "Regular", "NotoSansHebrew-Regular.ttf", ZK_FONT_BYTES(5)},
        {"Noto Sans Devanagari", "Regular", "NotoSansDevanagari-Regular.ttf", ZK_FONT_BYTES(6)},
        {"Noto Sans Thai", "Regular", "NotoSansThai-Regular.ttf", ZK_FONT_BYTES(7)},
        {"Noto Sans Georgian", "Regular", "NotoSansGeorgian-Regular.ttf", ZK_FONT_BYTES(8)},
        {"Noto Sans Armenian", "Regular", "NotoSansArmenian-Regular.ttf", ZK_FONT_BYTES(9)},
    }};
    return fonts;
}

#undef ZK_FONT_BYTES

}  // namespace zk::office
