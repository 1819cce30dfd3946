// RTF, plain-text and Markdown writers.
#include <fmt/format.h>

#include "core/document/document.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {


}  // namespace

// Each run gets a group of its own, so bold and italic end at the closing brace and need no
// switching off.
std::string rtf_runs(const Runs& runs) {
    std::string out;
    for (const auto& run : runs) {
        out += '{';
        if (run.bold) out += "\\b ";
        if (run.italic) out += "\\i ";
        for (char32_t c : decode_utf8(run.text)) {
            if (c == U'\\' || c == U'{' || c == U'}') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c == U'\t') {
                // The space ends the control word and is consumed by the reader, so a space in the
                // text after it survives.
                out += "\\tab ";
            } else if (c == U'\n') {
                out += "\\line ";
            } else if (c > 0x7F) {
                auto unit = [&](std::uint32_t u) { out += fmt::format("\\u{}?", static_cast<std::int16_t>(u)); };
                if (c >= 0x10000) {
                    // Characters above U+FFFF need two units: for U+1F600 v is 0xF600, giving
                    // 0xD83D and 0xDE00, written as -10179 and -8704.
                    std::uint32_t v = c - 0x10000;
                    unit(0xD800 + (v >> 10));
                    unit(0xDC00 + (v & 0x3FF));
                } else {
                    unit(c);
                }
            } else {
                out += static_cast<char>(c);
            }
        }
        out += '}';
    }
    return out;
}

std::string write_rtf(const Document& doc) {
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Calibri;}}\\uc1\\f0\\fs22\n";
    ListMarkers markers;
    for (const auto& block : doc.blocks) {
        // Called before the block's type is looked at, so the markers see every block in document
        // order.
        std::string marker = markers.next(block);
        if (const auto* h = std::get_if<Heading>(&block)) {
            // \fs counts half points: 18, 15 and 13 points, the last for every level other than 1
            // and 2.
            int size = h->level == 1 ? 36 : h->level == 2 ? 30 : 26;
            out += fmt::format("\\pard\\sb240\\sa120{{\\b\\fs{} {}}}\\par\n", size, rtf_runs(h->runs));
        } else if (const auto* p = std::get_if<Paragraph>(&block)) {
            out += fmt::format("\\pard\\sa120 {}\\par\n", rtf_runs(p->runs));
        } else if (const auto* li = std::get_if<ListItem>(&block)) {
            out += fmt::format("\\pard\\li360\\fi-240\\sa60 {}\\tab {}\\par\n", li->ordered ? marker : "\\u8226?",
                               rtf_runs(li->runs));
        } else if (const auto* t = std::get_if<Table>(&block)) {
            // Twips per column; a table without columns must not divide by zero. Three columns get
            // 3000 each, with right edges at 3000, 6000 and 9000.
            std::size_t width = 9000 / std::max<std::size_t>(1, column_count(*t));
            for (std::size_t r = 0; r < t->rows.size(); ++r) {
                const auto& row = t->rows[r];
                // One entry per cell: 1 is a plain cell, 0 a covered one, and more than 1 starts a
                // merge. Spans 2, 0, 1 write \clmgf, \clmrg and nothing.
                std::vector<std::size_t> spans = row_spans(*t, r);
                out += "\\trowd\\trgaph80";
                for (std::size_t k = 1; k <= row.size(); ++k) {
                    // A span is its first cell merged with the empty cells it covers.
                    if (spans[k - 1] != 1) out += spans[k - 1] ? "\\clmgf" : "\\clmrg";
                    // \cellx completes a cell's definition, so the merge and border words have to
                    // stand before it.
                    out += fmt::format("\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx{}", k * width);
                }
                out += '\n';
                // Covered cells are written as well, because each \cellx of the row needs its
                // \cell.
                for (const auto& cell : row) out += fmt::format("\\pard\\intbl {}\\cell ", rtf_runs(cell));
                out += "\\row\n";
            }
            // \pard drops the \intbl mark, so this empty paragraph lies outside the table and
            // read_rtf() ends the table at it.
            out += "\\pard\\par\n";
        }
    }
    out += '}';
    return out;
}

