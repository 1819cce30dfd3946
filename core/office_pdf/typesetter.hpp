#pragma once
// Lays the office markup out on pages and writes a PDF: Pango for line
// breaking, bidirectional text, shaping and font fallback; cairo for the PDF.
#include <expected>
#include <string>

#include "core/office_pdf/office_model.hpp"

namespace zk::office {

struct TypesetOptions {
    std::string default_family = "Noto Sans";
    // Right-to-left text whose document names no font for it, as the office
    // suites set it.
    std::string complex_family = "DejaVu Sans";
    // Chinese, Japanese and Korean text whose document names no font for it.
    std::string east_asian_family = "Noto Sans CJK SC";
    // Threads that draw parts of a long document at once; 0: one for each
    // of the machine's processors, up to a few.
    unsigned threads = 0;
};

// The threads that work at once when `asked` are asked for, 0 meaning one
// for each of the machine's processors, up to a few.
unsigned thread_count(unsigned asked);

// The PDF's bytes, or the reason it could not be made.
std::expected<std::string, std::string> typeset_pdf(const Document& doc, const TypesetOptions& options);

}  // namespace zk::office
