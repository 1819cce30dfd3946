// Delimited text (CSV, TSV) in and out.
#include <algorithm>
#include <string>

#include "core/sheet/internal.hpp"
#include "core/sheet/sheet.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

char sniff_delimiter(std::string_view text) {
    const std::string_view first = text.substr(0, text.find('\n'));
    const auto tabs = std::count(first.begin(), first.end(), '\t');
    const auto commas = std::count(first.begin(), first.end(), ',');
    const auto semicolons = std::count(first.begin(), first.end(), ';');
    if (tabs > commas && tabs > semicolons) return '\t';
    if (semicolons > commas) return ';';
    return ',';
}

}  // namespace

Sheet parse_delimited(std::string_view bytes, std::string name, bool force_tab) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    const std::string text = to_valid_utf8(bytes);
    const char delim = force_tab ? '\t' : sniff_delimiter(text);

    Sheet sheet;
    sheet.name = std::move(name);
    std::string field;
    bool quoted = false;
    bool in_quotes = false;
    SheetRow row;

    auto finish_field = [&] {
        row.push_back(cell_from_text(field, quoted));
        field.clear();
        quoted = false;
    };
    auto finish_row = [&] {
        finish_field();
        sheet.rows.push_back(std::move(row));
        row = SheetRow{};
    };

    // Delimiters, quotes and line ends are ASCII, so walking bytes of valid
    // UTF-8 is the same as walking its scalar values.
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (in_quotes) {
            if (c == '"') {
                if (i + 1 < n && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    in_quotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == '"' && field.empty()) {
            in_quotes = true;
            quoted = true;
        } else if (c == delim) {
            finish_field();
        } else if (c == '\n') {
            finish_row();
        } else if (c == '\r') {
            finish_row();
            if (i + 1 < n && text[i + 1] == '\n') ++i;
        } else {
            field += c;
        }
    }
    if (!field.empty() || !row.empty() || quoted) finish_row();
    return sheet;
}

std::string write_delimited(const std::vector<SheetRow>& rows, char delimiter) {
    std::string out;
    for (const auto& row : rows) {
        size_t used = row.size();
        while (used > 0 && row[used - 1].is_empty()) --used;
        for (size_t c = 0; c < used; ++c) {
            if (c > 0) out += delimiter;
            const std::string text = cell_display_text(row[c]);
            if (text.find_first_of(std::string{delimiter, '"', '\n', '\r'}) == std::string::npos) {
                out += text;
                continue;
            }
            out += '"';
            for (char ch : text) {
                if (ch == '"') out += '"';
                out += ch;
            }
            out += '"';
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace zk
