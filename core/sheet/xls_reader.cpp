// Excel 97-2003 (BIFF8) workbooks.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/sheet/compound_file.hpp"
#include "core/sheet/internal.hpp"
#include "platform/io.hpp"
#include "platform/try.hpp"

namespace zk::sheet_detail {

// An RK number packs a value into 32 bits: bit 1 picks a signed 30-bit integer over the top bits
// of a double, and bit 0 asks for a division by 100. For example 0xC0E7 has both bits set; shifted
// right by two it is 12345, so the result is 123.45.
double rk_number(std::uint32_t rk) {
    double v;
    if (rk & 0x02) {
        // The cast to a signed type comes before the shift so that negative integers keep their
        // sign: 0xFFFFFFFE gives -1.
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        // The 30 stored bits are the high end of a double and the rest is zero, so the two flag
        // bits are masked off first: 0x3FF00001 becomes 0x3FF0000000000000, which is 1.0, and then
        // 0.01.
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 0x01) ? v / 100.0 : v;
}

// Codes with no case of their own, 0x2A among them, come out as NA, so an odd code still gives an
// error cell instead of failing the read.
Cell biff_error_cell(std::uint8_t code) {
    switch (code) {
    case 0x00: return error_cell(ErrorCode::Null);
    case 0x07: return error_cell(ErrorCode::Div0);
    case 0x0F: return error_cell(ErrorCode::Value);
    case 0x17: return error_cell(ErrorCode::Ref);
    case 0x1D: return error_cell(ErrorCode::Name);
    case 0x24: return error_cell(ErrorCode::Num);
    case 0x2B: return error_cell(ErrorCode::GettingData);
    default: return error_cell(ErrorCode::NA);
    }
}

namespace {

constexpr std::uint16_t R_FORMULA = 0x0006, R_EOF = 0x000A, R_FILEPASS = 0x002F, R_CONTINUE = 0x003C,
                        R_BOUNDSHEET = 0x0085, R_MULRK = 0x00BD, R_RSTRING = 0x00D6, R_XF = 0x00E0, R_SST = 0x00FC,
                        R_LABELSST = 0x00FD, R_NUMBER = 0x0203, R_LABEL = 0x0204, R_BOOLERR = 0x0205,
                        R_STRING = 0x0207, R_RK = 0x027E, R_FORMAT = 0x041E, R_BOF = 0x0809;

std::string damaged() { return "the workbook is damaged"; }

struct Record {
    std::uint16_t type = 0;
    std::string_view data;
};

// Walks the records of a substream, one at a time.
class Records {
public:
    Records(std::string_view stream, size_t at) : s_(stream), at_(at) {}
    // False means either the end of the stream or a record whose declared length runs past it.
    // Callers cannot tell these apart here, so they take only an EOF record as a proper end.
    bool next(Record& r) {
        if (at_ + 4 > s_.size()) return false;
        r.type = u16(s_, at_);
        const size_t len = u16(s_, at_ + 2);
        if (at_ + 4 + len > s_.size()) return false;
        r.data = s_.substr(at_ + 4, len);
        at_ += 4 + len;
        return true;
    }
    // The bodies of CONTINUE records that follow directly.
    std::vector<std::string_view> continues() {
        // Meant to be called right after next() has returned the record being continued. It moves
        // past the CONTINUE records, so the caller's own loop goes on with whatever follows them.
        std::vector<std::string_view> out;
        while (at_ + 4 <= s_.size() && u16(s_, at_) == R_CONTINUE) {
            Record r;
            if (!next(r)) break;
            out.push_back(r.data);
        }
        return out;
    }

private:
    std::string_view s_;
    size_t at_;
};

// Reads across a record and its CONTINUE records. A character array that
// crosses into a new segment starts that segment with a fresh flags byte.
class Segments {
public:
    explicit Segments(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}
    bool ok() const { return ok_; }
    bool at_end() {
        settle();
        return seg_ >= parts_.size();
    }

