#pragma once
// Formulas of workbooks evaluated where a file holds no saved result: the
// common subset of numbers, text, booleans, references to cells and ranges
// (on any sheet), arithmetic, joining and comparing, and the functions SUM,
// AVERAGE, MIN, MAX, COUNT, COUNTA, IF, AND, OR, NOT, ROUND, ABS,
// CONCATENATE, CONCAT, LEN, UPPER, LOWER, DATE, YEAR, MONTH and DAY. Errors
// of the values (a division by zero, text where a number belongs) are
// results, shown as the office suites write them ("#DIV/0!"); a formula
// outside the subset, or one that depends on itself, has no result.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/sheet/sheet.hpp"

namespace zk {

enum class FormulaFailure : std::uint8_t {
    Unsupported,  // a function, name or form outside the subset
    Cycle,        // the formula depends on its own result
};

// What formulas read: the sheets' names and extents and their cells'
// values, a formula cell's value being its result.
class FormulaCells {
public:
    virtual ~FormulaCells() = default;
    // The index of the sheet of that name, in any ASCII case.
    virtual std::optional<std::size_t> sheet_named(std::string_view name) const = 0;
    // Rows and columns from A1 that hold anything: a range is read no further.
    virtual std::pair<std::uint32_t, std::uint32_t> extent(std::size_t sheet) const = 0;
    virtual std::expected<Cell, FormulaFailure> value(std::size_t sheet, std::uint32_t row, std::uint32_t col) = 0;
};

// The result of one formula (its text without the leading "="), on sheet `sheet`.
std::expected<Cell, FormulaFailure> evaluate_formula(std::string_view text, std::size_t sheet, FormulaCells& cells);

// The formulas of a workbook that were saved without results, evaluated
// over its cells, each once; cells with results of their own come from
// `lookup`.
class FormulaBook : public FormulaCells {
public:
    using Lookup = std::function<Cell(std::size_t sheet, std::uint32_t row, std::uint32_t col)>;
    struct Sheet {
        std::string name;
        std::uint32_t rows = 0, cols = 0;  // the extent of its cells
    };
    FormulaBook(std::vector<Sheet> sheets, Lookup lookup);

    void add(std::size_t sheet, std::uint32_t row, std::uint32_t col, std::string text);
    // The results in the order the formulas were added; nothing for a
    // formula that could not be evaluated.
    std::vector<std::optional<Cell>> evaluate_all();

    std::optional<std::size_t> sheet_named(std::string_view name) const override;
    std::pair<std::uint32_t, std::uint32_t> extent(std::size_t sheet) const override;
    std::expected<Cell, FormulaFailure> value(std::size_t sheet, std::uint32_t row, std::uint32_t col) override;

private:
    struct Pending {
        std::string text;
        enum class State : std::uint8_t { Waiting, Running, Done } state = State::Waiting;
        std::expected<Cell, FormulaFailure> result = Cell::empty();
    };
    using Key = std::tuple<std::size_t, std::uint32_t, std::uint32_t>;
    std::expected<Cell, FormulaFailure> run(const Key& key);

    std::vector<Sheet> sheets_;
    Lookup lookup_;
    std::map<Key, Pending> formulas_;
    std::vector<Key> order_;
    int depth_ = 0;
    // Where a chain of formulas grew too long: it is evaluated from there first.
    std::optional<Key> cut_at_;
};

}  // namespace zk
