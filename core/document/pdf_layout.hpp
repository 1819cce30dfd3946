#pragma once
// Documents laid out on A4 pages and drawn to PDF with shaped text in
// embedded fonts. Sizes are PDF points; y grows downwards from the top edge.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.hpp"
#include "core/document/pdf_font_lookup.hpp"

namespace zk {

class PdfFont;
class TextFallback;

struct PdfFonts {
    std::shared_ptr<PdfFont> regular, bold, italic, bold_italic;
    // Other system fonts for the characters the family lacks; without it
    // such characters are the family's missing glyph, half the size wide.
    std::shared_ptr<TextFallback> fallback;

    const PdfFont& pick(bool bold, bool italic) const;
    // Whether the family itself has a glyph for the character.
    bool covers(char32_t c, bool bold, bool italic) const;
    // Advance in points: the family's glyph, else the fallback's.
    double advance(char32_t c, double size, bool bold, bool italic) const;
};

std::expected<std::shared_ptr<PdfFont>, std::string> load_pdf_font(const std::string& path, int index = 0);
std::expected<PdfFonts, std::string> load_pdf_fonts(const PdfFontPaths& paths);

struct LinePiece {
    std::string text;
    double x = 0;  // offset from the line's start
    bool bold = false;
    bool italic = false;
};

struct LaidLine {
    double size = 0;
    std::vector<LinePiece> pieces;
    double width = 0;  // the width the line was broken to
};

// Advance widths from the character map, no kerning; a character the family
// lacks counts with the fallback font's advance.
double text_width(const PdfFonts& fonts, std::string_view text, double size, bool bold, bool italic);
std::vector<LaidLine> layout_runs(const PdfFonts& fonts, const Runs& runs, double size, double width, bool force_bold);
std::vector<double> column_widths(const std::vector<double>& natural);

// The whole PDF of a document.
std::expected<std::string, std::string> document_to_pdf(const Document& doc, const PdfFonts& fonts);
// The same with the system's font family.
std::expected<std::string, std::string> document_to_pdf(const Document& doc);

}  // namespace zk