    std::uint8_t byte() {
        settle();
        if (seg_ >= parts_.size()) {
            ok_ = false;
            return 0;
        }
        return static_cast<std::uint8_t>(parts_[seg_][pos_++]);
    }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    std::uint32_t dword() { return static_cast<std::uint32_t>(word()) | (static_cast<std::uint32_t>(word()) << 16); }
    // Unlike chars(), this crosses into a new segment without taking a flags byte, since the
    // skipped data is not characters.
    void skip(std::uint64_t n) {
        while (n > 0 && ok_) {
            settle();
            if (seg_ >= parts_.size()) {
                ok_ = false;
                return;
            }
            const size_t take = static_cast<size_t>(std::min<std::uint64_t>(n, parts_[seg_].size() - pos_));
            pos_ += take;
            n -= take;
        }
    }
    // cch characters, compressed (one byte) or UTF-16, as UTF-8.
    std::string chars(std::uint32_t cch, bool high) {
        // The width can change in the middle of a string. With five characters wanted and three
        // one-byte characters left in the segment, the loop reads those, takes the next segment's
        // first byte as flags, and if its low bit is set reads the last two as UTF-16 units.
        std::string out;
        Utf16Appender utf16(out);
        for (std::uint32_t i = 0; i < cch && ok_; ++i) {
            // settle() must not run before this test: it would step over the segment boundary
            // unnoticed, and the flags byte would be read as a character.
            if (pos_ >= cur_size()) {
                ++seg_;
                pos_ = 0;
                if (seg_ >= parts_.size() || parts_[seg_].empty()) {
                    ok_ = false;
                    break;
                }
                high = (static_cast<std::uint8_t>(parts_[seg_][pos_++]) & 0x01) != 0;
            }
            utf16.unit(high ? word() : byte());
        }
        utf16.flush();
        return out;
    }

private:
    size_t cur_size() const { return seg_ < parts_.size() ? parts_[seg_].size() : 0; }
    // Afterwards either seg_ is past the last segment or pos_ points at a readable byte, which
    // byte() and skip() rely on.
    void settle() {
        while (seg_ < parts_.size() && pos_ >= parts_[seg_].size()) {
            ++seg_;
            pos_ = 0;
        }
    }
    std::vector<std::string_view> parts_;
    size_t seg_ = 0;
    size_t pos_ = 0;
    // Once cleared it stays cleared. Reads past the end give zeros, so a caller may read a whole
    // string and test ok() once afterwards.
    bool ok_ = true;
};

// XLUnicodeRichExtendedString: the shared-strings entry layout.
std::string rich_string(Segments& in, bool wide_count) {
    // The run count and the extension size come before the text, but the data they measure comes
    // after it, so both are kept until the text has been read.
    const std::uint32_t cch = wide_count ? in.word() : in.byte();
    const std::uint8_t flags = in.byte();
    std::uint32_t runs = 0, ext = 0;
    if (flags & 0x08) runs = in.word();
    if (flags & 0x04) ext = in.dword();
    std::string text = in.chars(cch, (flags & 0x01) != 0);
    // Formatting runs take four bytes each. Skipping them and the extension leaves the reader at
    // the next shared string. The sum is made in 64 bits because ext alone can nearly fill 32.
    in.skip(std::uint64_t{runs} * 4 + ext);
    return text;
}

struct Globals {
    struct SheetRef {
        std::string name;
        std::uint32_t offset;
    };
    std::vector<SheetRef> sheets;
    std::vector<std::string> sst;
    std::map<std::uint16_t, std::string> formats;
    // Indexed by XF number: an entry is the number format of the XF record at that position.
    std::vector<std::uint16_t> xf_formats;
};

std::expected<Globals, std::string> read_globals(std::string_view stream) {
    Records recs(stream, 0);
    Record r;
    if (!recs.next(r) || r.type != R_BOF || r.data.size() < 4) return std::unexpected(damaged());
    if (u16(r.data, 0) != 0x0600) return std::unexpected(std::string("only Excel 97 and later .xls workbooks can be read"));
    Globals g;
    while (recs.next(r)) {
        switch (r.type) {
        case R_EOF: return g;
        case R_FILEPASS: return std::unexpected(std::string("the workbook is password-protected"));
        case R_BOUNDSHEET: {
            if (r.data.size() < 8) return std::unexpected(damaged());
            const std::uint8_t kind = static_cast<std::uint8_t>(r.data[5]);
            Segments in({r.data.substr(6)});
            std::string name = rich_string(in, false);
            if (!in.ok()) return std::unexpected(damaged());
            // Worksheets and macro sheets hold cells; charts and code modules do not.
            if (kind == 0 || kind == 1) g.sheets.push_back({std::move(name), u32(r.data, 0)});
            break;
        }
        case R_SST: {
            if (r.data.size() < 8) return std::unexpected(damaged());
            // The second of two counts, the number of distinct strings stored. It only bounds the
            // loop and nothing is reserved from it, so a count larger than the data just ends the
            // loop early.
            const std::uint32_t unique = u32(r.data, 4);
            // The CONTINUE records have to be gathered here; left to the main loop they would be
            // skipped, and the table would break off at the end of the first record.
            std::vector<std::string_view> parts{r.data.substr(8)};
            for (auto c : recs.continues()) parts.push_back(c);
            Segments in(std::move(parts));
            for (std::uint32_t i = 0; i < unique && !in.at_end(); ++i) {
                std::string s = rich_string(in, true);
                if (!in.ok()) return std::unexpected(damaged());
                g.sst.push_back(std::move(s));
            }
            break;
        }
        case R_FORMAT: {
            if (r.data.size() < 5) return std::unexpected(damaged());
            Segments in({r.data.substr(2)});
            std::string code = rich_string(in, true);
            // A format code that cannot be read is dropped rather than failing the workbook;
            // kind_of_xf() then falls back to the built-in meaning of that format number.
            if (in.ok()) g.formats[u16(r.data, 0)] = std::move(code);
            break;
        }
        case R_XF:
            if (r.data.size() >= 4) g.xf_formats.push_back(u16(r.data, 2));
            break;
        default: break;
        }
    }
    // The records ran out before an EOF record, so the substream is incomplete.
    return std::unexpected(damaged());
}

class SheetReader {
public:
    SheetReader(const Globals& g, CellBudget& budget) : g_(g), budget_(budget) {}

