// OpenDocument spreadsheets (.ods).
#include <charconv>
#include <string>
#include <vector>

#include "core/sheet/internal.hpp"
#include "platform/try.hpp"

namespace zk::sheet_detail {

namespace {

using xml::Event;
using xml::EventKind;

// An absent, malformed or zero count means one, so "0", "3x" and "" all give 1. A number too large
// for 64 bits gives UINT64_MAX instead, so that the grid and budget checks in finish_row still see
// it as huge.
std::uint64_t repeat_count(const Event& ev, std::string_view attr) {
    const auto s = ev.attr(attr);
    if (!s) return 1;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    if (ec == std::errc::result_out_of_range) return UINT64_MAX;
    return ec == std::errc{} && p == s->data() + s->size() && v > 0 ? v : 1;
}

// 64 MiB for the text of one cell. check_text compares after an append, so a cell can pass the
// bound by one append before the read stops.
constexpr size_t MAX_CELL_TEXT_BYTES = 64u << 20;

// One run of equal cells in a row as written: the cell and how often it repeats.
struct CellRun {
    // Zero-based column of the first cell in the run. It is 64 bits wide so that a position beyond
    // the 32-bit grid is still held exactly and can be refused in finish_row.
    std::uint64_t col;
    std::uint64_t count;
    Cell cell;
};

// State machine over the XML events of one document: cells gather into runs_, and a closing row
// expands those runs into the last sheet. It serves a single read, which moves the sheets out.
class ContentReader {
public:
    explicit ContentReader(CellBudget& budget) : budget_(budget) {}

    std::expected<std::vector<RawSheet>, std::string> read(std::string_view doc) {
        TRY(walk_xml("content.xml", doc, [this](const Event& ev) { return feed(ev); }));
        return std::move(sheets_);
    }

private:
    std::expected<void, std::string> feed(const Event& ev) {
        // Counts nesting until the skipped element closes: an annotation holding one text:p goes
        // 1, 2, 1, 0. Without this its paragraphs would be added to the cell's text.
        if (skip_depth_ > 0) {
            if (ev.kind == EventKind::Start) ++skip_depth_;
            else if (ev.kind == EventKind::End) --skip_depth_;
            return {};
        }
        if (ev.kind == EventKind::Text) {
            if (in_cell_ && paragraph_open_) text_ += ev.text;
            return check_text();
        }
        const std::string_view n = ev.name;
        if (n == "table:table") {
            if (ev.opens()) {
                sheets_.push_back({std::string(ev.attr("table:name").value_or("")), {}});
                // An empty table element has no end event to clear the flag, so it only adds a
                // sheet without cells.
                in_table_ = ev.kind == EventKind::Start;
                row_ = 0;
            } else {
                in_table_ = false;
            }
            return {};
        }
        if (!in_table_) return {};
        if (n == "table:table-row") {
            if (ev.opens()) {
                row_repeat_ = repeat_count(ev, "table:number-rows-repeated");
                col_ = 0;
                runs_.clear();
            }
            // Tested apart from opens(), because a self-closing element is both: its row must be
            // started and finished in the same event.
            if (ev.closes()) return finish_row();
            return {};
        }
        if (n == "table:table-cell" || n == "table:covered-table-cell") {
            if (ev.opens()) start_cell(ev);
            if (ev.closes()) finish_cell();
            return {};
        }
        if (!in_cell_) return {};
        // Comments and drawings inside a cell are not its value.
        if (n == "office:annotation" || n.starts_with("draw:")) {
            // A self-closing element has no content to skip and no end event; a depth of 1 would
            // swallow what follows it.
            if (ev.kind == EventKind::Start) skip_depth_ = 1;
            return {};
        }
        if (n == "text:p" || n == "text:h") {
            if (ev.opens()) {
                // Counts paragraphs rather than testing text_, so an empty first paragraph still
                // yields its line break.
                if (paragraphs_ > 0) text_ += '\n';
                ++paragraphs_;
                paragraph_open_ = ev.kind == EventKind::Start;
            } else {
                paragraph_open_ = false;
            }
        } else if (paragraph_open_ && ev.opens()) {
            // The cap keeps one element with a huge count from allocating before check_text can
            // look at the size.
            if (n == "text:s") text_.append(std::min<std::uint64_t>(repeat_count(ev, "text:c"), 65536), ' ');
            else if (n == "text:tab") text_ += '\t';
            else if (n == "text:line-break") text_ += '\n';
            return check_text();
        }
        return {};
    }

    // Space elements can swell one cell's text far beyond the part's size.
    std::expected<void, std::string> check_text() const {
        if (text_.size() > MAX_CELL_TEXT_BYTES) return std::unexpected(too_many_cells_message());
        return {};
    }

