#include "core/media/container_facts.hpp"

#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/io.hpp"

namespace zk {

namespace {

using SV = std::string_view;

// The index of even a long film is a few megabytes; a larger one is not read.
constexpr std::uint64_t INDEX_LIMIT = 64u << 20;
// Matroska's clusters are walked header by header to see where the data
// ends; past this many the walk stops (a day-long file has fewer).
constexpr int ELEMENT_LIMIT = 200'000;

std::uint64_t be(SV bytes) {
    std::uint64_t v = 0;
    for (char c : bytes) v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

// ---- ISO media: boxes of a 32-bit size (1: a 64-bit size follows, 0: up to
// the end) and a four-letter type.

struct Box {
    std::uint64_t header = 0;  // bytes before the content
    std::uint64_t size = 0;    // header and content
    SV type;
};

// The box at the start of `at`, which holds `room` bytes from there on.
std::optional<Box> box_in(SV at, std::uint64_t room) {
    if (at.size() < 8) return std::nullopt;
    Box b;
    b.type = at.substr(4, 4);
    const std::uint64_t small = be(at.substr(0, 4));
    if (small == 1) {
        if (at.size() < 16) return std::nullopt;
        b.header = 16;
        b.size = be(at.substr(8, 8));
    } else {
        b.header = 8;
        b.size = small == 0 ? room : small;
    }
    if (b.size < b.header) return std::nullopt;
    return b;
}

// The children of a box's content held in memory, each call given its type
// and content; false stops the walk.
template <class F>
void each_child(SV content, F&& f) {
    std::uint64_t off = 0;
    while (off + 8 <= content.size()) {
        const auto b = box_in(content.substr(off), content.size() - off);
        if (!b || b->size > content.size() - off) return;
        if (!f(b->type, content.substr(off + b->header, b->size - b->header))) return;
        off += b->size;
    }
}

// A duration of `units` at `scale` units a second; none when unknown.
std::optional<double> seconds_of(std::uint64_t units, std::uint64_t scale, std::uint64_t unknown) {
    if (scale == 0 || units == 0 || units == unknown) return std::nullopt;
    return static_cast<double>(units) / static_cast<double>(scale);
}

void read_moov(SV moov, ContainerFacts& facts) {
    std::uint64_t scale = 0;
    std::optional<double> fragments;
    each_child(moov, [&](SV type, SV c) {
        if (type == "mvhd" && !c.empty()) {
            if (c[0] == 1 && c.size() >= 32) {
                scale = be(c.substr(20, 4));
                facts.duration = seconds_of(be(c.substr(24, 8)), scale, ~std::uint64_t{0});
            } else if (c[0] == 0 && c.size() >= 20) {
                scale = be(c.substr(12, 4));
                facts.duration = seconds_of(be(c.substr(16, 4)), scale, 0xFFFFFFFFu);
            }
        } else if (type == "mvex") {
            each_child(c, [&](SV t, SV m) {
                if (t == "mehd" && !m.empty()) {
                    if (m[0] == 1 && m.size() >= 12) fragments = seconds_of(be(m.substr(4, 8)), scale, ~std::uint64_t{0});
                    else if (m[0] == 0 && m.size() >= 8) fragments = seconds_of(be(m.substr(4, 4)), scale, 0xFFFFFFFFu);
                }
                return true;
            });
        } else if (type == "trak") {
            each_child(c, [&](SV t, SV mdia) {
                if (t != "mdia") return true;
                each_child(mdia, [&](SV h, SV hdlr) {
                    if (h == "hdlr" && hdlr.size() >= 12) {
                        const SV handler = hdlr.substr(8, 4);
                        if (handler == "vide") facts.has_video = true;
                        if (handler == "soun") facts.has_audio = true;
                    }
                    return true;
                });
                return true;
            });
        }
        return true;
    });
    if (!facts.duration && fragments) facts.duration = fragments;
}

bool iso_first_box(SV type) {
    static constexpr SV known[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "styp"};
    for (SV k : known)
        if (type == k) return true;
    return false;
}

std::optional<ContainerFacts> read_iso(const ByteReader& read, std::uint64_t size) {
    ContainerFacts facts;
    bool moov = false;
    std::uint64_t off = 0;
    for (int n = 0; off + 8 <= size && n < ELEMENT_LIMIT; ++n) {
        const std::string head = read(off, 16);
        const auto b = box_in(head, size - off);
        if (n == 0 && (!b || !iso_first_box(b->type))) return std::nullopt;
        if (!b) {
            facts.incomplete = true;
            break;
        }
        if (b->size > size - off) {
            facts.incomplete = true;
            break;
        }
        if (b->type == "moov" && b->size - b->header <= INDEX_LIMIT) {
            const std::string content = read(off + b->header, static_cast<std::size_t>(b->size - b->header));
            if (content.size() != b->size - b->header) {
                facts.incomplete = true;
                break;
            }
            moov = true;
            read_moov(content, facts);
        }
        off += b->size;
    }
    // Without its index the data cannot be played: the end was cut off.
    if (!moov) facts.incomplete = true;
    return facts;
}

// ---- Matroska: elements of a variable-length ID and size.

struct Element {
    std::uint64_t id = 0;
    std::uint64_t header = 0;
    std::optional<std::uint64_t> size;  // none: unknown, up to the parent's end
};

std::optional<Element> element_in(SV at) {
    if (at.empty()) return std::nullopt;
    const auto first = static_cast<unsigned char>(at[0]);
    const int id_len = std::countl_zero(first) + 1;
    if (first == 0 || id_len > 4 || at.size() < static_cast<std::size_t>(id_len) + 1) return std::nullopt;
    Element e;
    e.id = be(at.substr(0, id_len));
    const auto s0 = static_cast<unsigned char>(at[id_len]);
    const int size_len = std::countl_zero(s0) + 1;
    if (s0 == 0 || at.size() < static_cast<std::size_t>(id_len + size_len)) return std::nullopt;
    std::uint64_t v = s0 & (0xFFu >> size_len);
    bool all_ones = v == (0xFFu >> size_len);
    for (int i = 1; i < size_len; ++i) {
        const auto c = static_cast<unsigned char>(at[id_len + i]);
        v = (v << 8) | c;
        all_ones = all_ones && c == 0xFF;
    }
    e.header = static_cast<std::uint64_t>(id_len + size_len);
    if (!all_ones) e.size = v;
    return e;
}

template <class F>
void each_element(SV content, F&& f) {
    std::uint64_t off = 0;
    while (off < content.size()) {
        const auto e = element_in(content.substr(off, 12));
        if (!e || !e->size || *e->size > content.size() - off - e->header) return;
        f(e->id, content.substr(off + e->header, *e->size));
        off += e->header + *e->size;
    }
}

constexpr std::uint64_t EBML = 0x1A45DFA3, SEGMENT = 0x18538067, INFO = 0x1549A966, TRACKS = 0x1654AE6B;

void read_info(SV info, ContainerFacts& facts) {
    std::uint64_t scale = 1'000'000;
    std::optional<double> units;
    each_element(info, [&](std::uint64_t id, SV c) {
        if (id == 0x2AD7B1 && !c.empty() && c.size() <= 8) scale = be(c);
        if (id == 0x4489 && c.size() == 4) units = std::bit_cast<float>(static_cast<std::uint32_t>(be(c)));
        if (id == 0x4489 && c.size() == 8) units = std::bit_cast<double>(be(c));
    });
    if (units && *units > 0 && scale > 0) {
        const double s = *units * static_cast<double>(scale) / 1e9;
        if (s > 0 && s < 1e12) facts.duration = s;
    }
}

void read_tracks(SV tracks, ContainerFacts& facts) {
    each_element(tracks, [&](std::uint64_t id, SV entry) {
        if (id != 0xAE) return;
        each_element(entry, [&](std::uint64_t field, SV c) {
            if (field != 0x83 || c.empty() || c.size() > 8) return;
            const std::uint64_t kind = be(c);
            if (kind == 1) facts.has_video = true;
            if (kind == 2) facts.has_audio = true;
        });
    });
}

std::optional<ContainerFacts> read_matroska(const ByteReader& read, std::uint64_t size) {
    const std::string head = read(0, 12);
    const auto ebml = element_in(head);
    if (!ebml || ebml->id != EBML) return std::nullopt;
    ContainerFacts facts;
    if (!ebml->size || *ebml->size > size - ebml->header) {
        facts.incomplete = true;
        return facts;
    }
    const std::uint64_t seg_at = ebml->header + *ebml->size;
    const auto seg = element_in(read(seg_at, 12));
    if (!seg || seg->id != SEGMENT) {
        facts.incomplete = seg_at + 12 > size;
        return facts;
    }
    std::uint64_t end = size;
    const std::uint64_t data = seg_at + seg->header;
    if (seg->size) {
        if (*seg->size > size - std::min(data, size)) facts.incomplete = true;
        else end = data + *seg->size;
    }
    std::uint64_t off = data;
    for (int n = 0; off < end && n < ELEMENT_LIMIT; ++n) {
        const std::string eh = read(off, 12);
        const auto e = element_in(eh);
        if (!e) {
            facts.incomplete = true;
            break;
        }
        // A live recording's cluster of unknown size: its end is not known here.
        if (!e->size) break;
        if (e->header > end - off || *e->size > end - off - e->header) {
            facts.incomplete = true;
            break;
        }
        if ((e->id == INFO || e->id == TRACKS) && *e->size <= INDEX_LIMIT) {
            const std::string c = read(off + e->header, static_cast<std::size_t>(*e->size));
            if (e->id == INFO) read_info(c, facts);
            else read_tracks(c, facts);
        }
        off += e->header + *e->size;
    }
    return facts;
}

}  // namespace

std::optional<ContainerFacts> container_facts_from(const ByteReader& read, std::uint64_t size) {
    if (size < 8) return std::nullopt;
    if (auto iso = read_iso(read, size)) return iso;
    return read_matroska(read, size);
}

std::optional<ContainerFacts> read_container_facts(const std::filesystem::path& path) {
    auto opened = open_with_size(path);
    if (!opened) return std::nullopt;
    const int fd = opened->fd.get();
    const ByteReader read = [fd](std::uint64_t offset, std::size_t n) {
        std::string out(n, '\0');
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        out.resize(got);
        return out;
    };
    return container_facts_from(read, opened->size);
}

}  // namespace zk
