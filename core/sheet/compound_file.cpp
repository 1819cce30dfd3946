// A reader for the OLE2 compound file container that holds .xls workbooks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/sheet/compound_file.hpp"
#include "platform/text.hpp"

namespace zk::sheet_detail {

namespace {

constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr std::uint32_t MAX_REGULAR_SECTOR = 0xFFFFFFFA;
constexpr std::uint32_t NO_STREAM = 0xFFFFFFFF;

std::string corrupt() { return "the workbook's compound file is damaged"; }

struct Container {
    std::string_view file;
    unsigned shift = 9;
    unsigned mini_shift = 6;
    std::uint32_t mini_cutoff = 4096;
    std::vector<std::uint32_t> fat;
    std::vector<std::uint32_t> mini_fat;
    std::string mini_stream;

    size_t sector_size() const { return size_t{1} << shift; }
    size_t sector_count() const {
        return file.size() > sector_size() ? (file.size() - sector_size()) / sector_size() + 1 : 0;
    }

    // The sector's bytes; a sector cut short by the end of the file is padded.
    bool sector(std::uint32_t id, std::string& out) const {
        const std::uint64_t at = (std::uint64_t{id} + 1) << shift;
        if (id > MAX_REGULAR_SECTOR || at >= file.size()) return false;
        const size_t n = std::min<std::uint64_t>(sector_size(), file.size() - at);
        out.append(file.substr(at, n));
        out.append(sector_size() - n, '\0');
        return true;
    }

    // Follows a chain through a FAT; a loop or a dangling link is damage.
    bool chain(const std::vector<std::uint32_t>& table, std::uint32_t start, std::vector<std::uint32_t>& ids) const {
        std::vector<bool> seen(table.size(), false);
        for (std::uint32_t id = start; id != END_OF_CHAIN;) {
            if (id >= table.size() || seen[id]) return false;
            seen[id] = true;
            ids.push_back(id);
            id = table[id];
        }
        return true;
    }

    bool read_chain(std::uint32_t start, std::string& out) const {
        std::vector<std::uint32_t> ids;
        if (!chain(fat, start, ids)) return false;
        out.reserve(ids.size() * sector_size());
        for (auto id : ids)
            if (!sector(id, out)) return false;
        return true;
    }
};

}  // namespace

std::expected<std::string, std::string> compound_stream(std::string_view file,
                                                        std::initializer_list<std::string_view> names) {
    if (file.size() < 512) return std::unexpected(corrupt());
    Container c;
    c.file = file;
    if (u16(file, 0x1C) != 0xFFFE) return std::unexpected(corrupt());
    c.shift = u16(file, 0x1E);
    c.mini_shift = u16(file, 0x20);
    if ((c.shift != 9 && c.shift != 12) || c.mini_shift != 6) return std::unexpected(corrupt());
    c.mini_cutoff = u32(file, 0x38);
    const std::uint32_t fat_sectors = u32(file, 0x2C);
    const std::uint32_t first_dir = u32(file, 0x30);
    const std::uint32_t first_mini_fat = u32(file, 0x3C);
    std::uint32_t difat_next = u32(file, 0x44);
    const size_t total = c.sector_count();
    if (fat_sectors > total) return std::unexpected(corrupt());

    // The FAT sector list: 109 entries in the header, then a chain of DIFAT sectors.
    std::vector<std::uint32_t> fat_ids;
    for (int i = 0; i < 109 && fat_ids.size() < fat_sectors; ++i) fat_ids.push_back(u32(file, 0x4C + 4 * i));
    const size_t per_sector = c.sector_size() / 4;
    for (size_t guard = 0; fat_ids.size() < fat_sectors; ++guard) {
        std::string s;
        if (guard > total || !c.sector(difat_next, s)) return std::unexpected(corrupt());
        for (size_t i = 0; i + 1 < per_sector && fat_ids.size() < fat_sectors; ++i) fat_ids.push_back(u32(s, 4 * i));
        difat_next = u32(s, 4 * (per_sector - 1));
    }
    std::string fat_bytes;
    for (auto id : fat_ids)
        if (!c.sector(id, fat_bytes)) return std::unexpected(corrupt());
    c.fat.resize(fat_bytes.size() / 4);
    for (size_t i = 0; i < c.fat.size(); ++i) c.fat[i] = u32(fat_bytes, 4 * i);

    std::string dir;
    if (!c.read_chain(first_dir, dir)) return std::unexpected(corrupt());
    if (dir.size() < 128) return std::unexpected(corrupt());

    struct Entry {
        std::string name;
        std::uint8_t type;
        std::uint32_t start;
        std::uint64_t size;
    };
    std::vector<Entry> entries;
    for (size_t at = 0; at + 128 <= dir.size(); at += 128) {
        const std::uint16_t name_bytes = std::min<std::uint16_t>(u16(dir, at + 64), 64);
        std::string name;
        for (size_t i = 0; i + 1 < name_bytes; i += 2) {
            const std::uint16_t ch = u16(dir, at + i);
            if (ch == 0) break;
            name += ch < 0x80 ? static_cast<char>(ch) : '?';
        }
        std::uint64_t size = u64(dir, at + 120);
        if (c.shift == 9) size &= 0xFFFFFFFF;  // version 3 files leave the high half undefined
        entries.push_back({std::move(name), static_cast<std::uint8_t>(dir[at + 66]), u32(dir, at + 116), size});
    }
    if (entries.empty() || entries[0].type != 5) return std::unexpected(corrupt());

    const Entry* found = nullptr;
    for (auto want : names) {
        for (const auto& e : entries) {
            if (e.type == 2 && ascii_iequal(e.name, want)) {
                found = &e;
                break;
            }
        }
        if (found) break;
    }
    if (!found) return std::unexpected(std::string(STREAM_NOT_FOUND));

    std::string out;
    if (found->size < c.mini_cutoff) {
        std::string mini_fat_bytes;
        if (first_mini_fat != END_OF_CHAIN && first_mini_fat != NO_STREAM &&
            !c.read_chain(first_mini_fat, mini_fat_bytes))
            return std::unexpected(corrupt());
        c.mini_fat.resize(mini_fat_bytes.size() / 4);
        for (size_t i = 0; i < c.mini_fat.size(); ++i) c.mini_fat[i] = u32(mini_fat_bytes, 4 * i);
        if (!c.read_chain(entries[0].start, c.mini_stream)) return std::unexpected(corrupt());
        std::vector<std::uint32_t> ids;
        if (!c.chain(c.mini_fat, found->start, ids)) return std::unexpected(corrupt());
        const size_t mini_size = size_t{1} << c.mini_shift;
        for (auto id : ids) {
            const size_t at = size_t{id} << c.mini_shift;
            if (at + mini_size > c.mini_stream.size()) return std::unexpected(corrupt());
            out.append(c.mini_stream, at, mini_size);
        }
    } else if (!c.read_chain(found->start, out)) {
        return std::unexpected(corrupt());
    }
    if (out.size() < found->size) return std::unexpected(corrupt());
    out.resize(static_cast<size_t>(found->size));
    return out;
}

}  // namespace zk::sheet_detail
