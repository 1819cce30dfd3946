// Excel binary workbooks (.xlsb): OOXML packaging around BIFF12 record streams.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/sheet/compound_file.hpp"
#include "core/sheet/internal.hpp"
#include "platform/try.hpp"

namespace zk::sheet_detail {

namespace {

// Record types used here; every other record is skipped.
constexpr std::uint32_t B_ROW_HDR = 0, B_CELL_BLANK = 1, B_CELL_RK = 2, B_CELL_ERROR = 3, B_CELL_BOOL = 4,
                        B_CELL_REAL = 5, B_CELL_ST = 6, B_CELL_ISST = 7, B_FMLA_STRING = 8, B_FMLA_NUM = 9,
                        B_FMLA_BOOL = 10, B_FMLA_ERROR = 11, B_SST_ITEM = 19, B_CELL_RSTRING = 62, B_FMT = 44, B_XF = 47,
                        B_BEGIN_SHEET_DATA = 145, B_END_SHEET_DATA = 146, B_BUNDLE_SH = 156,
                        B_BEGIN_CELL_XFS = 617, B_END_CELL_XFS = 618;

// The grid the format can address.
constexpr std::uint32_t GRID_ROWS = 1u << 20, GRID_COLS = 1u << 14;

std::string cut_short(std::string_view part) { return fmt::format("{}: a record is cut short", part); }

// Little-endian fields of one record body; reading past its end clears ok().
class Body {
public:
    explicit Body(std::string_view b) : b_(b) {}
    bool ok() const { return ok_; }
    std::uint8_t u8() { return have(1) ? static_cast<std::uint8_t>(b_[(at_ += 1) - 1]) : 0; }
    std::uint16_t u16() { return have(2) ? sheet_detail::u16(b_, (at_ += 2) - 2) : 0; }
    std::uint32_t u32() { return have(4) ? sheet_detail::u32(b_, (at_ += 4) - 4) : 0; }
    double f64() { return have(8) ? sheet_detail::f64(b_, (at_ += 8) - 8) : 0; }
    // XLWideString: a count of UTF-16 units, then the units.
    std::string wide() {
        const std::uint32_t cch = u32();
        return units(cch);
    }
    // XLNullableWideString: a count of 0xFFFFFFFF stands for no string.
    std::optional<std::string> nullable_wide() {
        const std::uint32_t cch = u32();
        if (cch == 0xFFFFFFFF) return std::nullopt;
        return units(cch);
    }

private:
    bool have(std::uint64_t n) {
        if (ok_ && n <= b_.size() - at_) return true;
        ok_ = false;
        return false;
    }
    std::string units(std::uint32_t cch) {
        std::string out;
        if (!have(std::uint64_t{cch} * 2)) return out;
        out.reserve(cch);
        Utf16Appender utf16(out);
        for (std::uint32_t i = 0; i < cch; ++i, at_ += 2) utf16.unit(sheet_detail::u16(b_, at_));
        utf16.flush();
        return out;
    }

    std::string_view b_;
    size_t at_ = 0;
    bool ok_ = true;
};

struct Record {
    std::uint32_t type = 0;
    std::string_view body;
};

// Walks a part's records: a type of one or two bytes and a size of one to
// four bytes, seven bits each, the high bit saying another byte follows.
class Records {
public:
    Records(std::string_view part, std::string_view data) : part_(part), d_(data) {}

    // False at the end of the part.
    std::expected<bool, std::string> next(Record& r) {
        if (at_ >= d_.size()) return false;
        std::uint32_t type = 0, size = 0;
        if (!varint(type, 2) || !varint(size, 4) || size > d_.size() - at_) return std::unexpected(cut_short(part_));
        r.type = type;
        r.body = d_.substr(at_, size);
        at_ += size;
        return true;
    }

private:
    bool varint(std::uint32_t& v, int max_bytes) {
        v = 0;
        for (int i = 0; i < max_bytes; ++i) {
            if (at_ >= d_.size()) return false;
            const auto b = static_cast<std::uint8_t>(d_[at_++]);
            v |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) return true;
        }
        return false;  // the last byte may not ask for more
    }

