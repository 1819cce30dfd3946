// Choosing a reader and laying reader cells out on the sheet grid.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/catalog/catalog.hpp"
#include "core/sheet/internal.hpp"
#include "core/xml/zip_part.hpp"
#include "core/sheet/sheet.hpp"
#include "platform/io.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace sheet_detail {

// Picks a reader for a workbook file and lays the loose cells it returns out as rows.
// read_workbook goes by the extension and looks into the file only when that is not one it knows;
// delimited text goes straight to parse_delimited. For the other formats read_kind yields raw
// sheets, and build_sheet places each on a grid under a cell budget shared by the whole workbook.
// The helpers before them tell date and duration formats from plain ones, make cells for numbers
// and errors, and put U+FFFD in place of invalid code points.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    zk::append_utf8(out, static_cast<char32_t>(cp));
}

std::expected<std::string, std::string> read_part(const ZipPackage& pkg, std::string_view name) {
    auto bytes = pkg.read(name);
    if (!bytes) return std::unexpected(fmt::format("{}: {}", name, bytes.error()));
    return bytes;
}

std::string too_many_cells_message() {
    // The message spells the limits out, so changing either one stops the build until the text is
    // changed too.
    static_assert(MAX_WORKBOOK_CELLS == 30'000'000 && MAX_WORKBOOK_TEXT_BYTES == 1ull << 30, "keep the message in step");
    return "the spreadsheet has more than 30,000,000 cells or 1 GiB of text, too much to read";
}

// Goes over the cells twice: first to find the range that holds values, then to move them into
// place. Rows and columns keep their absolute positions. A sheet without values keeps its name and
// has no rows.
std::expected<Sheet, std::string> build_sheet(RawSheet raw, CellBudget& budget) {
    Sheet sheet;
    sheet.name = std::move(raw.name);
    sheet.formulas_left_empty = raw.formulas_left_empty;
    std::uint32_t top = UINT32_MAX, left = UINT32_MAX, bottom = 0, right = 0;
    bool any = false;
    for (const auto& pc : raw.cells) {
        if (pc.cell.is_empty()) continue;
        any = true;
        top = std::min(top, pc.row);
        left = std::min(left, pc.col);
        bottom = std::max(bottom, pc.row);
        right = std::max(right, pc.col);
    }
    if (!any) return sheet;
    // Rows above the range hold no cells; each range row starts at column 0.
    const std::uint64_t width = std::uint64_t{right} + 1;
    const std::uint64_t range_rows = std::uint64_t{bottom} - top + 1;
    // The empty rows above the range cost one each, the range its full area: cells at (2,1) and
    // (4,3) take 2, then 3 x 4 = 12. The division comes before the product because both sides can
    // reach 2^32, and their product would wrap to 0 in 64 bits.
    if (!budget.take(top) || range_rows > MAX_WORKBOOK_CELLS / width || !budget.take(range_rows * width))
        return std::unexpected(too_many_cells_message());
    sheet.rows.resize(std::uint64_t{bottom} + 1);
    // r has 64 bits, so the loop ends even when bottom is the largest 32-bit value.
    for (std::uint64_t r = top; r <= bottom; ++r) sheet.rows[r].resize(width);
    for (auto& pc : raw.cells) {
        if (pc.cell.is_empty()) continue;
        // When two cells share a position, the later one wins.
        sheet.rows[pc.row][pc.col] = std::move(pc.cell);
    }
    return sheet;
}

FormatKind builtin_format_kind(unsigned id) {
    // Must come before the ranges, since 46 also lies within 45 to 47.
    if (id == 46) return FormatKind::Duration;
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return FormatKind::Date;
    return FormatKind::Plain;
}

// Looks for date letters outside quoted text, escapes and brackets. "yyyy-mm" is a date, "0.0\"
// days\"" is plain because the quoted part is skipped, and "[h]:mm" is a duration. An unclosed
// quote or bracket ends the scan with what was found so far.
FormatKind format_code_kind(std::string_view code) {
    bool date = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const size_t end = code.find('"', i + 1);
            if (end == std::string_view::npos) break;
            i = end;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // the next character is a literal, a padding or a fill
        } else if (c == '[') {
            const size_t end = code.find(']', i + 1);
            if (end == std::string_view::npos) break;
            const std::string_view inner = code.substr(i + 1, end - i - 1);
            const char first = inner.empty() ? '\0' : ascii_lower(inner[0]);
            // Elapsed time is one letter repeated, as in [h] or [mm]. Comparing all letters keeps
            // a colour such as [Magenta] from counting as minutes.
            const bool elapsed = (first == 'h' || first == 'm' || first == 's') &&
                                 std::all_of(inner.begin(), inner.end(), [first](char x) {
                                     return ascii_lower(x) == first;
                                 });
            if (elapsed) return FormatKind::Duration;
            i = end;
        } else if (c == ';') {
            break;  // the first section decides
        } else {
            switch (ascii_lower(c)) {
            case 'y': case 'm': case 'd': case 'h': case 's': date = true; break;
            default: break;
            }
        }
    }
    return date ? FormatKind::Date : FormatKind::Plain;
}

FormatKind format_id_kind(unsigned id, const std::map<unsigned, FormatKind>& custom) {
    auto it = custom.find(id);
    // A format defined by the workbook wins over the built-in meaning of the same number.
    return it != custom.end() ? it->second : builtin_format_kind(id);
}

