#pragma once
// Pieces shared by the readers and writers of spreadsheets; not for callers.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheet/sheet.hpp"
#include "core/sheet/sheet_styles.hpp"
#include "core/xml/xml_reader.hpp"
#include "core/xml/zip_part.hpp"

namespace zk::sheet_detail {

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d);
// And back: the days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);

// Appends the UTF-8 form of a code point (invalid ones become U+FFFD).
void append_utf8(std::string& out, std::uint32_t cp);

// Appends UTF-16 code units as UTF-8, pairing surrogates; a lone one becomes U+FFFD.
class Utf16Appender {
public:
    explicit Utf16Appender(std::string& out) : out_(out) {}
    ~Utf16Appender() { flush(); }
    void unit(std::uint32_t u) {
        if (high_ && u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out_, 0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00));
            high_ = 0;
            return;
        }
        flush();
        if (u >= 0xD800 && u <= 0xDBFF) high_ = u;
        else append_utf8(out_, u);
    }
    // Ends a pending high surrogate before other text is appended.
    void flush() {
        if (high_) append_utf8(out_, 0xFFFD);
        high_ = 0;
    }

private:
    std::string& out_;
    std::uint32_t high_ = 0;
};

// A cell as a workbook reader found it, with its position and its style
// index where the reader keeps it: the printed workbook takes them as they are.
using PlacedCell = StyledCell;

// One sheet as a reader hands it over: name and its non-empty cells.
struct RawSheet {
    std::string name;
    std::vector<PlacedCell> cells;
    std::uint64_t formulas_left_empty = 0;  // saved without a result, not evaluated
};

// Counts cells against MAX_WORKBOOK_CELLS and their text against
// MAX_WORKBOOK_TEXT_BYTES across one workbook read: a short shared string
// table or a repeat count can otherwise multiply into terabytes.
class CellBudget {
public:
    // False once the workbook would pass the limit.
    bool take(std::uint64_t n) {
        if (n > MAX_WORKBOOK_CELLS - used_) return false;
        used_ += n;
        return true;
    }
    // `count` copies of a cell.
    bool take_cells(const Cell& cell, std::uint64_t count = 1) {
        if (!take(count)) return false;
        const auto* t = std::get_if<Cell::Text>(&cell.value);
        if (!t || t->value.empty()) return true;
        if (count > (MAX_WORKBOOK_TEXT_BYTES - text_) / t->value.size()) return false;
        text_ += count * t->value.size();
        return true;
    }

private:
    std::uint64_t used_ = 0;
    std::uint64_t text_ = 0;
};

// The message for a workbook past either limit.
std::string too_many_cells_message();

// Lays the reader's cells out on the grid of their used range.
std::expected<Sheet, std::string> build_sheet(RawSheet raw, CellBudget& budget);

// Number-format classification shared by the XLS and XLSX readers.
enum class FormatKind : std::uint8_t { Plain, Date, Duration };
FormatKind builtin_format_kind(unsigned id);
FormatKind format_code_kind(std::string_view code);
// The kind of a number format id: a workbook's own code where it has one, else the built-in.
FormatKind format_id_kind(unsigned id, const std::map<unsigned, FormatKind>& custom);
// The model cell of a number with the given format kind.
Cell number_cell(double value, FormatKind kind);

// The style part of an OOXML workbook: the format kind of every cell
// style, and with `full` what each one looks like (never empty then).
struct XlsxStyles {
    std::vector<FormatKind> kinds;
    std::vector<CellStyle> cells;
};
std::expected<XlsxStyles, std::string> read_xlsx_styles(const ZipPackage& pkg, const std::string& name,
                                                        const std::string& theme_part, bool full);

// What the cells of one worksheet of an OOXML package are read against.
struct SheetContext {
    const std::vector<std::string>& shared;  // shared strings
    const std::vector<FormatKind>& styles;   // by cell XF index
    CellBudget& budget;
};

// Reader error names as they show in a cell ("#Div0" and so on).
enum class ErrorCode : std::uint8_t { Div0, NA, Name, Null, Num, Ref, Value, GettingData };
Cell error_cell(ErrorCode code);
// The code of an error as a cell shows it ("#DIV/0!" and so on).
std::optional<ErrorCode> error_code_from_text(std::string_view text);

// Error codes and RK numbers as both binary Excel formats store them.
Cell biff_error_cell(std::uint8_t code);
double rk_number(std::uint32_t rk);

// An attribute's number; the fallback when it is absent or malformed.
unsigned parse_unsigned(std::optional<std::string_view> s, unsigned fallback);
double parse_real(std::optional<std::string_view> s, double fallback);

// The name after the namespace prefix.
inline std::string_view local_name(std::string_view qname) {
    const size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// Calls fn(event) for every event of an XML part; fn returns an error text to stop.
template <class F>
std::expected<void, std::string> walk_xml(std::string_view part_name, std::string_view doc, F&& fn) {
    xml::Reader reader(doc);
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(std::string(part_name) + ": " + ev.error());
        if (!*ev) return {};
        if (auto r = fn(**ev); !r) return r;
    }
}

// A package part read whole; the error names the part.
std::expected<std::string, std::string> read_part(const ZipPackage& pkg, std::string_view name);

struct Relationship {
    std::string type;    // the last segment of the type URI
    std::string target;  // resolved part name
    bool external = false;
};
// The relationships of a package part by id ("" for the package root); none when it has no .rels part.
std::expected<std::map<std::string, Relationship>, std::string> read_rels(const ZipPackage& pkg,
                                                                           std::string_view source_part);
// An OOXML workbook package: its workbook part (from the root relationships,
// else the usual name), that part's relationships and the parts they name.
struct WorkbookPackage {
    ZipPackage pkg;
    std::string workbook;
    std::map<std::string, Relationship> rels;
    std::string shared_strings;  // empty when there are none
    std::string styles;          // empty when there are none
    std::string theme;           // empty when there is none
};
// "Cannot detect file format" when the workbook part is missing.
std::expected<WorkbookPackage, std::string> open_workbook_package(const std::filesystem::path& path,
                                                                  std::string_view usual_workbook);

struct ZipEntry {
    std::string_view name;
    std::string_view data;
    bool stored;  // else deflated
};
// A ZIP archive built in memory, entries in order, each dated 1980-01-01 00:00.
std::expected<std::string, std::string> zip_in_memory(const std::vector<ZipEntry>& entries);

// The workbook readers; each fails with a message text.
std::expected<std::vector<RawSheet>, std::string> read_xls(const std::filesystem::path& path, CellBudget& budget);
std::expected<std::vector<RawSheet>, std::string> read_xlsx(const std::filesystem::path& path, CellBudget& budget);
std::expected<std::vector<RawSheet>, std::string> read_xlsb(const std::filesystem::path& path, CellBudget& budget);
std::expected<std::vector<RawSheet>, std::string> read_ods(const std::filesystem::path& path, CellBudget& budget);

}  // namespace zk::sheet_detail
