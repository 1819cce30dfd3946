// Writing sheets as XLSX, ODS, CSV and TSV.

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/output/naming.hpp"
#include "core/sheet/internal.hpp"
#include "core/sheet/sheet.hpp"
#include "core/sheet/xlsx_library.hpp"
#include "core/xml/xml_reader.hpp"
#include "core/zip/zip_library.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

// Turns sheets held in memory into an XLSX, ODS, CSV or TSV file. convert_sheet reads a workbook
// and hands it to write_sheets, which picks the format: write_xlsx feeds cells one by one to the
// XLSX library, while ODS and delimited text are built whole in memory first. Each format ends in
// write_whole, which fills a work file and renames it to the output path only on success. Errors
// travel back as message text. The cancel flag is looked at in the XLSX cell loop and around the
// read in convert_sheet.
constexpr size_t MAX_SHEET_NAME_UNITS = 31;
constexpr std::string_view OUT_OF_GRID = "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).";

// Length in bytes of the UTF-8 sequence that starts with b.
size_t utf8_len(unsigned char b) {
    // Only meaningful for the first byte of a sequence: a stray continuation byte (0x80 to 0xBF)
    // would come out as 2.
    if (b < 0x80) return 1;
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    return 2;
}

// The longest prefix of at most `units` UTF-16 code units, never splitting
// a character (worksheet names are limited in UTF-16 units, not characters).
std::string_view prefix_utf16(std::string_view s, size_t units) {
    // used counts UTF-16 units and at counts bytes. With units = 3, "a", an emoji and "b" cost 1,
    // 2 and 1: the third no longer fits, so the result is the first 5 bytes.
    size_t used = 0, at = 0;
    while (at < s.size()) {
        // The minimum keeps a sequence cut short at the end of the string from moving at past the
        // end.
        const size_t len = std::min(utf8_len(static_cast<unsigned char>(s[at])), s.size() - at);
        // Characters of four bytes lie above U+FFFF and take a surrogate pair in UTF-16; shorter
        // ones take one unit.
        const size_t cost = len == 4 ? 2 : 1;
        if (used + cost > units) break;
        used += cost;
        at += len;
    }
    return s.substr(0, at);
}

std::string_view trim_apostrophes(std::string_view s) {
    while (!s.empty() && s.front() == '\'') s.remove_prefix(1);
    while (!s.empty() && s.back() == '\'') s.remove_suffix(1);
    return s;
}

// Makes a name the XLSX format accepts, though not yet a unique one: "'a/b'" becomes "a_b". The
// replaced characters are ASCII, so no multibyte sequence is touched and the length stays the
// same. A name that is empty or holds nothing but apostrophes becomes "Sheet".
std::string base_sheet_name(std::string_view name) {
    std::string cleaned(name);
    for (char& c : cleaned)
        if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos) c = '_';
    // Cutting can bare an apostrophe again, which the format forbids at either end.
    std::string base(trim_apostrophes(prefix_utf16(trim_apostrophes(cleaned), MAX_SHEET_NAME_UNITS)));
    return base.empty() ? std::string("Sheet") : base;
}

// A null flag means that the work cannot be cancelled.
bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