Cell number_cell(double value, FormatKind kind) {
    // A duration stays a plain number, as only Date makes a date cell. A fraction means a time of
    // day: 45000 is a date alone, 45000.5 has a time.
    if (kind != FormatKind::Date) return Cell::number(value);
    return Cell::date(value, value - std::trunc(value) != 0);
}

Cell error_cell(ErrorCode code) {
    // Indexed by the value of ErrorCode, so the order must follow that enum. The spellings differ
    // from those that error_code_from_text accepts.
    static constexpr const char* NAMES[] = {"#Div0", "#NA", "#Name", "#Null", "#Num", "#Ref", "#Value", "#GettingData"};
    return Cell::text(NAMES[static_cast<unsigned>(code)]);
}

std::optional<ErrorCode> error_code_from_text(std::string_view text) {
    static const std::pair<std::string_view, ErrorCode> CODES[] = {
        {"#DIV/0!", ErrorCode::Div0}, {"#N/A", ErrorCode::NA},     {"#NAME?", ErrorCode::Name},
        {"#NULL!", ErrorCode::Null},  {"#NUM!", ErrorCode::Num},   {"#REF!", ErrorCode::Ref},
        {"#VALUE!", ErrorCode::Value}, {"#GETTING_DATA", ErrorCode::GettingData},
    };
    for (const auto& [t, c] : CODES)
        if (t == text) return c;
    return std::nullopt;
}

}  // namespace sheet_detail

namespace {

using namespace sheet_detail;

// Keeps the case of the extension, unlike lower_extension.
std::string raw_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return ext;
}

enum class WorkbookKind { Xls, Xlsx, Xlsb, Ods, Unknown };

// Which format a file holds, from its first bytes and, for ZIP packages, its parts.
std::expected<WorkbookKind, std::string> sniff_workbook(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(IoError::from_errno(errno).message());
    unsigned char head[8] = {};
    ssize_t got = 0;
    // A read may return fewer bytes than asked for, so it repeats until 8 are there or the file
    // ends. An interrupted call is tried again.
    while (got < 8) {
        const ssize_t n = ::read(fd.get(), head + got, sizeof head - static_cast<size_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    static constexpr unsigned char OLE_MAGIC[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (got == 8 && std::memcmp(head, OLE_MAGIC, 8) == 0) return WorkbookKind::Xls;
    if (got < 4 || std::memcmp(head, "PK\x03\x04", 4) != 0) return WorkbookKind::Unknown;
    auto pkg = ZipPackage::open_file(path);
    // A package that cannot be opened counts as unknown, so the caller reports an undetected
    // format and not a ZIP error.
    if (!pkg) return WorkbookKind::Unknown;
    if (pkg->contains("xl/workbook.xml")) return WorkbookKind::Xlsx;
    if (pkg->contains("xl/workbook.bin")) return WorkbookKind::Xlsb;
    if (pkg->contains("content.xml")) return WorkbookKind::Ods;
    return WorkbookKind::Unknown;
}

std::expected<std::vector<RawSheet>, std::string> read_kind(WorkbookKind kind, const std::filesystem::path& path,
                                                            CellBudget& budget) {
    switch (kind) {
    case WorkbookKind::Xls: return read_xls(path, budget);
    case WorkbookKind::Xlsx: return read_xlsx(path, budget);
    case WorkbookKind::Ods: return read_ods(path, budget);
    case WorkbookKind::Xlsb: return read_xlsb(path, budget);
    case WorkbookKind::Unknown: break;
    }
    return std::unexpected(std::string("Cannot detect file format"));
}

}  // namespace

std::expected<std::vector<Sheet>, std::string> read_workbook(const std::filesystem::path& path) {
    const std::string ext = lower_extension(path);
    if (ext == "csv" || ext == "tsv" || ext == "txt") {
        auto bytes = read_file_bytes(path);
        if (!bytes) return std::unexpected(bytes.error().message());
        const auto name_path = path.filename();
        // The file's stem serves as the sheet name. File names may hold any bytes, hence the
        // conversion to valid UTF-8.
        std::string name = name_path.empty() ? std::string("Sheet1") : to_valid_utf8(path.stem().string());
        std::vector<Sheet> out;
        out.push_back(parse_delimited(*bytes, std::move(name), ext == "tsv"));
        return out;
    }

    // The comparison below minds case, so "XLSX" in capitals matches nothing and the format is
    // found from the content.
    const std::string raw = raw_extension(path);
    WorkbookKind kind = WorkbookKind::Unknown;
    if (raw == "xls" || raw == "xla") kind = WorkbookKind::Xls;
    else if (raw == "xlsx" || raw == "xlsm" || raw == "xlam") kind = WorkbookKind::Xlsx;
    else if (raw == "xlsb") kind = WorkbookKind::Xlsb;
    else if (raw == "ods") kind = WorkbookKind::Ods;
    else {
        kind = TRY(sniff_workbook(path));
    }

    CellBudget reader_budget;
    auto raw_sheets = TRY(read_kind(kind, path, reader_budget));
    // The grid has a budget of its own because it can be far larger than the list of cells: two
    // cells at (0,0) and (9999,9999) span 100,000,000 places, over the limit of 30,000,000.
    CellBudget grid_budget;
    std::vector<Sheet> sheets;
    sheets.reserve(raw_sheets.size());
    for (auto& rs : raw_sheets) {
        auto sheet = TRY(build_sheet(std::move(rs), grid_budget));
        sheets.push_back(std::move(sheet));
    }
    // A successful result therefore holds at least one sheet.
    if (sheets.empty()) return std::unexpected(std::string("the file has no sheets"));
    return sheets;
}

}  // namespace zk
