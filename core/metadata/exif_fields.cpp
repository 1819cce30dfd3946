#include "core/metadata/exif_fields.hpp"

#include <algorithm>
#include <utility>
#include <vector>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "codec/exif_library.hpp"

namespace zk {

namespace {

constexpr std::string_view EXIF_HEADER("Exif\0\0", 6);

struct DataDeleter {
    void operator()(ExifData* d) const { exif_library().exif_data_unref(d); }
};
using DataPtr = std::unique_ptr<ExifData, DataDeleter>;

// The tags the writer makes itself: pointers, strip and tile offsets.
bool is_skipped(ExifIfd ifd, ExifTag tag) {
    if (ifd == EXIF_IFD_0) {
        switch (static_cast<unsigned>(tag)) {
        case 273: case 279: case 324: case 325: case 513: case 514: case 34665: case 34853: return true;
        default: return false;
        }
    }
    return ifd == EXIF_IFD_EXIF && static_cast<unsigned>(tag) == 40965;
}

ExifContext context_of(ExifIfd ifd) {
    switch (ifd) {
    case EXIF_IFD_EXIF: return ExifContext::Exif;
    case EXIF_IFD_GPS: return ExifContext::Gps;
    case EXIF_IFD_INTEROPERABILITY: return ExifContext::Interop;
    default: return ExifContext::Tiff;
    }
}

ExifIfd ifd_of(ExifContext c) {
    switch (c) {
    case ExifContext::Exif: return EXIF_IFD_EXIF;
    case ExifContext::Gps: return EXIF_IFD_GPS;
    case ExifContext::Interop: return EXIF_IFD_INTEROPERABILITY;
    default: return EXIF_IFD_0;
    }
}

MetadataGroup::Kind group_of(ExifIfd ifd) {
    switch (ifd) {
    case EXIF_IFD_EXIF: return MetadataGroup::Kind::Exif;
    case EXIF_IFD_GPS: return MetadataGroup::Kind::Gps;
    case EXIF_IFD_INTEROPERABILITY: return MetadataGroup::Kind::Interop;
    default: return MetadataGroup::Kind::Image;
    }
}

bool known_format(ExifFormat f) { return f >= EXIF_FORMAT_BYTE && f <= EXIF_FORMAT_DOUBLE; }

std::string ascii_text(const ExifEntry* e) {
    std::string_view raw(reinterpret_cast<const char*>(e->data), e->data ? e->size : 0);
    return std::string(raw.substr(0, raw.find('\0')));
}

std::optional<std::string> ascii_of(ExifContent* c, unsigned tag) {
    ExifEntry* e = exif_library().exif_content_get_entry(c, static_cast<ExifTag>(tag));
    if (!e || e->format != EXIF_FORMAT_ASCII) return std::nullopt;
    return ascii_text(e);
}

std::optional<unsigned> short_of(ExifContent* c, unsigned tag, ExifByteOrder order) {
    ExifEntry* e = exif_library().exif_content_get_entry(c, static_cast<ExifTag>(tag));
    if (!e || !e->data || e->components < 1) return std::nullopt;
    if (e->format == EXIF_FORMAT_SHORT && e->size >= 2) return exif_library().exif_get_short(e->data, order);
    if (e->format == EXIF_FORMAT_BYTE) return e->data[0];
    return std::nullopt;
}

// The unit that another field of the same directory gives this one.
std::string unit_suffix(ExifContent* c, ExifIfd ifd, unsigned tag, ExifByteOrder order) {
    auto resolution = [&](unsigned unit_tag) -> std::string {
        unsigned unit = short_of(c, unit_tag, order).value_or(2);
        if (unit == 2) return " pixels per inch";
        if (unit == 3) return " pixels per centimetre";
        return {};
    };
    if (ifd == EXIF_IFD_0 && (tag == 282 || tag == 283)) return resolution(296);
    if (ifd == EXIF_IFD_EXIF && (tag == 41486 || tag == 41487)) return resolution(41488);
    if (ifd != EXIF_IFD_GPS) return {};
    if (tag == 6) {
        auto ref = short_of(c, 5, order);
        return ref && *ref == 1 ? " m below sea level" : " m";
    }
    // GPS values whose reference (N/S, E/W, K/M/N, T/M) is the tag before.
    static constexpr std::array<unsigned, 9> with_ref{2, 4, 13, 15, 17, 20, 22, 24, 26};
    for (unsigned t : with_ref)
        if (t == tag)
            if (auto ref = ascii_of(c, tag - 1); ref && !ref->empty()) return " " + *ref;
    return {};
}

struct LogState {
    bool corrupt = false;
};

void log_func(ExifLog*, ExifLogCode code, const char*, const char*, va_list, void* data) {
    if (code == EXIF_LOG_CODE_CORRUPT_DATA) static_cast<LogState*>(data)->corrupt = true;
}

DataPtr new_data() {
    DataPtr d(exif_library().exif_data_new());
    if (!d) return d;
    exif_library().exif_data_unset_option(d.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_library().exif_data_unset_option(d.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_library().exif_data_set_option(d.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    return d;
}

// Reads of an ISO base media file (HEIF, AVIF) down to its "Exif" item.
struct Reader {
    std::string_view s;
    std::size_t pos = 0;
    bool ok = true;
    std::uint64_t uint(std::size_t bytes) {
        if (bytes > 8 || pos > s.size() || bytes > s.size() - pos) {
            ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(s[pos + i]);
        pos += bytes;
        return v;
    }
};

struct Box {
    std::string type;
    std::string_view body;
};

std::vector<Box> boxes_of(std::string_view s) {
    std::vector<Box> out;
    std::size_t pos = 0;
    while (s.size() - pos >= 8) {
        Reader r{s, pos};
        std::uint64_t size = r.uint(4);
        std::string type(s.substr(pos + 4, 4));
        std::size_t header = 8;
        if (size == 1) {
            r.pos = pos + 8;
            size = r.uint(8);
            header = 16;
        } else if (size == 0) {
            size = s.size() - pos;
        }
        if (!r.ok || size < header || size > s.size() - pos) break;
        out.push_back({type, s.substr(pos + header, size - header)});
        pos += size;
    }
    return out;
}

// The most an "Exif" item may gather from its extents. The EXIF reader
// takes 64 KiB of a block; a TIFF structure can spread wider, never this far.
constexpr std::uint64_t MAX_EXIF_ITEM = 16u << 20;

std::optional<std::string> heif_exif(std::string_view file) {
    for (const auto& top : boxes_of(file)) {
        if (top.type != "meta" || top.body.size() < 4) continue;
        std::optional<std::uint64_t> exif_id;
        std::string_view iloc;
        for (const auto& b : boxes_of(top.body.substr(4))) {
            if (b.type == "iloc") iloc = b.body;
            if (b.type != "iinf") continue;
            Reader r{b.body};
            auto version = r.uint(1);
            r.uint(3);
            r.uint(version == 0 ? 2 : 4);
            if (!r.ok) continue;
            for (const auto& infe : boxes_of(b.body.substr(r.pos))) {
                if (infe.type != "infe") continue;
                Reader e{infe.body};
                auto v = e.uint(1);
                e.uint(3);
                if (v < 2) continue;
                auto id = e.uint(v == 2 ? 2 : 4);
                e.uint(2);
                if (e.ok && e.pos + 4 <= infe.body.size() && infe.body.substr(e.pos, 4) == "Exif") exif_id = id;
            }
        }
        if (!exif_id || iloc.empty()) continue;
        Reader r{iloc};
        auto version = r.uint(1);
        r.uint(3);
        auto sizes = r.uint(1);
        auto more = r.uint(1);
        std::size_t offset_size = sizes >> 4, length_size = sizes & 15, base_size = more >> 4;
        std::size_t index_size = (version == 1 || version == 2) ? (more & 15) : 0;
        auto count = r.uint(version < 2 ? 2 : 4);
        for (std::uint64_t i = 0; r.ok && i < count; ++i) {
            auto id = r.uint(version < 2 ? 2 : 4);
            std::uint64_t method = (version == 1 || version == 2) ? (r.uint(2) & 15) : 0;
            r.uint(2);
            auto base = r.uint(base_size);
            auto extents = r.uint(2);
            // Only the places are gathered here: the bytes are copied once
            // the extents are known to lie in the file, apart from each other
            // and within MAX_EXIF_ITEM together.
            std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // offset, length
            std::uint64_t total = 0;
            bool usable = method == 0;
            for (std::uint64_t k = 0; r.ok && k < extents; ++k) {
                r.uint(index_size);
                const auto rel = r.uint(offset_size);
                const auto len = r.uint(length_size);
                if (id != *exif_id || !usable) continue;
                const auto off = base + rel;
                if (off < base || off > file.size() || len > file.size() - off || len > MAX_EXIF_ITEM - total) {
                    usable = false;
                    continue;
                }
                total += len;
                spans.emplace_back(off, len);
            }
            if (!r.ok || id != *exif_id) continue;
            if (!usable) return std::nullopt;
            std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted = spans;
            std::sort(sorted.begin(), sorted.end());
            for (std::size_t k = 1; k < sorted.size(); ++k)
                if (sorted[k - 1].first + sorted[k - 1].second > sorted[k].first) return std::nullopt;
            std::string data;
            data.reserve(total);
            for (const auto& [off, len] : spans) data += file.substr(off, len);
            if (data.size() < 4) return std::nullopt;
            Reader h{data};
            auto skip = h.uint(4);
            if (skip > data.size() - 4) return std::nullopt;
            return data.substr(4 + skip);
        }
    }
    return std::nullopt;
}

bool starts_tiff(std::string_view s) {
    return s.starts_with(std::string_view("II*\0", 4)) || s.starts_with(std::string_view("MM\0*", 4));
}

// The EXIF reader only looks at the first 64 KiB of a block, while a TIFF
// file keeps its directories anywhere (often after the picture data). This
// copies the primary directory and its Exif, GPS and interoperability
// directories into a small TIFF structure of their own.
// Reads of a TIFF structure's numbers, in its byte order.
class TiffBytes {
public:
    explicit TiffBytes(std::string_view src) : src_(src), little_(!src.empty() && src[0] == 'I') {}

protected:
    std::uint16_t u16(std::size_t at) const {
        auto a = static_cast<unsigned char>(src_[at]), b = static_cast<unsigned char>(src_[at + 1]);
        return static_cast<std::uint16_t>(little_ ? (a | (b << 8)) : ((a << 8) | b));
    }
    std::uint32_t u32(std::size_t at) const {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            auto b = static_cast<unsigned char>(src_[at + static_cast<std::size_t>(little_ ? 3 - i : i)]);
            v = (v << 8) | b;
        }
        return v;
    }
    static std::size_t type_size(unsigned type) {
        switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
        }
    }
    bool ok(std::size_t at, std::size_t n) const { return at <= src_.size() && n <= src_.size() - at; }
    // The directory level a pointer field leads to (1 Exif, 2 GPS, 3
    // interoperability), or -1.
    static int sub_level(int level, unsigned tag) {
        return (level == 0 && tag == 34665) ? 1 : (level == 0 && tag == 34853) ? 2 : (level == 1 && tag == 40965) ? 3 : -1;
    }

    std::string_view src_;
    bool little_;
};

class TiffCompactor : TiffBytes {
public:
    explicit TiffCompactor(std::string_view src) : TiffBytes(src) {}

    std::optional<std::string> run() {
        if (src_.size() < 8) return std::nullopt;
        out_ = std::string(src_.substr(0, 4));
        put32(8);
        if (!copy_ifd(u32(4), 0)) return std::nullopt;
        return out_;
    }

private:
    static constexpr std::size_t MAX_VALUE = 16384;   // larger blobs are left out
    static constexpr std::size_t MAX_TOTAL = 0xFF00;  // what the reader takes

    void set16(std::size_t at, std::uint32_t v) {
        out_[at + (little_ ? 0 : 1)] = static_cast<char>(v & 0xFF);
        out_[at + (little_ ? 1 : 0)] = static_cast<char>((v >> 8) & 0xFF);
    }
    void set32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out_[at + static_cast<std::size_t>(little_ ? i : 3 - i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void put32(std::uint32_t v) {
        out_.append(4, '\0');
        set32(out_.size() - 4, v);
    }
    // level 0: primary, 1: Exif, 2: GPS, 3: interoperability.
    bool copy_ifd(std::size_t at, int level) {
        if (!ok(at, 2)) return false;
        std::size_t n = u16(at);
        if (!ok(at + 2, 12 * n + 4)) return false;
        std::vector<std::size_t> kept;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t e = at + 2 + 12 * i;
            std::size_t size = type_size(u16(e + 2)) * u32(e + 4);
            if (size > MAX_VALUE) continue;
            if (size > 4 && !ok(u32(e + 8), size)) continue;
            kept.push_back(e);
        }
        const std::size_t ifd = out_.size();
        out_.append(2 + 12 * kept.size() + 4, '\0');
        set16(ifd, static_cast<std::uint32_t>(kept.size()));
        struct Sub {
            std::size_t dest, src;
            int level;
        };
        std::vector<Sub> subs;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            std::size_t e = kept[i], d = ifd + 2 + 12 * i;
            out_.replace(d, 12, src_.substr(e, 12));
            std::size_t size = type_size(u16(e + 2)) * u32(e + 4);
            unsigned tag = u16(e);
            int sub = sub_level(level, tag);
            if (sub > 0) subs.push_back({d, e, sub});
            else if (size > 4) {
                if (out_.size() + size > MAX_TOTAL) return false;
                set32(d + 8, static_cast<std::uint32_t>(out_.size()));
                out_ += src_.substr(u32(e + 8), size);
                if (out_.size() & 1) out_ += '\0';
            }
        }
        for (const auto& sub : subs) {
            set32(sub.dest + 8, static_cast<std::uint32_t>(out_.size()));
            if (!copy_ifd(u32(sub.src + 8), sub.level)) return false;
        }
        return out_.size() <= MAX_TOTAL;
    }

    std::string out_;
};

// A field whose tag stood before in the same directory. The EXIF reader
// keeps only the first of a tag, so these are found here.
struct RepeatedField {
    int level = 0;  // as in TiffCompactor
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    std::string data;
};

class RepeatedFields : TiffBytes {
public:
    explicit RepeatedFields(std::string_view src) : TiffBytes(src) {}

    std::vector<RepeatedField> run() {
        if (src_.size() >= 8) walk(u32(4), 0);
        return std::move(out_);
    }

private:
    static constexpr std::size_t MAX_VALUE = 16384;

    void walk(std::size_t at, int level) {
        if (!ok(at, 2)) return;
        const std::size_t n = u16(at);
        if (!ok(at + 2, 12 * n)) return;
        std::vector<std::uint16_t> seen;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t e = at + 2 + 12 * i;
            const std::uint16_t tag = u16(e), type = u16(e + 2);
            const std::uint32_t count = u32(e + 4);
            if (const int sub = sub_level(level, tag); sub > 0) {
                walk(u32(e + 8), sub);
                continue;
            }
            if (std::find(seen.begin(), seen.end(), tag) == seen.end()) {
                seen.push_back(tag);
                continue;
            }
            const std::size_t size = type_size(type) * std::size_t(count);
            if (size == 0 || size > MAX_VALUE) continue;
            const std::size_t from = size <= 4 ? e + 8 : u32(e + 8);
            if (!ok(from, size)) continue;
            out_.push_back({level, tag, type, count, std::string(src_.substr(from, size))});
        }
    }

    std::vector<RepeatedField> out_;
};

ExifIfd ifd_of_level(int level) {
    switch (level) {
    case 1: return EXIF_IFD_EXIF;
    case 2: return EXIF_IFD_GPS;
    case 3: return EXIF_IFD_INTEROPERABILITY;
    default: return EXIF_IFD_0;
    }
}
// libexif calls a value outside its own table an "internal error"; the
// resolution units' 1 is the standard's "no unit".
std::string plain_value_text(ExifTag tag, std::string_view text) {
    constexpr std::string_view UNKNOWN = "Internal error (unknown value ";
    if (!text.starts_with(UNKNOWN) || !text.ends_with(')')) return std::string(text);
    const std::string_view number = text.substr(UNKNOWN.size(), text.size() - UNKNOWN.size() - 1);
    if (number == "1" && (tag == EXIF_TAG_RESOLUTION_UNIT || tag == EXIF_TAG_FOCAL_PLANE_RESOLUTION_UNIT))
        return "none";
    return fmt::format("{} (a value the standard does not name)", number);
}


}  // namespace

ExifListing exif_listing(std::string_view tiff, bool strict) {
    ExifListing out;
    if (!starts_tiff(tiff)) return out;
    out.little_endian = tiff[0] == 'I';
    DataPtr d = new_data();
    if (!d) return out;
    LogState state;
    ExifLog* log = exif_library().exif_log_new();
    if (log) {
        exif_library().exif_log_set_func(log, log_func, &state);
        exif_library().exif_data_log(d.get(), log);
    }
    std::string block(EXIF_HEADER);
    std::optional<std::string> compact;
    if (tiff.size() > 0xFFF0) compact = TiffCompactor(tiff).run();
    block += compact ? std::string_view(*compact) : tiff;
    exif_library().exif_data_load_data(d.get(), reinterpret_cast<const unsigned char*>(block.data()),
                        static_cast<unsigned>(std::min<std::size_t>(block.size(), 0xFFFFFFFFu)));
    if (log) exif_library().exif_log_unref(log);
    if (strict && state.corrupt) return out;

    const ExifByteOrder order = exif_library().exif_data_get_byte_order(d.get());
    out.little_endian = order == EXIF_BYTE_ORDER_INTEL;
    auto entry_of = [&](const ExifEntry* e, ExifContent* c, ExifIfd ifd) {
        MetadataEntry entry;
        const char* name = exif_library().exif_tag_get_name_in_ifd(e->tag, ifd);
        entry.key = name ? name : fmt::format("0x{:04x}", static_cast<unsigned>(e->tag));
        if (e->format == EXIF_FORMAT_ASCII) {
            entry.value = ascii_text(e);
        } else {
            char buf[1024] = {};
            const char* v = exif_library().exif_entry_get_value(const_cast<ExifEntry*>(e), buf, sizeof buf);
            entry.value = plain_value_text(e->tag, v ? v : "") + unit_suffix(c, ifd, e->tag, order);
        }
        entry.group.kind = group_of(ifd);
        ExifField field;
        field.tag = static_cast<std::uint16_t>(e->tag);
        field.context = context_of(ifd);
        field.ifd = 0;
        field.format = static_cast<std::uint16_t>(e->format);
        field.components = static_cast<std::uint32_t>(e->components);
        if (e->data) field.data.assign(reinterpret_cast<const char*>(e->data), e->size);
        field.little_endian = out.little_endian;
        entry.source = std::move(field);
        entry.editable = e->format == EXIF_FORMAT_ASCII;
        return entry;
    };
    for (ExifIfd ifd : {EXIF_IFD_0, EXIF_IFD_EXIF, EXIF_IFD_GPS, EXIF_IFD_INTEROPERABILITY}) {
        ExifContent* c = d->ifd[ifd];
        if (!c) continue;
        for (unsigned i = 0; i < c->count; ++i) {
            ExifEntry* e = c->entries[i];
            if (!e || !known_format(e->format) || is_skipped(ifd, e->tag)) continue;
            out.entries.push_back(entry_of(e, c, ifd));
        }
    }
    // A tag that stands twice in one directory gives two fields, the later
    // one right after the earlier, as they stand in the file.
    for (const RepeatedField& r : RepeatedFields(compact ? std::string_view(*compact) : tiff).run()) {
        const ExifIfd ifd = ifd_of_level(r.level);
        ExifContent* c = d->ifd[ifd];
        ExifEntry* first = c ? exif_library().exif_content_get_entry(c, static_cast<ExifTag>(r.tag)) : nullptr;
        if (!first || !known_format(static_cast<ExifFormat>(r.type)) || is_skipped(ifd, first->tag)) continue;
        const auto last = std::find_if(out.entries.rbegin(), out.entries.rend(), [&](const MetadataEntry& m) {
            const auto* f = std::get_if<ExifField>(&m.source);
            return f && f->tag == r.tag && f->context == context_of(ifd);
        });
        if (last == out.entries.rend()) continue;
        // Read through the first field's place in its directory, so that the
        // value is told with that directory's byte order and units.
        ExifEntry repeated = *first;
        repeated.format = static_cast<ExifFormat>(r.type);
        repeated.components = r.count;
        repeated.size = static_cast<unsigned>(r.data.size());
        repeated.data = reinterpret_cast<unsigned char*>(const_cast<char*>(r.data.data()));
        out.entries.insert(last.base(), entry_of(&repeated, c, ifd));
    }
    return out;
}

std::expected<std::string, std::string> build_exif_block(const std::vector<MetadataEntry>& entries,
                                                         bool little_endian) {
    DataPtr d = new_data();
    ExifMem* mem = exif_library().exif_mem_new_default();
    if (!d || !mem) {
        if (mem) exif_library().exif_mem_unref(mem);
        return std::unexpected(std::string("the EXIF writer is out of memory"));
    }
    const ExifByteOrder order = little_endian ? EXIF_BYTE_ORDER_INTEL : EXIF_BYTE_ORDER_MOTOROLA;
    exif_library().exif_data_set_byte_order(d.get(), order);
    bool any = false;
    std::string failure;
    for (const auto& entry : entries) {
        const auto* field = std::get_if<ExifField>(&entry.source);
        if (!field || field->ifd != 0) continue;
        std::string data = field->data;
        auto format = static_cast<ExifFormat>(field->format);
        unsigned long components = field->components;
        if (entry.editable) {
            data = entry.value;
            data += '\0';
            format = EXIF_FORMAT_ASCII;
            components = data.size();
        } else if (field->little_endian != little_endian && known_format(format) &&
                   data.size() >= components * exif_library().exif_format_get_size(format)) {
            exif_library().exif_array_set_byte_order(format, reinterpret_cast<unsigned char*>(data.data()),
                                      static_cast<unsigned>(components),
                                      field->little_endian ? EXIF_BYTE_ORDER_INTEL : EXIF_BYTE_ORDER_MOTOROLA, order);
        }
        ExifEntry* e = exif_library().exif_entry_new_mem(mem);
        if (!e) {
            failure = "the EXIF writer is out of memory";
            break;
        }
        e->tag = static_cast<ExifTag>(field->tag);
        e->format = format;
        e->components = components;
        e->size = static_cast<unsigned>(data.size());
        e->data = data.empty() ? nullptr : static_cast<unsigned char*>(exif_library().exif_mem_alloc(mem, e->size));
        if (!data.empty() && !e->data) {
            exif_library().exif_entry_unref(e);
            failure = "the EXIF writer is out of memory";
            break;
        }
        if (e->data) std::memcpy(e->data, data.data(), data.size());
        ExifContent* content = d->ifd[ifd_of(field->context)];
        if (exif_library().exif_content_get_entry(content, e->tag)) {
            // libexif adds a tag once per directory; a repeated one (which
            // the listing keeps) goes after the first by hand.
            auto** grown = static_cast<ExifEntry**>(std::realloc(content->entries, sizeof(ExifEntry*) * (content->count + 1)));
            if (!grown) {
                exif_library().exif_entry_unref(e);
                failure = "the EXIF writer is out of memory";
                break;
            }
            content->entries = grown;
            content->entries[content->count++] = e;
            e->parent = content;
        } else {
            exif_library().exif_content_add_entry(content, e);
            exif_library().exif_entry_unref(e);
        }
        any = true;
    }
    exif_library().exif_mem_unref(mem);
    if (!failure.empty()) return std::unexpected(failure);
    if (!any) return std::string();
    unsigned char* buf = nullptr;
    unsigned int size = 0;
    exif_library().exif_data_save_data(d.get(), &buf, &size);
    if (!buf || size <= EXIF_HEADER.size()) {
        free(buf);
        return std::unexpected(std::string("the EXIF fields could not be written"));
    }
    std::string out(reinterpret_cast<const char*>(buf) + EXIF_HEADER.size(), size - EXIF_HEADER.size());
    free(buf);
    return out;
}

std::optional<std::string> locate_file_exif(std::string_view file) {
    if (starts_tiff(file)) return std::string(file);
    return heif_exif(file);
}

}  // namespace zk
