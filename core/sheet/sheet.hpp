#pragma once
// Spreadsheets as read from CSV/TSV text and workbooks, and their writers.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/text.hpp"

namespace zk {

struct Cell {
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    struct Number {
        double value = 0;
        bool operator==(const Number&) const = default;
    };
    struct Text {
        std::string value;
        bool operator==(const Text&) const = default;
    };
    struct Bool {
        bool value = false;
        bool operator==(const Bool&) const = default;
    };
    // Days since 1899-12-30 00:00; the fraction is the time of day.
    struct Date {
        double serial = 0;
        bool has_time = false;
        bool operator==(const Date&) const = default;
    };

    std::variant<Empty, Number, Text, Bool, Date> value;

    static Cell empty() { return Cell{Empty{}}; }
    static Cell number(double v) { return Cell{Number{v}}; }
    static Cell text(std::string v) { return Cell{Text{std::move(v)}}; }
    static Cell boolean(bool v) { return Cell{Bool{v}}; }
    static Cell date(double serial, bool has_time) { return Cell{Date{serial, has_time}}; }

    bool is_empty() const { return std::holds_alternative<Empty>(value); }
    bool operator==(const Cell&) const = default;
};

using SheetRow = std::vector<Cell>;

struct Sheet {
    std::string name;
    // rows[r][c] is the cell at zero-based row r, column c; rows may differ in length.
    std::vector<SheetRow> rows;
    // Formula cells saved without their result that could not be evaluated
    // either: they are empty.
    std::uint64_t formulas_left_empty = 0;
};

// What became of a sheet's formula cells left empty: "2 cells were saved
// without their result and are left empty".
std::string formulas_left_empty_text(std::uint64_t cells);

enum class SheetFormat : std::uint8_t { Xlsx, Ods, Csv, Tsv };

// Upper bound on the cells of one workbook read into memory (grid cells,
// empty ones included), so a tiny file cannot demand gigabytes.
inline constexpr std::uint64_t MAX_WORKBOOK_CELLS = 30'000'000;
// Upper bound on the bytes of cell text of one workbook, for the same reason.
inline constexpr std::uint64_t MAX_WORKBOOK_TEXT_BYTES = 1ull << 30;

// Reading. The list is never empty; an error is a message text.
std::expected<std::vector<Sheet>, std::string> read_workbook(const std::filesystem::path& path);

// Parses delimited text (BOM already removed or not) into one sheet.
Sheet parse_delimited(std::string_view bytes, std::string name, bool force_tab);

Cell cell_from_text(std::string_view field, bool quoted);
std::string cell_display_text(const Cell& cell);
std::string format_number(double value);
std::string format_serial_date(double serial, bool has_time, char separator);

// Writing. Nothing is left at the output path when a conversion fails.
// With a cancel flag, long work looks at it between rows and sheets and
// stops with CANCELLED_MESSAGE once it is set.
inline constexpr std::string_view CANCELLED_MESSAGE = "cancelled";
// The notes of the conversion: the formula cells it had to leave empty.
std::expected<std::vector<std::string>, std::string> convert_sheet(const std::filesystem::path& input,
                                                                   const std::filesystem::path& output,
                                                                   SheetFormat format,
                                                                   const std::atomic<bool>* cancel = nullptr);
std::expected<void, std::string> write_sheets(const std::vector<Sheet>& sheets,
                                              const std::filesystem::path& output, SheetFormat format,
                                              const std::atomic<bool>* cancel = nullptr);
std::string write_delimited(const std::vector<SheetRow>& rows, char delimiter);

// Building blocks exposed for the writers' callers and for tests.
std::string ods_content_xml(const std::vector<Sheet>& sheets);
std::expected<std::string, std::string> ods_package(const std::vector<Sheet>& sheets);
// Worksheet names as the XLSX writer gives them, in order: cleaned, cut at 31
// UTF-16 units and made unique ignoring ASCII case.
std::vector<std::string> xlsx_sheet_names(const std::vector<Sheet>& sheets);

}  // namespace zk
