/*
 * Turns the calls a reader makes into a list of blocks, and gives the table and list helpers for
 * showing them. Text gathers in a paragraph buffer; ending the paragraph makes it a block or,
 * while a table is open, adds it to the cell buffer, which ending a cell moves into the last row
 * of the innermost table. Open tables form a stack: a nested one ends as text in the cell buffer,
 * and the outermost becomes a block. A table must be started before its rows, and a row before its
 * cells, or the cell's content is dropped.
 */
#include <algorithm>

#include <fmt/format.h>

#include "core/document/document.hpp"

namespace zk {

TextRun plain_run(std::string text) { return TextRun{std::move(text), false, false}; }

std::string plain_text(const Runs& runs) {
    std::string out;
    for (const auto& r : runs) out += r.text;
    return out;
}

std::size_t column_count(const Table& table) {
    std::size_t n = 0;
    for (const auto& row : table.rows) n = std::max(n, row.size());
    return n;
}

std::vector<std::size_t> row_spans(const Table& table, std::size_t row) {
    std::vector<std::size_t> out;
    if (row >= table.rows.size()) return out;
    out.assign(table.rows[row].size(), 1);
    // The binary search needs the spans sorted by row, which holds because end_cell appends them
    // as the rows grow.
    auto first = std::lower_bound(table.spans.begin(), table.spans.end(), row,
                                  [](const CellSpan& s, std::size_t r) { return s.row < r; });
    for (auto it = first; it != table.spans.end() && it->row == row; ++it) {
        // A span that starts past the row's end or inside an earlier span is ignored, so the
        // leftmost one wins.
        if (it->column >= out.size() || out[it->column] == 0) continue;
        // The span is cut to the row's real length: in a row of 3 cells, a span at column 1 with
        // columns 5 ends at 3, and the result is 1, 2, 0.
        std::size_t end = std::min(out.size(), it->column + std::max<std::size_t>(it->columns, 1));
        out[it->column] = end - it->column;
        for (std::size_t c = it->column + 1; c < end; ++c) out[c] = 0;
    }
    return out;
}

std::string ListMarkers::next(const Block& block) {
    const auto* item = std::get_if<ListItem>(&block);
    if (!item) {
        count_ = 0;
        return {};
    }
    ++count_;
    return item->ordered ? fmt::format("{}.", count_) : std::string("\u2022");
}

void DocumentBuilder::push_text(Runs& runs, std::string_view text, bool bold, bool italic) {
    if (text.empty()) return;
    if (!runs.empty() && runs.back().bold == bold && runs.back().italic == italic) {
        runs.back().text += text;
        return;
    }
    runs.push_back(TextRun{std::string(text), bold, italic});
}

void DocumentBuilder::end_paragraph(ParagraphKind kind) {
    Runs runs = std::exchange(paragraph_, {});
    if (in_table()) {
        // Paragraphs within a cell are parted by a line break, so none is added before the first.
        if (!cell_.empty()) cell_.push_back(plain_run("\n"));
        for (auto& r : runs) cell_.push_back(std::move(r));
        return;
    }
    // Blank paragraphs at the very start are dropped; later ones stay.
    if (runs.empty() && blocks_.empty()) return;
    switch (kind.kind) {
        case ParagraphKind::Kind::Heading: blocks_.push_back(Heading{kind.level, std::move(runs)}); break;
        case ParagraphKind::Kind::ListItem: blocks_.push_back(ListItem{kind.ordered, std::move(runs)}); break;
        case ParagraphKind::Kind::Paragraph: blocks_.push_back(Paragraph{std::move(runs)}); break;
    }
}

void DocumentBuilder::start_table() { tables_.emplace_back(); }

void DocumentBuilder::start_row() {
    if (tables_.empty()) return;
    tables_.back().rows.emplace_back();
}

void DocumentBuilder::end_cell(std::size_t columns) {
    Runs cell = std::exchange(cell_, {});
    if (tables_.empty() || tables_.back().rows.empty()) return;
    Table& table = tables_.back();
    auto& row = table.rows.back();
    // The cell fills one column itself, so 3 columns ask for 2 covered cells, while 0 and 1 ask
    // for none. If only 1 is left in padding_left_, the recorded span shrinks to 2 and still
    // matches the cells added.
    std::size_t covered = std::min(columns > 1 ? columns - 1 : 0, padding_left_);
    padding_left_ -= covered;
    // This must come before the push, while row.size() is still the new cell's own column.
    if (covered) table.spans.push_back(CellSpan{table.rows.size() - 1, row.size(), covered + 1});
    row.push_back(std::move(cell));
    row.resize(row.size() + covered);
}

void DocumentBuilder::skip_columns(std::size_t columns) {
    if (tables_.empty() || tables_.back().rows.empty()) return;
    std::size_t n = std::min(columns, padding_left_);
    padding_left_ -= n;
    auto& row = tables_.back().rows.back();
    row.resize(row.size() + n);
}

void DocumentBuilder::move_paragraph_to_cell() { cell_ = std::exchange(paragraph_, {}); }

void DocumentBuilder::end_table() {
    if (tables_.empty()) return;
    Table table = std::move(tables_.back());
    tables_.pop_back();
    if (tables_.empty()) {
        blocks_.push_back(std::move(table));
        return;
    }
    // A nested table is flattened into the enclosing cell, one run per row;
    // cells covered by a span are not cells of their own there.
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto& row = table.rows[r];
        std::vector<std::size_t> spans = row_spans(table, r);
        std::string line;
        bool first = true;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // A cell spanning two columns followed by "b" gives "a | b", with no empty part
            // between.
            if (spans[i] == 0) continue;
            if (!first) line += " | ";
            first = false;
            line += plain_text(row[i]);
        }
        cell_.push_back(plain_run(std::move(line)));
    }
}

Document DocumentBuilder::finish_document() {
    while (!blocks_.empty()) {
        auto* p = std::get_if<Paragraph>(&blocks_.back());
        // Empty headings and list items stop the trimming; only paragraphs without runs are
        // removed.
        if (!p || !p->runs.empty()) break;
        blocks_.pop_back();
    }
    Document doc;
    doc.blocks = std::exchange(blocks_, {});
    paragraph_.clear();
    tables_.clear();
    cell_.clear();
    return doc;
}

bool xml_flag_value(std::optional<std::string_view> value) {
    // A flag given without a value counts as on, and so does a value other than the three below.
    if (!value) return true;
    return !(*value == "false" || *value == "none" || *value == "0");
}

}  // namespace zk