std::expected<void, std::string> write_xlsx(const std::vector<Sheet>& sheets, const std::filesystem::path& out,
                                            const std::atomic<bool>* cancel) {
    // Every library call below goes through this table of functions, so a library that cannot be
    // opened ends the write before anything is made.
    auto opened = sheet_detail::xlsx_library();
    if (!opened) return std::unexpected(opened.error());
    const sheet_detail::XlsxLibrary& xlsx = **opened;
    lxw_workbook* wb = xlsx.workbook_new(out.c_str());
    if (!wb) return std::unexpected(std::string("the XLSX writer could not start"));
    // Frees the workbook on each early return below, cancellation included.
    std::unique_ptr<lxw_workbook, void (*)(lxw_workbook*)> guard(wb, xlsx.lxw_workbook_free);
    // Both formats belong to the workbook, are freed with it and serve all its sheets. A date is
    // stored as a plain serial number, and only its format makes a reader show it as a date.
    lxw_format* date_only = xlsx.workbook_add_format(wb);
    lxw_format* date_time = xlsx.workbook_add_format(wb);
    xlsx.format_set_num_format(date_only, "yyyy-mm-dd");
    xlsx.format_set_num_format(date_time, "yyyy-mm-dd hh:mm:ss");

    // All names are settled before the first sheet is added, since each must differ from those
    // before it; names[i] belongs to sheets[i].
    const auto names = xlsx_sheet_names(sheets);
    for (size_t i = 0; i < sheets.size(); ++i) {
        if (lxw_error e = xlsx.workbook_validate_sheet_name(wb, names[i].c_str()); e != LXW_NO_ERROR)
            return std::unexpected(std::string(xlsx.lxw_strerror(e)));
        lxw_worksheet* ws = xlsx.workbook_add_worksheet(wb, names[i].c_str());
        if (!ws) return std::unexpected(fmt::format("the XLSX writer refused the sheet name {}", names[i]));
        const auto& rows = sheets[i].rows;
        // Checked for each sheet as well as inside the row loop, because a sheet of fewer than
        // 1024 rows never reaches the check there.
        if (cancelled(cancel)) return std::unexpected(std::string(CANCELLED_MESSAGE));
        for (size_t r = 0; r < rows.size(); ++r) {
            // This check and the one for columns must come before the casts: the library's column
            // type has 16 bits, so column 65536 would wrap to 0 and overwrite the first column.
            if (r > UINT32_MAX) return std::unexpected(std::string("too many rows for XLSX"));
            // True at rows 1023, 2047 and so on, which keeps the cost of reading the atomic flag
            // small.
            if (r % 1024 == 1023 && cancelled(cancel)) return std::unexpected(std::string(CANCELLED_MESSAGE));
            for (size_t c = 0; c < rows[r].size(); ++c) {
                if (c > UINT16_MAX) return std::unexpected(std::string("too many columns for XLSX"));
                const auto row = static_cast<lxw_row_t>(r);
                const auto col = static_cast<lxw_col_t>(c);
                const Cell& cell = rows[r][c];
                // A cell that matches none of the branches below leaves e as it is, so nothing is
                // written for it and the grid has a gap there.
                lxw_error e = LXW_NO_ERROR;
                if (const auto* n = std::get_if<Cell::Number>(&cell.value)) {
                    // The format has no spelling for NaN or infinity; keep their text.
                    e = std::isfinite(n->value) ? xlsx.worksheet_write_number(ws, row, col, n->value, nullptr)
                                                : xlsx.worksheet_write_string(ws, row, col, format_number(n->value).c_str(),
                                                                              nullptr);
                } else if (const auto* t = std::get_if<Cell::Text>(&cell.value)) {
                    e = xlsx.worksheet_write_string(ws, row, col, t->value.c_str(), nullptr);
                } else if (const auto* b = std::get_if<Cell::Bool>(&cell.value)) {
                    e = xlsx.worksheet_write_boolean(ws, row, col, b->value ? 1 : 0, nullptr);
                } else if (const auto* d = std::get_if<Cell::Date>(&cell.value)) {
                    e = xlsx.worksheet_write_number(ws, row, col, d->serial, d->has_time ? date_time : date_only);
                }
                // Column 16384, counted from zero, fits in 16 bits and passes the check above, but
                // lies one past the last column of the format. The library reports that here, and
                // the message is replaced by one that names the limits.
                if (e == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE) return std::unexpected(std::string(OUT_OF_GRID));
                // Other refusals, such as a text longer than a cell may hold, stop the whole write
                // instead of dropping the cell.
                if (e != LXW_NO_ERROR) return std::unexpected(std::string(xlsx.lxw_strerror(e)));
            }
        }
    }
    // The file is created now: it already exists empty as our work file.
    guard.release();
    // workbook_close frees the workbook whether it succeeds or fails. The guard therefore has to
    // let go first, or the workbook would be freed twice.
    if (lxw_error e = xlsx.workbook_close(wb); e != LXW_NO_ERROR)
        return std::unexpected(std::string(xlsx.lxw_strerror(e)));
    return {};
}

