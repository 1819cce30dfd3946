#pragma once
// Lays the office markup out on pages and writes a PDF: Pango for line
// breaking, bidirectional text, shaping and font fallback; cairo for the PDF.
#include <expected>
#include <string>

#include "core/office_pdf/office_model.hpp"

namespace zk::office {

struct TypesetOptions {
    std::string default_family = "Noto Sans";
};

// The PDF's bytes, or the reason it could not be made.
std::expected<std::string, std::string> typeset_pdf(const Document& doc, const TypesetOptions& options);

}  // namespace zk::office
