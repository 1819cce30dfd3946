#include "ui/kit/font_tables.hpp"

#include <algorithm>
#include <optional>

namespace zk {
namespace {

// Big-endian reads that fail outside the bytes.
struct Reader {
    std::string_view bytes;
    std::optional<std::uint32_t> u16(std::size_t at) const {
        if (at + 2 > bytes.size() || at + 2 < at) return std::nullopt;
        return std::uint32_t(std::uint8_t(bytes[at])) << 8 | std::uint8_t(bytes[at + 1]);
    }
    std::optional<std::int32_t> s16(std::size_t at) const {
        auto v = u16(at);
        if (!v) return std::nullopt;
        return static_cast<std::int16_t>(*v);
    }
    std::optional<std::uint32_t> u32(std::size_t at) const {
        auto hi = u16(at), lo = u16(at + 2);
        if (!hi || !lo) return std::nullopt;
        return *hi << 16 | *lo;
    }
};

struct Table {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The table directory of a face: in a collection through the header's
// offsets, else at 0.
std::optional<std::size_t> face_offset(const Reader& r, unsigned face_index) {
    if (r.bytes.substr(0, 4) != "ttcf") return face_index == 0 ? std::optional<std::size_t>(0) : std::nullopt;
    auto count = r.u32(8);
    if (!count || face_index >= *count) return std::nullopt;
    auto off = r.u32(12 + 4 * std::size_t(face_index));
    if (!off) return std::nullopt;
    return *off;
}

std::optional<Table> find_table(const Reader& r, std::size_t directory, std::string_view tag) {
    auto count = r.u16(directory + 4);
    if (!count || *count < 1 || *count > 32767) return std::nullopt;
    for (std::size_t i = 0; i < *count; ++i) {
        const std::size_t rec = directory + 12 + 16 * i;
        if (rec + 16 > r.bytes.size()) return std::nullopt;
        if (r.bytes.substr(rec, 4) != tag) continue;
        auto off = r.u32(rec + 8), len = r.u32(rec + 12);
        if (!off || !len || std::size_t(*off) + *len > r.bytes.size()) return std::nullopt;
        return Table{*off, *len};
    }
    return std::nullopt;
}

std::uint32_t cmap_format12(const Reader& r, std::size_t sub, char32_t c) {
    auto groups = r.u32(sub + 12);
    if (!groups) return 0;
    std::size_t lo = 0, hi = *groups;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const std::size_t g = sub + 16 + 12 * mid;
        auto start = r.u32(g), end = r.u32(g + 4), glyph = r.u32(g + 8);
        if (!start || !end || !glyph) return 0;
        if (c < *start) hi = mid;
        else if (c > *end) lo = mid + 1;
        else return *glyph + (c - *start);
    }
    return 0;
}

std::uint32_t cmap_format4(const Reader& r, std::size_t sub, char32_t c) {
    if (c > 0xFFFF) return 0;
    auto seg_x2 = r.u16(sub + 6);
    if (!seg_x2 || *seg_x2 == 0) return 0;
    const std::size_t ends = sub + 14, starts = ends + *seg_x2 + 2, deltas = starts + *seg_x2,
                      range_offsets = deltas + *seg_x2;
    for (std::size_t i = 0; i < *seg_x2 / 2; ++i) {
        auto end = r.u16(ends + 2 * i);
        if (!end) return 0;
        if (*end < c) continue;
        auto start = r.u16(starts + 2 * i), delta = r.u16(deltas + 2 * i), ro = r.u16(range_offsets + 2 * i);
        if (!start || !delta || !ro || c < *start) return 0;
        if (*ro == 0) return (c + *delta) & 0xFFFF;
        const std::size_t at = range_offsets + 2 * i + *ro + 2 * (c - *start);
        auto glyph = r.u16(at);
        if (!glyph || *glyph == 0) return 0;
        return (*glyph + *delta) & 0xFFFF;
    }
    return 0;
}

}  // namespace

float font_centring_offset(std::string_view bytes) {
    const Reader r{bytes};
    auto dir = face_offset(r, 0);
    if (!dir) return 0;
    auto head = find_table(r, *dir, "head"), hhea = find_table(r, *dir, "hhea"), os2 = find_table(r, *dir, "OS/2");
    if (!head || !hhea || !os2) return 0;
    auto upem = r.u16(head->offset + 18);
    if (!upem || *upem == 0) return 0;
    auto version = r.u16(os2->offset);
    if (!version || *version < 2 || os2->length < 90) return 0;
    auto fs_selection = r.u16(os2->offset + 62);
    if (!fs_selection) return 0;
    std::optional<std::int32_t> asc, desc, gap;
    if (*fs_selection & (1u << 7)) {
        asc = r.s16(os2->offset + 68), desc = r.s16(os2->offset + 70), gap = r.s16(os2->offset + 72);
    } else {
        asc = r.s16(hhea->offset + 4), desc = r.s16(hhea->offset + 6), gap = r.s16(hhea->offset + 8);
    }
    auto x_height = r.s16(os2->offset + 86), cap_height = r.s16(os2->offset + 88);
    if (!asc || !desc || !gap || !x_height || !cap_height || *x_height <= 0 || *cap_height <= 0) return 0;
    const float line_gap = std::max(0, *gap);
    const float offset =
        ((*asc + line_gap - *desc) * 0.5f - (*asc - (*cap_height + *x_height) * 0.25f)) / float(*upem);
    return std::clamp(offset, -0.12f, 0.12f);
}

bool face_has_glyph(std::string_view bytes, unsigned face_index, char32_t c) {
    const Reader r{bytes};
    auto dir = face_offset(r, face_index);
    if (!dir) return false;
    auto cmap = find_table(r, *dir, "cmap");
    if (!cmap) return false;
    auto count = r.u16(cmap->offset + 2);
    if (!count) return false;
    std::optional<std::size_t> best;
    std::uint32_t best_format = 0;
    for (std::size_t i = 0; i < *count; ++i) {
        const std::size_t rec = cmap->offset + 4 + 8 * i;
        auto platform = r.u16(rec), encoding = r.u16(rec + 2), off = r.u32(rec + 4);
        if (!platform || !encoding || !off) return false;
        if (!(*platform == 0 || (*platform == 3 && (*encoding == 1 || *encoding == 10)))) continue;
        const std::size_t sub = cmap->offset + *off;
        auto format = r.u16(sub);
        if (!format || (*format != 4 && *format != 12)) continue;
        if (*format > best_format) best_format = *format, best = sub;
    }
    if (!best) return false;
    return (best_format == 12 ? cmap_format12(r, *best, c) : cmap_format4(r, *best, c)) != 0;
}

bool face_has_weight_axis(std::string_view bytes, unsigned face_index) {
    const Reader r{bytes};
    auto dir = face_offset(r, face_index);
    if (!dir) return false;
    auto fvar = find_table(r, *dir, "fvar");
    if (!fvar) return false;
    auto axes_at = r.u16(fvar->offset + 4), axis_count = r.u16(fvar->offset + 8), axis_size = r.u16(fvar->offset + 10);
    if (!axes_at || !axis_count || !axis_size) return false;
    for (std::size_t i = 0; i < *axis_count; ++i) {
        const std::size_t at = fvar->offset + *axes_at + *axis_size * i;
        if (at + 4 > bytes.size()) return false;
        if (bytes.substr(at, 4) == "wght") return true;
    }
    return false;
}

bool is_cjk_fallback_char(char32_t c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3200 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

}  // namespace zk
