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
    tables_.back().emplace_back();
}

void DocumentBuilder::end_cell() {
    Runs cell = std::exchange(cell_, {});
    if (tables_.empty() || tables_.back().empty()) return;
    tables_.back().back().push_back(std::move(cell));
}

void DocumentBuilder::move_paragraph_to_cell() { cell_ = std::exchange(paragraph_, {}); }

void DocumentBuilder::end_table() {
    if (tables_.empty()) return;
    auto rows = std::move(tables_.back());
    tables_.pop_back();
    if (tables_.empty()) {
        blocks_.push_back(Table{std::move(rows)});
        return;
    }
    // A nested table is flattened into the enclosing cell, one run per row.
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) line += " | ";
            line += plain_text(row[i]);
        }
        cell_.push_back(plain_run(std::move(line)));
    }
}

Document DocumentBuilder::finish_document() {
    while (!blocks_.empty()) {
        auto* p = std::get_if<Paragraph>(&blocks_.back());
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
    if (!value) return true;
    return !(*value == "false" || *value == "none" || *value == "0");
}

}  // namespace zk