std::string write_plain_text(const Document& doc) {
    std::string out;
    // Line breaks inside a block become CRLF too, so "a\nb" is written as "a\r\nb\r\n".
    auto line = [&](std::string text) { out += replace_all(std::move(text), "\n", "\r\n") + "\r\n"; };
    ListMarkers markers;
    for (const auto& block : doc.blocks) {
        std::string marker = markers.next(block);
        if (const auto* h = std::get_if<Heading>(&block)) {
            line(plain_text(h->runs));
        } else if (const auto* p = std::get_if<Paragraph>(&block)) {
            line(plain_text(p->runs));
        } else if (const auto* li = std::get_if<ListItem>(&block)) {
            line(marker + " " + plain_text(li->runs));
        } else if (const auto* t = std::get_if<Table>(&block)) {
            for (const auto& row : t->rows) {
                std::string r;
                for (std::size_t i = 0; i < row.size(); ++i) {
                    if (i) r += '\t';
                    // A line break inside a cell would split the row over two lines, so it becomes
                    // a space.
                    r += replace_all(plain_text(row[i]), "\n", " ");
                }
                out += r + "\r\n";
            }
        }
    }
    return out;
}

std::string markdown_runs(const Runs& runs) {
    std::string out;
    for (const auto& run : runs) {
        const char* marker = run.bold && run.italic ? "***" : run.bold ? "**" : run.italic ? "*" : "";
        // The backslashes keep literal stars and underscores from being read as markers by
        // parse_inline_markdown(). Two spaces before the line feed make a Markdown hard break.
        std::string text = replace_all(replace_all(replace_all(run.text, "*", "\\*"), "_", "\\_"), "\n", "  \n");
        std::string_view middle = trim_unicode_space(text);
        if (middle.empty()) {
            out += text + marker + marker;
            continue;
        }
        // The middle is a view into text, so the pointer difference is its offset. Markdown does
        // not accept emphasis with spaces just inside the markers, so they go outside: bold " hi "
        // has lead 1 and trail_at 3 and becomes " **hi** ".
        std::size_t lead = static_cast<std::size_t>(middle.data() - text.data());
        std::size_t trail_at = lead + middle.size();
        out += text.substr(0, lead) + marker + std::string(middle) + marker + text.substr(trail_at);
    }
    return out;
}

std::string write_markdown(const Document& doc) {
    std::string out;
    ListMarkers markers;
    bool after_list = false;
    for (const auto& block : doc.blocks) {
        bool is_item = std::holds_alternative<ListItem>(block);
        // Items end with a single line feed so that a list stays together; the blank line that
        // closes it is added only when another kind of block follows.
        if (after_list && !is_item) out += '\n';
        after_list = is_item;
        std::string marker = markers.next(block);
        if (const auto* h = std::get_if<Heading>(&block)) {
            out += fmt::format("{} {}\n\n", std::string(h->level, '#'), markdown_runs(h->runs));
        } else if (const auto* p = std::get_if<Paragraph>(&block)) {
            out += markdown_runs(p->runs) + "\n\n";
        } else if (const auto* li = std::get_if<ListItem>(&block)) {
            if (li->ordered) out += fmt::format("{} {}\n", marker, markdown_runs(li->runs));
            else out += "- " + markdown_runs(li->runs) + "\n";
        } else if (const auto* t = std::get_if<Table>(&block)) {
            for (std::size_t r = 0; r < t->rows.size(); ++r) {
                std::string cells;
                for (std::size_t i = 0; i < t->rows[r].size(); ++i) {
                    if (i) cells += " | ";
                    // A row must stay on one line, so the hard breaks made by markdown_runs() are
                    // turned into spaces. The pattern has to match what that function writes for a
                    // line feed.
                    cells += replace_all(replace_all(markdown_runs(t->rows[r][i]), "|", "\\|"), "  \n", " ");
                }
                out += "| " + cells + " |\n";
                // Markdown tables need this line after the first row, which thereby becomes the
                // header. Two cells give "| --- | --- |", and a first row without cells still gets
                // one column.
                if (r == 0) {
                    std::string sep;
                    for (std::size_t i = 0; i < std::max<std::size_t>(1, t->rows[0].size()); ++i) sep += " --- |";
                    out += "|" + sep + "\n";
                }
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace zk
