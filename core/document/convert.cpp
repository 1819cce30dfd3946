// The document conversion: read any document or spreadsheet into the model,
// write it as the chosen target.
#include "core/catalog/catalog.hpp"
#include "core/document/document.hpp"
#include "core/document/pdf_layout.hpp"
#include "core/output/naming.hpp"
#include "core/sheet/sheet.hpp"
#include "platform/io.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

std::expected<Document, std::string> read_document(const std::filesystem::path& path, std::string_view extension) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error().text);
    return read_document_bytes(std::move(*bytes), extension);
}

namespace {

Document sheets_to_document(const std::vector<Sheet>& sheets) {
    Document doc;
    for (const auto& sheet : sheets) {
        // The heading is added before the check for rows, so in a workbook of several sheets an
        // empty one still shows its name.
        if (sheets.size() >= 2) doc.blocks.push_back(Heading{2, {plain_run(sheet.name)}});
        if (sheet.rows.empty()) continue;
        Table table;
        for (const auto& row : sheet.rows) {
            // Only trailing empty cells are cut, since removing inner ones would shift columns:
            // "a", empty, "c", empty keeps three cells. A wholly empty row stays as a row without
            // cells, so the rows below keep their position.
            std::size_t keep = row.size();
            while (keep > 0 && row[keep - 1].is_empty()) --keep;
            std::vector<Runs> cells;
            for (std::size_t c = 0; c < keep; ++c) {
                cells.push_back(Runs{plain_run(cell_display_text(row[c]))});
            }
            table.rows.push_back(std::move(cells));
        }
        doc.blocks.push_back(std::move(table));
    }
    return doc;
}

}  // namespace

std::expected<Document, std::string> load_document_for_conversion(const std::filesystem::path& input) {
    std::expected<Document, std::string> doc;
    if (input_kind_of(input) == InputKind::Spreadsheet) {
        auto sheets = TRY(read_workbook(input));
        doc = sheets_to_document(sheets);
    } else {
        doc = read_document(input, lower_extension(input));
    }
    if (!doc) return doc;
    // File names on Linux can hold arbitrary bytes, so the name is made valid UTF-8 before the
    // writers see it. Only the last extension goes: "report.final.docx" gives "report.final".
    doc->title = input.has_stem() ? to_valid_utf8(input.stem().string()) : std::string();
    return doc;
}

std::expected<std::string, std::string> document_bytes(const Document& doc, DocumentTarget target) {
    // Writers that return a plain string, such as write_rtf and write_html, convert to a success
    // here; those that can fail pass their error through unchanged. A new target needs its own
    // case, or it ends in the error below.
    switch (target) {
        case DocumentTarget::Docx: return write_docx(doc);
        case DocumentTarget::Odt: return write_odt(doc);
        case DocumentTarget::Rtf: return write_rtf(doc);
        case DocumentTarget::Text: return write_plain_text(doc);
        case DocumentTarget::Html: return write_html(doc);
        case DocumentTarget::Markdown: return write_markdown(doc);
        case DocumentTarget::Epub: return write_epub(doc);
        case DocumentTarget::Pdf: return document_to_pdf(doc);
    }
    // Reached for a value outside the enumerators, such as one cast from an integer.
    return std::unexpected(std::string("unknown document target"));
}

std::expected<void, std::string> convert_document(const std::filesystem::path& input,
                                                  const std::filesystem::path& output, DocumentTarget target) {
    auto doc = TRY(load_document_for_conversion(input));
    auto bytes = TRY(document_bytes(doc, target));
    // Produced whole first, so a failure above never touches the output.
    auto written = write_file(output, bytes);
    // Callers get errors as plain strings, so only the text of the file error is passed on.
    if (!written) return std::unexpected(written.error().text);
    return {};
}

}  // namespace zk