    std::expected<std::vector<PlacedCell>, std::string> read(std::string_view stream, std::uint32_t offset) {
        // The previous sheet's read moved this vector away, so it is cleared to start from a known
        // state.
        cells_.clear();
        Records recs(stream, offset);
        Record r;
        if (!recs.next(r) || r.type != R_BOF) return std::unexpected(damaged());
        // A formula with a text result is read in two steps: the FORMULA record leaves its
        // position here, and a later STRING record brings the text. Records in between do not
        // cancel the wait.
        bool string_pending = false;
        std::uint16_t pend_row = 0, pend_col = 0;
        while (recs.next(r)) {
            const std::string_view d = r.data;
            if (r.type == R_EOF) return std::move(cells_);
            if (r.type == R_BOF) {
                // An embedded substream (a chart on the sheet): skip to its end.
                while (recs.next(r) && r.type != R_EOF) {}
                continue;
            }
            if (r.type == R_STRING && string_pending) {
                string_pending = false;
                std::vector<std::string_view> parts{d};
                for (auto c : recs.continues()) parts.push_back(c);
                Segments in(std::move(parts));
                std::string s = rich_string(in, true);
                if (!in.ok()) return std::unexpected(damaged());
                if (!put(pend_row, pend_col, s.empty() ? Cell::empty() : Cell::text(std::move(s))))
                    return std::unexpected(too_many_cells_message());
                continue;
            }
            bool placed = true;
            switch (r.type) {
            case R_NUMBER:
                if (d.size() < 14) return std::unexpected(damaged());
                placed = put(u16(d, 0), u16(d, 2), number_cell(f64(d, 6), kind_of_xf(u16(d, 4))));
                break;
            case R_RK:
                if (d.size() < 10) return std::unexpected(damaged());
                placed = put(u16(d, 0), u16(d, 2), number_cell(rk_number(u32(d, 6)), kind_of_xf(u16(d, 4))));
                break;
            case R_MULRK: {
                if (d.size() < 6) return std::unexpected(damaged());
                const std::uint16_t row = u16(d, 0);
                std::uint16_t col = u16(d, 2);
                // Six-byte entries of XF and RK number follow the four-byte start, and the last
                // two bytes are the final column, not an entry. Three cells make 24 bytes, read at
                // 4, 10 and 16. The loop also stops once the budget refuses a cell.
                for (size_t at = 4; at + 6 <= d.size() - 2 && placed; at += 6, ++col)
                    placed = put(row, col, number_cell(rk_number(u32(d, at + 2)), kind_of_xf(u16(d, at))));
                break;
            }
            case R_LABELSST: {
                if (d.size() < 10) return std::unexpected(damaged());
                const std::uint32_t i = u32(d, 6);
                if (i >= g_.sst.size()) return std::unexpected(damaged());
                const std::string& s = g_.sst[i];
                placed = put(u16(d, 0), u16(d, 2), s.empty() ? Cell::empty() : Cell::text(s));
                break;
            }
            case R_LABEL:
            case R_RSTRING: {
                if (d.size() < 9) return std::unexpected(damaged());
                Segments in({d.substr(6)});
                std::string s = rich_string(in, true);
                if (!in.ok()) return std::unexpected(damaged());
                placed = put(u16(d, 0), u16(d, 2), s.empty() ? Cell::empty() : Cell::text(std::move(s)));
                break;
            }
            case R_BOOLERR:
                if (d.size() < 8) return std::unexpected(damaged());
                // Byte 7 tells what byte 6 holds: an error code when it is not zero, else a
                // boolean.
                placed = put(u16(d, 0), u16(d, 2), d[7] ? biff_error_cell(static_cast<std::uint8_t>(d[6]))
                                                        : Cell::boolean(d[6] != 0));
                break;
            case R_FORMULA: {
                if (d.size() < 20) return std::unexpected(damaged());
                const std::uint16_t row = u16(d, 0), col = u16(d, 2);
                // The result takes bytes 6 to 13. Its top two bytes being 0xFFFF marks a result
                // that is not a number; byte 6 then gives the kind and, for booleans and errors,
                // byte 8 the value. For 1.5 those top bytes are 0x3FF8, so it is read as a double.
                if (u16(d, 12) != 0xFFFF) {
                    placed = put(row, col, number_cell(f64(d, 6), kind_of_xf(u16(d, 4))));
                    break;
                }
                switch (static_cast<std::uint8_t>(d[6])) {
                case 0:  // the value follows in a STRING record
                    string_pending = true;
                    pend_row = row;
                    pend_col = col;
                    break;
                case 1: placed = put(row, col, Cell::boolean(d[8] != 0)); break;
                case 2: placed = put(row, col, biff_error_cell(static_cast<std::uint8_t>(d[8]))); break;
                default: break;
                }
                break;
            }
            default: break;
            }
            if (!placed) return std::unexpected(too_many_cells_message());
        }
        return std::unexpected(damaged());
    }

private:
    FormatKind kind_of_xf(std::uint16_t xf) const {
        if (xf >= g_.xf_formats.size()) return FormatKind::Plain;
        const std::uint16_t fmt = g_.xf_formats[xf];
        // Formats defined in the workbook come first, so a file that redefines a built-in number
        // gets its own code.
        if (auto it = g_.formats.find(fmt); it != g_.formats.end()) return format_code_kind(it->second);
        return builtin_format_kind(fmt);
    }