// Characters XML 1.0 cannot carry at all; an office suite refuses the file.
bool xml_forbidden(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// Drops the forbidden control characters first and escapes the rest. Bytes from 0x80 up pass the
// filter, so UTF-8 sequences stay whole.
std::string xml_text(std::string_view s) {
    std::string clean;
    clean.reserve(s.size());
    for (char c : s)
        if (!xml_forbidden(static_cast<unsigned char>(c))) clean += c;
    return escape_xml(clean);
}

// One paragraph of cell text. Runs of spaces, spaces at either end and tabs
// are written as elements: a reader would otherwise collapse them.
void append_paragraph(std::string& out, std::string_view line) {
    out += "<text:p>";
    size_t i = 0;
    // Each pass consumes one tab, one stretch of other text or one whole run of spaces, so i
    // always advances. "a  b" becomes a, then an element for two spaces, then b.
    while (i < line.size()) {
        if (line[i] == '\t') {
            out += "<text:tab/>";
            ++i;
            continue;
        }
        if (line[i] != ' ') {
            // line[i] is neither a space nor a tab here, so end is greater than i and the piece is
            // never empty.
            const size_t end = line.find_first_of(" \t", i);
            out += xml_text(line.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
            i = end == std::string_view::npos ? line.size() : end;
            continue;
        }
        size_t end = line.find_first_not_of(' ', i);
        if (end == std::string_view::npos) end = line.size();
        const size_t run = end - i;
        // A single space may stay a plain character only between two characters that are not tabs.
        // At the start or end of the line, or beside a tab, it becomes an element. line[i - 1]
        // cannot be a space, since a run is always taken from its first one.
        if (run == 1 && i > 0 && end < line.size() && line[end] != '\t' && line[i - 1] != '\t') {
            out += ' ';
        } else if (run == 1) {
            out += "<text:s/>";
        } else {
            out += fmt::format("<text:s text:c=\"{}\"/>", run);
        }
        i = end;
    }
    out += "</text:p>";
}

// Writes the typed value as attributes, which is what a reader calculates with, and the same value
// as a paragraph for display. The two are formatted separately and need not be the same text.
void append_cell(std::string& out, const Cell& cell) {
    if (const auto* n = std::get_if<Cell::Number>(&cell.value)) {
        out += fmt::format(R"(<table:table-cell office:value-type="float" office:value="{}"><text:p>{}</text:p></table:table-cell>)",
                           shortest_decimal(n->value), format_number(n->value));
    } else if (const auto* t = std::get_if<Cell::Text>(&cell.value)) {
        out += R"(<table:table-cell office:value-type="string">)";
        std::string_view rest = t->value;
        // Each newline starts another paragraph, as a paragraph cannot hold a line break as a
        // plain character. "a\nb" gives two paragraphs, "a\n" gives "a" and an empty one, and an
        // empty text gives one empty paragraph.
        for (;;) {
            const size_t nl = rest.find('\n');
            append_paragraph(out, rest.substr(0, nl));
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
        out += "</table:table-cell>";
    } else if (const auto* b = std::get_if<Cell::Bool>(&cell.value)) {
        // The names ce1, ce2 and ce3 here and below must match the cell styles declared in
        // ods_content_xml.
        out += fmt::format(R"(<table:table-cell table:style-name="ce1" office:value-type="boolean" office:boolean-value="{}"><text:p>{}</text:p></table:table-cell>)",
                           b->value ? "true" : "false", b->value ? "TRUE" : "FALSE");
    } else if (const auto* d = std::get_if<Cell::Date>(&cell.value)) {
        // The attribute takes the ISO form with a T between date and time, while the displayed
        // text has a space there. ce3 shows the time and ce2 the date alone.
        out += fmt::format(R"(<table:table-cell table:style-name="{}" office:value-type="date" office:date-value="{}"><text:p>{}</text:p></table:table-cell>)",
                           d->has_time ? "ce3" : "ce2", format_serial_date(d->serial, d->has_time, 'T'), format_serial_date(d->serial, d->has_time, ' '));
    } else {
        // Cells have no address in ODS and are placed by their order in the row, so an empty one
        // must still be written or the cells after it would move left.
        out += "<table:table-cell/>";
    }
}

// The manifest below repeats this type for its root entry; the two must stay the same.
constexpr std::string_view ODS_MIMETYPE = "application/vnd.oasis.opendocument.spreadsheet";
// Lists the parts of the package. A part added in ods_package needs its own entry here.
constexpr std::string_view ODS_MANIFEST =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>";

// 1980-01-01 00:00 in MS-DOS form.
constexpr zip_uint16_t DOS_TIME = 0;
// The year counted from 1980 sits from bit 9 up, the month in bits 5 to 8 and the day in bits 0 to
// 4, which gives 0 + 32 + 1 = 33. With a fixed stamp the package does not depend on the time of
// writing.
constexpr zip_uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;

}  // namespace

// Builds the archive in a libzip memory source, closes it so that the bytes are produced, then
// opens the same source again and copies them out. Entries are added in the order given, which
// ods_package relies on.
std::expected<std::string, std::string> sheet_detail::zip_in_memory(const std::vector<sheet_detail::ZipEntry>& entries) {
    if (auto opened = zip_library(); !opened) return std::unexpected(opened.error());
    zip_error_t err;
    libzip().zip_error_init(&err);
    std::unique_ptr<zip_error_t, void (*)(zip_error_t*)> err_guard(&err, libzip().zip_error_fini);
    zip_source_t* buffer = libzip().zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!buffer) return std::unexpected(std::string(libzip().zip_error_strerror(&err)));
    // The opened archive takes over one reference to the source and drops it on closing. This
    // extra one, held by buffer_guard, keeps the finished bytes readable afterwards.
    libzip().zip_source_keep(buffer);
    std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> buffer_guard(buffer, libzip().zip_source_free);
    zip_t* z = libzip().zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
    if (!z) return std::unexpected(std::string(libzip().zip_error_strerror(&err)));
    // The message belongs to the archive, so it is copied before zip_discard frees it. Discarding
    // drops the archive without writing.
    auto fail = [z]() {
        std::string text = libzip().zip_strerror(z);
        libzip().zip_discard(z);
        return std::unexpected(text);
    };
    for (const auto& e : entries) {
        // The final 0 tells libzip neither to copy nor to free the data. It reads the bytes only
        // in zip_close, so the entries must stay alive and unchanged until then.
        zip_source_t* src = libzip().zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        if (!src) return fail();
        const zip_int64_t idx = libzip().zip_file_add(z, std::string(e.name).c_str(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            // The archive owns the source only once zip_file_add has succeeded; after a failure it
            // is still ours to free.
            libzip().zip_source_free(src);
            return fail();
        }
        const auto u = static_cast<zip_uint64_t>(idx);
        if (libzip().zip_set_file_compression(z, u, e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0 ||
            libzip().zip_file_set_dostime(z, u, DOS_TIME, DOS_DATE, 0) != 0)
            return fail();
    }
    // Compression and writing happen here, so most data errors show up now. A failed close leaves
    // the archive open, which is why fail may still discard it.
    if (libzip().zip_close(z) != 0) return fail();
    if (libzip().zip_source_open(buffer) != 0)
        return std::unexpected(std::string(libzip().zip_error_strerror(libzip().zip_source_error(buffer))));
    zip_stat_t st;
    libzip().zip_stat_init(&st);
    std::string out;
    if (libzip().zip_source_stat(buffer, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) out.resize(st.size);
    const zip_int64_t got = libzip().zip_source_read(buffer, out.data(), out.size());
    libzip().zip_source_close(buffer);
    // A short read counts as a failure, so a truncated package is not returned.
    if (got < 0 || static_cast<zip_uint64_t>(got) != out.size())
        return std::unexpected(std::string(libzip().zip_error_strerror(libzip().zip_source_error(buffer))));
    return out;
}

namespace {

// Writes through a hidden work file beside the output, moved into place only
// when complete, so a failure never leaves a partial file at the output path.
std::expected<void, std::string> write_whole(const std::filesystem::path& out, std::string_view ext,
                                             const std::function<std::expected<void, std::string>(const std::filesystem::path&)>& fill) {
    // A bare file name has an empty parent path. The work file must stand in the output's own
    // folder, because a rename cannot cross file systems.
    std::filesystem::path folder = out.parent_path();
    if (folder.empty()) folder = ".";
    auto work = create_work_file(folder, ext);
    if (!work) return std::unexpected(work.error().message());
    // temps holds the work path through each early return below and lets go only after the move
    // has succeeded.
    TempPaths temps;
    temps.add(*work);
    if (auto r = fill(*work); !r) return r;
    if (auto moved = rename_with_retry(*work, out); !moved) return std::unexpected(moved.error().message());
    temps.release(*work);
    return {};
}

std::expected<void, std::string> write_bytes(const std::filesystem::path& out, std::string_view ext, std::string_view bytes) {
    // The lambda keeps just a view of the bytes. That is enough because write_whole runs it before
    // returning, while the caller's string still exists.
    return write_whole(out, ext, [bytes](const std::filesystem::path& work) -> std::expected<void, std::string> {
        if (auto w = write_file(work, bytes); !w) return std::unexpected(w.error().message());
        return {};
    });
}

}  // namespace

// Gives one name per sheet, in order and unique without regard to ASCII case. "Data", "data",
// "Data" become "Data", "data (2)", "Data (3)": the third starts at 2 again because its base
// differs in case, finds "data (2)" taken and moves on.
std::vector<std::string> xlsx_sheet_names(const std::vector<Sheet>& sheets) {
    std::vector<std::string> names;
    names.reserve(sheets.size());
    // Names taken so far, in ASCII lower case, and for each base the number
    // to try next: every smaller one was taken already and stays taken, so
    // a workbook of many equal names costs no rescan from 2.
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, unsigned> next_number;
    for (const auto& sheet : sheets) {
        const std::string base = base_sheet_name(sheet.name);
        std::string candidate = base;
        unsigned& n = next_number.try_emplace(base, 2).first->second;
        while (taken.contains(ascii_lower(candidate))) {
            const std::string suffix = fmt::format(" ({})", n++);
            // The base is cut, not the number: " (2)" takes 4 units, so 27 of the 31 remain for
            // the base. The suffix is ASCII, so its size in bytes equals its UTF-16 units.
            candidate = std::string(prefix_utf16(base, MAX_SHEET_NAME_UNITS - suffix.size())) + suffix;
        }
        taken.insert(ascii_lower(candidate));
        names.push_back(std::move(candidate));
    }
    return names;
}

// Builds the whole content part as one string. The N styles say how a value is displayed, and each
// ce style ties one of them to cells; append_cell refers to the ce names only.
std::string ods_content_xml(const std::vector<Sheet>& sheets) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" office:version=\"1.2\">"
        // Without data styles an office suite shows dates as day counts and booleans as 1 and 0.
        "<office:automatic-styles>"
        "<number:boolean-style style:name=\"N1\"><number:boolean/></number:boolean-style>"
        "<number:date-style style:name=\"N2\"><number:year number:style=\"long\"/><number:text>-</number:text>"
        "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
        "</number:date-style>"
        "<number:date-style style:name=\"N3\"><number:year number:style=\"long\"/><number:text>-</number:text>"
        "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
        "<number:text> </number:text><number:hours number:style=\"long\"/><number:text>:</number:text>"
        "<number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/>"
        "</number:date-style>"
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>"
        "<style:style style:name=\"ce2\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>"
        "<style:style style:name=\"ce3\" style:family=\"table-cell\" style:data-style-name=\"N3\"/>"
        "</office:automatic-styles>"
        "<office:body><office:spreadsheet>";
    for (const auto& sheet : sheets) {
        out += fmt::format("<table:table table:name=\"{}\">", xml_text(sheet.name));
        for (const auto& row : sheet.rows) {
            out += "<table:table-row>";
            for (const auto& cell : row) append_cell(out, cell);
            out += "</table:table-row>";
        }
        out += "</table:table>";
    }
    out += "</office:spreadsheet></office:body></office:document-content>";
    return out;
}

std::expected<std::string, std::string> ods_package(const std::vector<Sheet>& sheets) {
    const std::string content = ods_content_xml(sheets);
    // The format wants the mimetype entry first and uncompressed, so that a program can recognise
    // the file from its opening bytes without unpacking anything.
    return sheet_detail::zip_in_memory({{"mimetype", ODS_MIMETYPE, true},
                          {"META-INF/manifest.xml", ODS_MANIFEST, false},
                          {"content.xml", content, false}});
}

// The format argument alone decides what is written; the extension of the output path is not
// consulted.
std::expected<void, std::string> write_sheets(const std::vector<Sheet>& sheets, const std::filesystem::path& output,
                                              SheetFormat format, const std::atomic<bool>* cancel) {
    switch (format) {
    case SheetFormat::Xlsx:
        return write_whole(output, "xlsx",
                           [&](const std::filesystem::path& work) { return write_xlsx(sheets, work, cancel); });
    case SheetFormat::Ods: {
        // A failure returns from here before a work file has been created.
        auto bytes = TRY(ods_package(sheets));
        return write_bytes(output, "ods", bytes);
    }
    case SheetFormat::Csv:
    case SheetFormat::Tsv: {
        const char delim = format == SheetFormat::Csv ? ',' : '\t';
        // Delimited text holds a single table, so only the first sheet is written. With no sheets
        // at all the file is empty.
        const std::string text = sheets.empty() ? std::string{} : write_delimited(sheets.front().rows, delim);
        return write_bytes(output, format == SheetFormat::Csv ? "csv" : "tsv", text);
    }
    }
    return std::unexpected(std::string("unknown spreadsheet format"));
}

// Gives "1 cell was saved without its result and is left empty" or "3 cells were saved without
// their result and are left empty".
std::string formulas_left_empty_text(std::uint64_t n) {
    return fmt::format("{} {} saved without {} result and {} left empty", n, n == 1 ? "cell was" : "cells were",
                       n == 1 ? "its" : "their", n == 1 ? "is" : "are");
}

std::expected<std::vector<std::string>, std::string> convert_sheet(const std::filesystem::path& input,
                                                                   const std::filesystem::path& output,
                                                                   SheetFormat format, const std::atomic<bool>* cancel) {
    // read_workbook takes no cancel flag, so the flag is checked just before and just after it.
    if (cancelled(cancel)) return std::unexpected(std::string(CANCELLED_MESSAGE));
    auto sheets = TRY(read_workbook(input));
    if (cancelled(cancel)) return std::unexpected(std::string(CANCELLED_MESSAGE));
    TRY(write_sheets(sheets, output, format, cancel));
    // Notes do not make the conversion fail: there is one for each sheet with formulas left empty,
    // led by the sheet's name in brackets, and none when nothing is to be told.
    std::vector<std::string> notes;
    for (const Sheet& sheet : sheets)
        if (sheet.formulas_left_empty > 0)
            notes.push_back(fmt::format("[{}] {}", sheet.name, formulas_left_empty_text(sheet.formulas_left_empty)));
    return notes;
}

}  // namespace zk
