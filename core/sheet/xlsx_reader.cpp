// Office Open XML workbooks (.xlsx, .xlsm, .xlam).
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "core/sheet/internal.hpp"

namespace zk::sheet_detail {

namespace {

using xml::Event;
using xml::EventKind;

// A relationship target resolved against the folder of its source part.
std::string resolve_target(std::string_view source_part, std::string_view target) {
    std::vector<std::string> parts;
    if (!target.starts_with('/')) {
        const size_t slash = source_part.rfind('/');
        std::string_view dir = slash == std::string_view::npos ? std::string_view{} : source_part.substr(0, slash);
        while (!dir.empty()) {
            const size_t s = dir.find('/');
            parts.emplace_back(dir.substr(0, s));
            dir = s == std::string_view::npos ? std::string_view{} : dir.substr(s + 1);
        }
    }
    while (!target.empty()) {
        const size_t s = target.find('/');
        const std::string_view seg = target.substr(0, s);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.emplace_back(seg);
        }
        target = s == std::string_view::npos ? std::string_view{} : target.substr(s + 1);
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

// "xl/workbook.xml" has its relationships in "xl/_rels/workbook.xml.rels".
std::string rels_path_of(std::string_view part) {
    const size_t slash = part.rfind('/');
    const size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
    std::string out(part.substr(0, cut));
    out += "_rels/";
    out += part.substr(cut);
    out += ".rels";
    return out;
}

}  // namespace

std::expected<std::map<std::string, Relationship>, std::string> read_rels(const ZipPackage& pkg,
                                                                           std::string_view source_part) {
    std::map<std::string, Relationship> out;
    const std::string name = rels_path_of(source_part);
    if (!pkg.contains(name)) return out;
    auto doc = read_part(pkg, name);
    if (!doc) return std::unexpected(doc.error());
    auto walked = walk_xml(name, *doc, [&](const Event& ev) -> std::expected<void, std::string> {
        if (!ev.opens() || local_name(ev.name) != "Relationship") return {};
        const auto id = ev.attr("Id");
        const auto type = ev.attr("Type");
        const auto target = ev.attr("Target");
        if (!id || !type || !target) return {};
        Relationship rel;
        const size_t slash = type->rfind('/');
        rel.type = std::string(slash == std::string_view::npos ? *type : type->substr(slash + 1));
        rel.external = ev.attr("TargetMode") == std::optional<std::string_view>("External");
        rel.target = resolve_target(source_part, *target);
        out.emplace(std::string(*id), std::move(rel));
        return {};
    });
    if (!walked) return std::unexpected(walked.error());
    return out;
}

std::expected<WorkbookPackage, std::string> open_workbook_package(const std::filesystem::path& path,
                                                                  std::string_view usual_workbook) {
    auto pkg = ZipPackage::open_file(path);
    if (!pkg) return std::unexpected(pkg.error());
    std::string workbook(usual_workbook);
    auto root_rels = read_rels(*pkg, "");
    if (!root_rels) return std::unexpected(root_rels.error());
    for (const auto& [id, rel] : *root_rels)
        if (rel.type == "officeDocument" && !rel.external) workbook = rel.target;
    if (!pkg->contains(workbook)) return std::unexpected(std::string("Cannot detect file format"));
    auto rels = read_rels(*pkg, workbook);
    if (!rels) return std::unexpected(rels.error());
    WorkbookPackage out{std::move(*pkg), std::move(workbook), std::move(*rels), {}, {}};
    for (const auto& [id, rel] : out.rels) {
        if (rel.external) continue;
        if (rel.type == "sharedStrings") out.shared_strings = rel.target;
        else if (rel.type == "styles") out.styles = rel.target;
    }
    return out;
}

namespace {

// ST_Xstring escapes such as _x000D_ stand for one UTF-16 unit each.
std::string decode_xstring(std::string s) {
    if (s.find("_x") == std::string::npos) return s;
    std::string out;
    out.reserve(s.size());
    Utf16Appender utf16(out);
    for (size_t i = 0; i < s.size();) {
        std::uint32_t unit = 0;
        bool escaped = false;
        if (s[i] == '_' && i + 7 <= s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            auto [p, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, unit, 16);
            escaped = ec == std::errc{} && p == s.data() + i + 6;
        }
        if (escaped) {
            utf16.unit(unit);
            i += 7;
        } else {
            utf16.flush();
            out += s[i++];
        }
    }
    utf16.flush();
    return out;
}

// Collects the text of <t> elements below the current element, leaving out
// phonetic runs; `done` turns true at the element's end tag.
class StringCollector {
public:
    void start(std::string_view end_name) {
        end_ = end_name;
        text_.clear();
        in_t_ = false;
        phonetic_ = 0;
        active_ = true;
    }
    bool active() const { return active_; }
    // Feeds one event; returns true when the collected element has ended.
    bool feed(const Event& ev) {
        const std::string_view n = ev.kind == EventKind::Text ? std::string_view{} : local_name(ev.name);
        switch (ev.kind) {
        case EventKind::Start:
            if (n == "rPh") ++phonetic_;
            else if (n == "t") in_t_ = true;
            break;
        case EventKind::End:
            if (n == "rPh" && phonetic_ > 0) --phonetic_;
            else if (n == "t") in_t_ = false;
            else if (n == end_) {
                active_ = false;
                return true;
            }
            break;
        case EventKind::Empty: break;
        case EventKind::Text:
            if (in_t_ && phonetic_ == 0) text_ += ev.text;
            break;
        }
        return false;
    }
    std::string take() { return decode_xstring(std::move(text_)); }

private:
    std::string_view end_;
    std::string text_;
    bool in_t_ = false;
    int phonetic_ = 0;
    bool active_ = false;
};

std::expected<std::vector<std::string>, std::string> read_shared_strings(const ZipPackage& pkg,
                                                                         const std::string& name) {
    std::vector<std::string> out;
    if (name.empty() || !pkg.contains(name)) return out;
    auto doc = read_part(pkg, name);
    if (!doc) return std::unexpected(doc.error());
    StringCollector collect;
    auto walked = walk_xml(name, *doc, [&](const Event& ev) -> std::expected<void, std::string> {
        if (collect.active()) {
            if (collect.feed(ev)) out.push_back(collect.take());
            return {};
        }
        if (ev.kind == EventKind::Start && local_name(ev.name) == "si") collect.start("si");
        else if (ev.kind == EventKind::Empty && local_name(ev.name) == "si") out.emplace_back();
        return {};
    });
    if (!walked) return std::unexpected(walked.error());
    return out;
}

unsigned parse_unsigned(std::optional<std::string_view> s, unsigned fallback) {
    if (!s) return fallback;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
    return ec == std::errc{} && p == s->data() + s->size() ? v : fallback;
}

// The format kind of each cell style index.
std::expected<std::vector<FormatKind>, std::string> read_style_kinds(const ZipPackage& pkg, const std::string& name) {
    std::vector<FormatKind> out;
    if (name.empty() || !pkg.contains(name)) return out;
    auto doc = read_part(pkg, name);
    if (!doc) return std::unexpected(doc.error());
    std::map<unsigned, FormatKind> custom;
    std::vector<unsigned> xf_formats;
    bool in_cell_xfs = false;
    auto walked = walk_xml(name, *doc, [&](const Event& ev) -> std::expected<void, std::string> {
        if (ev.kind == EventKind::Text) return {};
        const std::string_view n = local_name(ev.name);
        if (n == "cellXfs") {
            in_cell_xfs = ev.kind == EventKind::Start;
        } else if (n == "numFmt" && ev.opens()) {
            if (auto code = ev.attr("formatCode"))
                custom[parse_unsigned(ev.attr("numFmtId"), 0)] = format_code_kind(*code);
        } else if (n == "xf" && ev.opens() && in_cell_xfs) {
            xf_formats.push_back(parse_unsigned(ev.attr("numFmtId"), 0));
        }
        return {};
    });
    if (!walked) return std::unexpected(walked.error());
    for (unsigned id : xf_formats) out.push_back(format_id_kind(id, custom));
    return out;
}

// "B3" to zero-based row 2, column 1; false when malformed.
bool parse_cell_ref(std::string_view ref, std::uint64_t& row, std::uint64_t& col) {
    size_t i = 0;
    std::uint64_t c = 0;
    for (; i < ref.size() && i < 4; ++i) {
        char ch = ref[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z') break;
        c = c * 26 + static_cast<std::uint64_t>(ch - 'A' + 1);
    }
    if (i == 0 || i == ref.size()) return false;
    std::uint64_t r = 0;
    auto [p, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    if (ec != std::errc{} || p != ref.data() + ref.size() || r == 0) return false;
    row = r - 1;
    col = c - 1;
    return true;
}

std::expected<std::vector<PlacedCell>, std::string> read_worksheet(const ZipPackage& pkg, const std::string& name,
                                                                   const SheetContext& ctx) {
    auto doc = read_part(pkg, name);
    if (!doc) return std::unexpected(doc.error());
    std::vector<PlacedCell> cells;
    std::uint64_t next_row = 0, row = 0, next_col = 0, col = 0;
    bool in_data = false, in_cell = false, in_v = false;
    std::string type, value;
    unsigned style = 0;
    StringCollector inline_text;
    bool has_inline = false;

    auto finish_cell = [&]() -> std::expected<void, std::string> {
        Cell cell;
        if (has_inline) {
            std::string s = inline_text.take();
            if (!s.empty()) cell = Cell::text(std::move(s));
        } else if (type == "s") {
            const unsigned i = parse_unsigned(value, UINT32_MAX);
            if (i >= ctx.shared.size()) {
                if (!value.empty()) return std::unexpected(name + ": a cell refers to a missing shared string");
            } else if (!ctx.shared[i].empty()) {
                cell = Cell::text(ctx.shared[i]);
            }
        } else if (value.empty()) {
            // no value: an empty (perhaps styled) cell
        } else if (type == "b") {
            cell = Cell::boolean(value != "0" && value != "false");
        } else if (type == "e") {
            const auto code = error_code_from_text(value);
            cell = code ? error_cell(*code) : Cell::text(value);
        } else if (type == "str" || type == "inlineStr" || type == "d") {
            cell = Cell::text(decode_xstring(value));
        } else {
            double d = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), d);
            if (ec != std::errc{} || p != value.data() + value.size()) {
                cell = Cell::text(value);
            } else {
                cell = number_cell(d, style < ctx.styles.size() ? ctx.styles[style] : FormatKind::Plain);
            }
        }
        if (cell.is_empty()) return {};
        if (row > UINT32_MAX || col > UINT32_MAX) return std::unexpected(name + ": a cell lies outside the sheet grid");
        if (!ctx.budget.take_cells(cell)) return std::unexpected(too_many_cells_message());
        cells.push_back({static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col), std::move(cell)});
        return {};
    };

