// Plain-text and Markdown readers.
#include <algorithm>

#include "core/document/document.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

// BOM skipped, invalid UTF-8 replaced, split at LF with a CR before it removed;
// a final LF gives no extra line.
std::vector<std::string> split_lines(std::string_view bytes) {
    // The pieces below are views into this string, so the lines are returned as copies that
    // outlive it.
    const std::string text = to_valid_utf8(skip_utf8_bom(bytes));
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    std::vector<std::string_view> pieces = split_at(text, '\n');
    // The piece after a final LF is no line; only a line that an LF ends
    // loses its CR.
    const bool ended = text.back() == '\n';
    if (ended) pieces.pop_back();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string_view line = pieces[i];
        // "a\r\nb\r" gives "a" and "b\r": the last piece has no LF after it, so its CR is content.
        if ((ended || i + 1 < pieces.size()) && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
    }
    return lines;
}

}  // namespace

// Every line becomes its own paragraph, blank ones included. Blank paragraphs at the end are
// dropped afterwards; the std::get there cannot throw since only paragraphs were added.
Document read_plain_text(std::string_view bytes) {
    Document doc;
    for (auto& line : split_lines(bytes)) {
        Paragraph p;
        // A blank line must stay without runs, because the trimming at the end recognises it by
        // that.
        if (!line.empty()) p.runs.push_back(plain_run(std::move(line)));
        doc.blocks.push_back(std::move(p));
    }
    while (!doc.blocks.empty() && std::get<Paragraph>(doc.blocks.back()).runs.empty()) doc.blocks.pop_back();
    return doc;
}

// Markers are plain toggles, not matched pairs: "a **b** c" gives "a ", bold "b" and " c", and a
// marker that is never closed styles the rest of the text.
Runs parse_inline_markdown(std::string_view text) {
    std::u32string s = decode_utf8(text);
    Runs runs;
    bool bold = false, italic = false;
    std::u32string cur;
    auto flush = [&] {
        // Has to run before a style changes, so that the collected text keeps the style it was
        // read under. Nothing collected means no run, hence empty text gives empty runs.
        if (!cur.empty()) runs.push_back(TextRun{encode_utf8(cur), bold, italic});
        cur.clear();
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c == U'*' || c == U'_') {
            flush();
            // Two equal characters switch bold, one switches italic; "***" therefore switches bold
            // and then italic.
            if (i + 1 < s.size() && s[i + 1] == c) {
                bold = !bold;
                ++i;
            } else {
                italic = !italic;
            }
        } else if (c == U'\\') {
            static constexpr std::u32string_view escapable = U"*_`\\#[]";
            // Before any other character, or at the end of the text, the backslash is kept as
            // text, as in "C:\dir".
            if (i + 1 < s.size() && escapable.find(s[i + 1]) != std::u32string_view::npos) {
                cur += s[i + 1];
                ++i;
            } else {
                cur += c;
            }
        } else if (c == U'`') {
            // code spans have no style of their own: the backticks go
        } else {
            cur += c;
        }
    }
    flush();
    return runs;
}

namespace {

// The empty check matters because all_of is true for an empty range, and a line starting with ". "
// would pass as a numbered item.
bool ascii_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The cells of a table row line, or nothing for a line that is no row.
bool table_row(std::string_view line, std::vector<std::string_view>& cells) {
    // A lone "|" is both front and back, so the length is checked before two characters are taken
    // off.
    if (line.size() < 2 || line.front() != '|' || line.back() != '|') return false;
    std::string_view inner = line.substr(1, line.size() - 2);
    cells.clear();
    std::size_t start = 0;
    for (;;) {
        std::size_t bar = inner.find('|', start);
        // The views point into the caller's line. "| a | b |" gives "a" and "b", and "||" gives
        // one empty cell.
        cells.push_back(trim_unicode_space(inner.substr(start, bar == std::string_view::npos ? inner.npos : bar - start)));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return true;
}

// Accepts lines such as "|:--|---|". One empty cell is enough to make the line an ordinary row.
bool separator_row(const std::vector<std::string_view>& cells) {
    for (auto c : cells) {
        if (c.empty()) return false;
        for (char ch : c)
            if (ch != '-' && ch != ':' && ch != ' ') return false;
    }
    return true;
}

}  // namespace

// Lines are gathered into either an open paragraph or an open table, never both: a table row
// finishes the paragraph, and any other line finishes the table. Headings, list items and blank
// lines finish the paragraph too, which keeps the blocks in source order.
Document read_markdown(std::string_view bytes) {
    Document doc;
    std::vector<std::string> para;
    std::vector<std::vector<Runs>> table;
    bool table_open = false;

    auto finish_paragraph = [&] {
        if (para.empty()) return;
        std::string joined;
        for (std::size_t i = 0; i < para.size(); ++i) {
            // Consecutive lines form one paragraph. They are joined before the inline parse, so
            // bold text may run across a line break.
            if (i) joined += ' ';
            joined += para[i];
        }
        para.clear();
        doc.blocks.push_back(Paragraph{parse_inline_markdown(joined)});
    };
    auto finish_table = [&] {
        if (!table_open) return;
        doc.blocks.push_back(Table{std::move(table)});
        // A moved-from vector has no guaranteed content, so it is cleared before the next table
        // uses it.
        table.clear();
        table_open = false;
    };

    std::vector<std::string_view> cells;
    for (const auto& raw : split_lines(bytes)) {
        // Indentation is removed here, so an indented list item reads like any other.
        std::string_view line = trim_unicode_space(raw);
        if (table_row(line, cells)) {
            // Skipped without closing the table, so the rows before and after it stay together.
            if (separator_row(cells)) continue;
            finish_paragraph();
            std::vector<Runs> row;
            for (auto c : cells) row.push_back(parse_inline_markdown(c));
            table.push_back(std::move(row));
            table_open = true;
            continue;
        }
        finish_table();
        std::size_t hashes = 0;
        while (hashes < line.size() && line[hashes] == '#') ++hashes;
        // The space is required: "#tag" stays paragraph text, and so do seven or more hashes.
        // Levels 4 to 6 are stored as 3.
        if (hashes >= 1 && hashes <= 6 && hashes < line.size() && line[hashes] == ' ') {
            finish_paragraph();
            auto level = static_cast<std::uint8_t>(std::min<std::size_t>(hashes, 3));
            doc.blocks.push_back(Heading{level, parse_inline_markdown(trim_unicode_space(line.substr(hashes)))});
            continue;
        }
        if (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ ")) {
            finish_paragraph();
            doc.blocks.push_back(ListItem{false, parse_inline_markdown(line.substr(2))});
            continue;
        }
        // For "12. x" the dot is at 2 and "12" is all digits, so the item is "x"; the number
        // itself is not stored. In "See 1. x" the part before the dot fails the digit test.
        if (std::size_t dot = line.find(". "); dot != std::string_view::npos && ascii_digits(line.substr(0, dot))) {
            finish_paragraph();
            doc.blocks.push_back(ListItem{true, parse_inline_markdown(line.substr(dot + 2))});
            continue;
        }
        if (line.empty()) {
            finish_paragraph();
            continue;
        }
        // Copied because the paragraph may be finished after the loop, when the split lines are
        // gone.
        para.emplace_back(line);
    }
    // The last paragraph or table has no later line to finish it.
    finish_paragraph();
    finish_table();
    return doc;
}

}  // namespace zk