    // The type and value attributes come with the opening event, so they are kept here until
    // finish_cell, when the paragraphs have been gathered too.
    void start_cell(const Event& ev) {
        in_cell_ = true;
        paragraphs_ = 0;
        paragraph_open_ = false;
        text_.clear();
        col_repeat_ = repeat_count(ev, "table:number-columns-repeated");
        value_type_ = std::string(ev.attr("office:value-type").value_or(""));
        calc_type_ = std::string(ev.attr("calcext:value-type").value_or(""));
        auto take = [&](std::string_view a) { return std::string(ev.attr(a).value_or("")); };
        if (value_type_ == "float" || value_type_ == "percentage" || value_type_ == "currency") value_ = take("office:value");
        else if (value_type_ == "date") value_ = take("office:date-value");
        else if (value_type_ == "time") value_ = take("office:time-value");
        else if (value_type_ == "boolean") value_ = take("office:boolean-value");
        else value_.clear();
        // Stays optional because a present but empty attribute still overrides the paragraphs.
        string_value_ = ev.attr("office:string-value").has_value() ? std::optional(take("office:string-value")) : std::nullopt;
    }

    void finish_cell() {
        in_cell_ = false;
        Cell cell;
        if (value_type_ == "float" || value_type_ == "percentage" || value_type_ == "currency") {
            double d = 0;
            auto [p, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), d);
            // The whole string must parse; something like "12abc" is kept as text rather than cut
            // to 12.
            cell = ec == std::errc{} && p == value_.data() + value_.size() ? Cell::number(d) : Cell::text(value_);
        } else if (value_type_ == "date" || value_type_ == "time") {
            if (!value_.empty()) cell = Cell::text(value_);
        } else if (value_type_ == "boolean") {
            cell = Cell::boolean(value_ == "true" || value_ == "1");
        } else if (calc_type_ == "error") {
            const auto code = error_code_from_text(text_);
            cell = code ? error_cell(*code) : Cell::text(text_);
        } else {
            std::string s = string_value_ ? *string_value_ : text_;
            if (!s.empty()) cell = Cell::text(std::move(s));
        }
        const std::uint64_t count = col_repeat_;
        // Empty runs only move the column on: nothing is expanded for them, so
        // trailing blank columns repeated to the grid's edge cost nothing.
        if (!cell.is_empty()) runs_.push_back({col_, count, std::move(cell)});
        // Saturates instead of wrapping, so a filled cell after an enormous blank run is refused
        // as outside the grid rather than landing in a low column.
        col_ = count > UINT64_MAX - col_ ? UINT64_MAX : col_ + count;
    }

    std::expected<void, std::string> finish_row() {
        const std::uint64_t repeat = row_repeat_;
        if (!runs_.empty()) {
            for (const auto& r : runs_) {
                // The last index, start + count - 1, must fit 32 bits: at column 4294967295 a
                // count of 1 passes and 2 fails. The starts are tested first, so the subtractions
                // cannot wrap.
                if (r.col > UINT32_MAX || r.count > std::uint64_t{UINT32_MAX} + 1 - r.col || row_ > UINT32_MAX ||
                    repeat > std::uint64_t{UINT32_MAX} + 1 - row_)
                    return std::unexpected(std::string("content.xml: a cell lies outside the sheet grid"));
                // With both factors at most 30,000,000 the product stays within 64 bits. Every run
                // is charged to the budget before any cell is stored.
                if (r.count > MAX_WORKBOOK_CELLS || repeat > MAX_WORKBOOK_CELLS || !budget_.take_cells(r.cell, r.count * repeat))
                    return std::unexpected(too_many_cells_message());
            }
            // Rows are handled only inside an open table, so a last sheet exists. Cells are
            // appended row by row with columns ascending.
            auto& cells = sheets_.back().cells;
            for (std::uint64_t dr = 0; dr < repeat; ++dr)
                for (const auto& r : runs_)
                    for (std::uint64_t dc = 0; dc < r.count; ++dc)
                        cells.push_back({static_cast<std::uint32_t>(row_ + dr), static_cast<std::uint32_t>(r.col + dc), r.cell});
        }
        // Blank rows only move the row on, however often they repeat.
        row_ = repeat > UINT64_MAX - row_ ? UINT64_MAX : row_ + repeat;
        runs_.clear();
        return {};
    }

    // Held by reference: the caller's budget must outlive the reader and is drawn down by it.
    CellBudget& budget_;
    std::vector<RawSheet> sheets_;
    bool in_table_ = false;
    bool in_cell_ = false;
    bool paragraph_open_ = false;
    int skip_depth_ = 0;
    std::uint64_t row_ = 0, col_ = 0, row_repeat_ = 1, col_repeat_ = 1;
    unsigned paragraphs_ = 0;
    std::string value_type_, calc_type_, value_, text_;
    std::optional<std::string> string_value_;
    std::vector<CellRun> runs_;
};

}  // namespace

std::expected<std::vector<RawSheet>, std::string> read_ods(const std::filesystem::path& path, CellBudget& budget) {
    auto pkg = TRY(ZipPackage::open_file(path));
    if (!pkg.contains("content.xml")) return std::unexpected(std::string("Cannot detect file format"));
    auto doc = TRY(read_part(pkg, "content.xml"));
    ContentReader reader(budget);
    return reader.read(doc);
}

}  // namespace zk::sheet_detail