    std::string_view part_;
    std::string_view d_;
    size_t at_ = 0;
};

// Calls fn(record) for every record of a part; fn returns an error text to stop.
template <class F>
std::expected<void, std::string> walk_records(std::string_view part, std::string_view data, F&& fn) {
    Records recs(part, data);
    Record r;
    for (;;) {
        auto more = TRY(recs.next(r));
        if (!more) return {};
        if (auto done = fn(r); !done) return done;
    }
}

struct SheetEntry {
    std::string name;
    std::string part;
};

// The worksheets of workbook.bin in workbook order, resolved through its relationships.
std::expected<std::vector<SheetEntry>, std::string> read_sheet_list(const ZipPackage& pkg, const std::string& workbook,
                                                                    const std::map<std::string, Relationship>& rels) {
    auto doc = TRY(read_part(pkg, workbook));
    std::vector<SheetEntry> out;
    TRY(walk_records(workbook, doc, [&](const Record& r) -> std::expected<void, std::string> {
        if (r.type != B_BUNDLE_SH) return {};
        Body b(r.body);
        b.u32();  // visibility
        b.u32();  // tab id
        auto rel_id = b.nullable_wide();
        std::string name = b.wide();
        if (!b.ok()) return std::unexpected(cut_short(workbook));
        auto it = rel_id ? rels.find(*rel_id) : rels.end();
        // Chart sheets, dialog sheets and macro sheets hold no cell values of their own here.
        if (it == rels.end() || it->second.type != "worksheet" || it->second.external) return {};
        out.push_back({std::move(name), it->second.target});
        return {};
    }));
    return out;
}

std::expected<std::vector<std::string>, std::string> read_shared_strings(const ZipPackage& pkg,
                                                                         const std::string& name) {
    std::vector<std::string> out;
    if (name.empty() || !pkg.contains(name)) return out;
    auto doc = TRY(read_part(pkg, name));
    TRY(walk_records(name, doc, [&](const Record& r) -> std::expected<void, std::string> {
        if (r.type != B_SST_ITEM) return {};
        Body b(r.body);
        b.u8();  // rich-text and phonetic flags: the runs after the text are not needed
        std::string s = b.wide();
        if (!b.ok()) return std::unexpected(cut_short(name));
        out.push_back(std::move(s));
        return {};
    }));
    return out;
}

// The format kind of each cell XF, in the order cells refer to them.
std::expected<std::vector<FormatKind>, std::string> read_style_kinds(const ZipPackage& pkg, const std::string& name) {
    std::vector<FormatKind> out;
    if (name.empty() || !pkg.contains(name)) return out;
    auto doc = TRY(read_part(pkg, name));
    std::map<unsigned, FormatKind> custom;
    std::vector<unsigned> xf_formats;
    bool in_cell_xfs = false;
    TRY(walk_records(name, doc, [&](const Record& r) -> std::expected<void, std::string> {
        Body b(r.body);
        switch (r.type) {
        case B_BEGIN_CELL_XFS: in_cell_xfs = true; break;
        case B_END_CELL_XFS: in_cell_xfs = false; break;
        case B_FMT: {
            const unsigned id = b.u16();
            const std::string code = b.wide();
            if (!b.ok()) return std::unexpected(cut_short(name));
            custom[id] = format_code_kind(code);
            break;
        }
        case B_XF:
            // Cell style XFs sit in their own collection; cells refer to cell XFs only.
            if (!in_cell_xfs) break;
            b.u16();  // parent style
            xf_formats.push_back(b.u16());
            if (!b.ok()) return std::unexpected(cut_short(name));
            break;
        default: break;
        }
        return {};
    }));
    for (unsigned id : xf_formats) out.push_back(format_id_kind(id, custom));
    return out;
}

std::expected<std::vector<PlacedCell>, std::string> read_worksheet(const ZipPackage& pkg, const std::string& name,
                                                                   const SheetContext& ctx) {
    auto doc = TRY(read_part(pkg, name));
    std::vector<PlacedCell> cells;
    bool in_data = false;
    std::uint32_t row = 0;

    TRY(walk_records(name, doc, [&](const Record& r) -> std::expected<void, std::string> {
        if (r.type == B_BEGIN_SHEET_DATA || r.type == B_END_SHEET_DATA) {
            in_data = r.type == B_BEGIN_SHEET_DATA;
            return {};
        }
        const bool cell_record = r.type <= B_FMLA_ERROR || r.type == B_CELL_RSTRING;
        if (!in_data || !cell_record || r.type == B_CELL_BLANK) return {};
        Body b(r.body);
        if (r.type == B_ROW_HDR) {
            row = b.u32();
            if (!b.ok()) return std::unexpected(cut_short(name));
            return {};
        }
        // Every cell record starts with its column and its cell XF (low 24 bits).
        const std::uint32_t col = b.u32();
        const std::uint32_t style = b.u32() & 0xFFFFFF;
        const FormatKind kind = style < ctx.styles.size() ? ctx.styles[style] : FormatKind::Plain;
        Cell cell;
        switch (r.type) {
        case B_CELL_RK: cell = number_cell(rk_number(b.u32()), kind); break;
        case B_CELL_REAL:
        case B_FMLA_NUM: cell = number_cell(b.f64(), kind); break;
        case B_CELL_ERROR:
        case B_FMLA_ERROR: cell = biff_error_cell(b.u8()); break;
        case B_CELL_BOOL:
        case B_FMLA_BOOL: cell = Cell::boolean(b.u8() != 0); break;
        case B_CELL_RSTRING:
            b.u8();  // rich-text and phonetic flags; the runs after the text are not needed
            [[fallthrough]];
        case B_CELL_ST:
        case B_FMLA_STRING: {
            std::string s = b.wide();
            if (!s.empty()) cell = Cell::text(std::move(s));
            break;
        }
        case B_CELL_ISST: {
            const std::uint32_t i = b.u32();
            if (!b.ok()) break;
            if (i >= ctx.shared.size()) return std::unexpected(name + ": a cell refers to a missing shared string");
            if (!ctx.shared[i].empty()) cell = Cell::text(ctx.shared[i]);
            break;
        }
        default: break;
        }
        // A formula's cached value is followed by its flags and its token stream, which are not read.
        if (!b.ok()) return std::unexpected(cut_short(name));
        if (row >= GRID_ROWS || col >= GRID_COLS) return std::unexpected(name + ": a cell lies outside the sheet grid");
        if (cell.is_empty()) return {};
        if (!ctx.budget.take_cells(cell)) return std::unexpected(too_many_cells_message());
        cells.push_back({row, col, std::move(cell)});
        return {};
    }));
    return cells;
}

}  // namespace

std::expected<std::vector<RawSheet>, std::string> read_xlsb(const std::filesystem::path& path, CellBudget& budget) {
    auto wb = TRY(open_workbook_package(path, "xl/workbook.bin"));
    auto entries = TRY(read_sheet_list(wb.pkg, wb.workbook, wb.rels));
    auto shared = TRY(read_shared_strings(wb.pkg, wb.shared_strings));
    auto styles = TRY(read_style_kinds(wb.pkg, wb.styles));
    const SheetContext ctx{shared, styles, budget};

    std::vector<RawSheet> out;
    for (auto& e : entries) {
        auto cells = TRY(read_worksheet(wb.pkg, e.part, ctx));
        out.push_back({std::move(e.name), std::move(cells)});
    }
    return out;
}

}  // namespace zk::sheet_detail