    // True with nothing stored for an empty cell: only real content counts against the budget, and
    // false means that the budget is used up.
    bool put(std::uint16_t row, std::uint16_t col, Cell cell) {
        if (cell.is_empty()) return true;
        if (!budget_.take_cells(cell)) return false;
        cells_.push_back({row, col, std::move(cell)});
        return true;
    }

    const Globals& g_;
    CellBudget& budget_;
    std::vector<PlacedCell> cells_;
};

}  // namespace

std::expected<std::vector<RawSheet>, std::string> read_xls(const std::filesystem::path& path, CellBudget& budget) {
    auto file = read_file_bytes(path);
    if (!file) return std::unexpected(file.error().message());
    static constexpr char OLE_MAGIC[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
    if (file->size() < 8 || std::memcmp(file->data(), OLE_MAGIC, 8) != 0)
        return std::unexpected(std::string("Cannot detect file format"));
    auto stream = TRY(compound_stream(*file, {"Workbook", "Book"}));
    auto globals = TRY(read_globals(stream));
    std::vector<RawSheet> out;
    // One reader and one budget serve all sheets, so the cell limit is not counted afresh for
    // each.
    SheetReader reader(globals, budget);
    for (const auto& ref : globals.sheets) {
        if (ref.offset >= stream.size()) return std::unexpected(damaged());
        auto cells = TRY(reader.read(stream, ref.offset));
        out.push_back({ref.name, std::move(cells)});
    }
    return out;
}

}  // namespace zk::sheet_detail
