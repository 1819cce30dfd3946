#pragma once
// The in-memory text document every document conversion goes through, its
// readers (TXT, Markdown, RTF, DOCX, ODT) and its writers.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zk {

struct TextRun {
    std::string text;  // may hold "\n" (line break) and "\t"
    bool bold = false;
    bool italic = false;
    bool operator==(const TextRun&) const = default;
};

using Runs = std::vector<TextRun>;

struct Heading {
    std::uint8_t level = 1;  // 1 to 3
    Runs runs;
    bool operator==(const Heading&) const = default;
};
struct Paragraph {
    Runs runs;
    bool operator==(const Paragraph&) const = default;
};
struct ListItem {
    bool ordered = false;
    Runs runs;
    bool operator==(const ListItem&) const = default;
};
// A cell that takes several grid columns. The cells it covers stay in the
// row as empty cells, so every cell keeps its column in every writer.
struct CellSpan {
    std::size_t row = 0;
    std::size_t column = 0;
    std::size_t columns = 2;
    bool operator==(const CellSpan&) const = default;
};

struct Table {
    // rows of cells; a cell is a list of runs; rows may differ in length
    std::vector<std::vector<Runs>> rows;
    std::vector<CellSpan> spans = {};  // in row order, then column order
    bool operator==(const Table&) const = default;
};

using Block = std::variant<Heading, Paragraph, ListItem, Table>;

struct Document {
    std::string title;
    std::vector<Block> blocks;
    bool operator==(const Document&) const = default;
};

TextRun plain_run(std::string text);
// Concatenated text of the runs, without marks.
std::string plain_text(const Runs& runs);

// The largest cell count of the table's rows.
std::size_t column_count(const Table& table);
// Per cell of one row: the columns it takes (1 for a plain cell), 0 for a
// cell covered by a span to its left.
std::vector<std::size_t> row_spans(const Table& table, std::size_t row);

// List markers as the writers show them: "•" for unordered items and
// "N." for ordered ones, where N counts every consecutive item, ordered or
// not; any other block starts the count again.
class ListMarkers {
public:
    // The marker of a list item, empty for other blocks.
    std::string next(const Block& block);

private:
    std::size_t count_ = 0;
};

// The kind of block a finished paragraph becomes.
struct ParagraphKind {
    enum class Kind : std::uint8_t { Paragraph, Heading, ListItem } kind = Kind::Paragraph;
    std::uint8_t level = 0;  // Heading
    bool ordered = false;    // ListItem

    static ParagraphKind paragraph() { return {}; }
    static ParagraphKind heading(std::uint8_t level) { return {Kind::Heading, level, false}; }
    static ParagraphKind list_item(bool ordered) { return {Kind::ListItem, 0, ordered}; }
};

// Working state shared by the RTF, DOCX and ODT readers.
class DocumentBuilder {
public:
    // Appends text to the runs, merging with the last run of the same style.
    static void push_text(Runs& runs, std::string_view text, bool bold, bool italic);
    void push_text(std::string_view text, bool bold, bool italic) { push_text(paragraph_, text, bold, italic); }

    void end_paragraph(ParagraphKind kind = ParagraphKind::paragraph());
    void start_table();
    void start_row();
    // The cell takes `columns` grid columns; the ones it covers are added
    // after it as empty cells.
    void end_cell(std::size_t columns = 1);
    // Empty cells before a row's first cell, for rows that start further right.
    void skip_columns(std::size_t columns);
    // Drops the cell buffer: the cell is not one of the table's cells.
    void discard_cell() { cell_.clear(); }
    void end_table();
    Document finish_document();

    bool in_table() const { return !tables_.empty(); }
    Runs& paragraph_runs() { return paragraph_; }
    // The paragraph runs replace the cell buffer.
    void move_paragraph_to_cell();

private:
    std::vector<Block> blocks_;
    Runs paragraph_;
    std::vector<Table> tables_;
    Runs cell_;
    // Cells added for spans and skipped columns, across the document: a
    // crafted file must not turn a few bytes into millions of cells.
    std::size_t padding_left_ = 1u << 20;
};

// Reads a document; the extension is the path's lower-case extension.
std::expected<Document, std::string> read_document(const std::filesystem::path& path, std::string_view extension);
// The same from bytes already in memory.
std::expected<Document, std::string> read_document_bytes(std::string bytes, std::string_view extension);

Runs parse_inline_markdown(std::string_view text);

// Individual readers on whole-file bytes.
Document read_plain_text(std::string_view bytes);
Document read_markdown(std::string_view bytes);
Document read_rtf(std::string_view bytes);
std::expected<Document, std::string> read_docx(std::string bytes);
std::expected<Document, std::string> read_odt(std::string bytes);

// Text helpers shared by the readers.
bool xml_flag_value(std::optional<std::string_view> value);

// ---- writers ----

enum class DocumentTarget : std::uint8_t { Docx = 0, Odt = 1, Rtf = 2, Text = 3, Html = 4, Markdown = 5, Epub = 6, Pdf = 7 };

// Reads the input (document or spreadsheet) and writes the chosen target to
// the output path, whole.
std::expected<void, std::string> convert_document(const std::filesystem::path& input,
                                                  const std::filesystem::path& output, DocumentTarget target);
// The document an input becomes (title set from its file name).
std::expected<Document, std::string> load_document_for_conversion(const std::filesystem::path& input);
// The output bytes of one target (PDF through the system fonts).
std::expected<std::string, std::string> document_bytes(const Document& doc, DocumentTarget target);

std::expected<std::string, std::string> write_zip_package(const std::vector<std::pair<std::string, std::string>>& entries,
                                                          bool mimetype_first);

std::string docx_runs(const Runs& runs);
std::string odt_runs(const Runs& runs);
std::string rtf_runs(const Runs& runs);
std::string html_runs(const Runs& runs);
std::string markdown_runs(const Runs& runs);
std::string html_body(const std::vector<Block>& blocks);

std::expected<std::string, std::string> write_docx(const Document& doc);
std::expected<std::string, std::string> write_odt(const Document& doc);
std::string write_rtf(const Document& doc);
std::string write_plain_text(const Document& doc);
std::string write_html(const Document& doc);
std::string write_markdown(const Document& doc);
std::expected<std::string, std::string> write_epub(const Document& doc);

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a64(std::string_view bytes);

}  // namespace zk