    auto walked = walk_xml(name, *doc, [&](const Event& ev) -> std::expected<void, std::string> {
        if (inline_text.active()) {
            inline_text.feed(ev);
            return {};
        }
        if (ev.kind == EventKind::Text) {
            if (in_v) value += ev.text;
            return {};
        }
        const std::string_view n = local_name(ev.name);
        if (n == "sheetData") {
            in_data = ev.kind == EventKind::Start;
            return {};
        }
        if (!in_data) return {};
        if (n == "row" && ev.opens()) {
            row = next_row;
            if (auto r = ev.attr("r")) {
                std::uint64_t v = 0;
                auto [p, ec] = std::from_chars(r->data(), r->data() + r->size(), v);
                if (ec == std::errc{} && p == r->data() + r->size() && v > 0) row = v - 1;
            }
            next_row = row + 1;
            next_col = 0;
        } else if (n == "c" && ev.opens()) {
            col = next_col;
            if (auto r = ev.attr("r")) {
                std::uint64_t rr = 0, cc = 0;
                if (parse_cell_ref(*r, rr, cc)) {
                    col = cc;
                    row = rr;
                }
            }
            next_col = col + 1;
            type = std::string(ev.attr("t").value_or(""));
            style = parse_unsigned(ev.attr("s"), 0);
            value.clear();
            has_inline = false;
            in_cell = ev.kind == EventKind::Start;
            if (!in_cell) return finish_cell();
        } else if (in_cell && n == "c" && ev.kind == EventKind::End) {
            in_cell = false;
            return finish_cell();
        } else if (in_cell && n == "v") {
            in_v = ev.kind == EventKind::Start;
        } else if (in_cell && n == "is" && ev.kind == EventKind::Start) {
            has_inline = true;
            inline_text.start(ev.name);
        }
        return {};
    });
    if (!walked) return std::unexpected(walked.error());
    return cells;
}

}  // namespace

std::expected<std::vector<RawSheet>, std::string> read_xlsx(const std::filesystem::path& path, CellBudget& budget) {
    auto wb = open_workbook_package(path, "xl/workbook.xml");
    if (!wb) return std::unexpected(wb.error());
    const ZipPackage& pkg = wb->pkg;
    const std::string& workbook = wb->workbook;
    const auto& rels = wb->rels;

    struct SheetEntry {
        std::string name;
        std::string part;
    };
    std::vector<SheetEntry> entries;
    auto doc = read_part(pkg, workbook);
    if (!doc) return std::unexpected(doc.error());
    auto walked = walk_xml(workbook, *doc, [&](const Event& ev) -> std::expected<void, std::string> {
        if (!ev.opens() || local_name(ev.name) != "sheet") return {};
        std::optional<std::string_view> rid;
        for (const auto& a : ev.attrs)
            if (a.name != "id" && local_name(a.name) == "id") rid = a.value;
        auto it = rid ? rels.find(std::string(*rid)) : rels.end();
        // Chart sheets and dialog sheets hold no cells.
        if (it == rels.end() || it->second.type != "worksheet") return {};
        entries.push_back({std::string(ev.attr("name").value_or("")), it->second.target});
        return {};
    });
    if (!walked) return std::unexpected(walked.error());

    auto shared = read_shared_strings(pkg, wb->shared_strings);
    if (!shared) return std::unexpected(shared.error());
    auto styles = read_style_kinds(pkg, wb->styles);
    if (!styles) return std::unexpected(styles.error());
    const SheetContext ctx{*shared, *styles, budget};

    std::vector<RawSheet> out;
    for (auto& e : entries) {
        auto cells = read_worksheet(pkg, e.part, ctx);
        if (!cells) return std::unexpected(cells.error());
        out.push_back({std::move(e.name), std::move(*cells)});
    }
    return out;
}

}  // namespace zk::sheet_detail
