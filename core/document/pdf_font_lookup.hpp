#pragma once
// Where the PDF layout's font family comes from: the system's font list.
// Kept apart so the platform's font functions can take it over.
#include <expected>
#include <optional>
#include <string>

namespace zk {

struct FontFileRef {
    std::string path;
    int index = 0;  // face index inside a collection
};

// The four faces of one family; a missing bold, italic or bold-italic face
// is the regular one.
struct PdfFontPaths {
    FontFileRef regular, bold, italic, bold_italic;
};

// First family of the fixed order whose regular face exists
// (Segoe UI or its stand-ins, then Arial or Liberation Sans);
// "no system font found to lay out the PDF" when none does.
std::expected<PdfFontPaths, std::string> pdf_font_paths();

}  // namespace zk
