/*
 * Splits JPEG, PNG and WebP bytes into segments or chunks and joins them back, computing lengths
 * and PNG checksums afresh on output. The signature picks the parser and also guarantees the few
 * bytes each parser skips unchecked. For a JPEG the segments before the first scan are listed one
 * by one, while the scan and whatever follows it stay opaque. Positions recorded while parsing let
 * jpeg_mpf_index turn index offsets into trailer offsets, and serialize_jpeg_with_images patches
 * the index once the new layout is known. The byte helpers do no bounds checks, so callers test
 * the range first.
 */
#include "core/metadata/picture_container.hpp"

#include <zlib.h>

#include <cstring>

#include <fmt/format.h>

#include "platform/io.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

constexpr std::string_view PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);
// The length is passed because a string_view built from a bare literal stops at the first NUL,
// which would leave the padding out of the comparison.
constexpr std::string_view EXIF_HEADER("Exif\0\0", 6);
constexpr std::string_view XMP_SIGNATURE = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view XMP_EXTENDED_SIGNATURE("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr std::string_view ICC_SIGNATURE("ICC_PROFILE\0", 12);
constexpr std::string_view MPF_SIGNATURE("MPF\0", 4);
constexpr std::uint16_t MP_ENTRY_TAG = 0xB002;

// Bytes go through unsigned char because a plain char may be signed: 0xFF would widen to
// 0xFFFFFFFF and spoil the other bytes.
std::uint32_t be32(std::string_view s, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}
std::uint32_t le32(std::string_view s, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
    return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}
void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
void put_le32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// Reads of a TIFF-style structure in either byte order.
struct Tiff {
    std::string_view s;
    bool little = false;
    // Written as a subtraction so that a huge offset from the file cannot wrap: at + n might
    // overflow, while size - at is evaluated only once at <= size holds. Call it before u16 and
    // u32, which index without a check.
    bool ok(std::size_t at, std::size_t n) const { return at <= s.size() && n <= s.size() - at; }
    std::uint16_t u16(std::size_t at) const {
        auto a = static_cast<unsigned char>(s[at]), b = static_cast<unsigned char>(s[at + 1]);
        return static_cast<std::uint16_t>(little ? (a | (b << 8)) : ((a << 8) | b));
    }
    std::uint32_t u32(std::size_t at) const { return little ? le32(s, at) : be32(s, at); }
};

void set_u32(std::string& s, std::size_t at, std::uint32_t v, bool little) {
    for (int i = 0; i < 4; ++i) {
        int shift = little ? 8 * i : 24 - 8 * i;
        s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> shift) & 0xFF);
    }
}

// Where the MP entries lie inside an MPF payload: offset of the first entry
// and the entry count, with the byte order.
struct MpEntries {
    std::size_t first = 0;  // in the payload
    std::size_t count = 0;
    bool little = false;
};

std::optional<MpEntries> find_mp_entries(std::string_view payload) {
    if (!payload.starts_with(MPF_SIGNATURE)) return std::nullopt;
    // Offsets in the structure count from the byte-order mark, four bytes into the payload, so the
    // reader works on the remainder and the 4 is added back in the result.
    Tiff t{payload.substr(4)};
    if (!t.ok(0, 8)) return std::nullopt;
    if (t.s.starts_with(std::string_view("II*\0", 4))) t.little = true;
    else if (!t.s.starts_with(std::string_view("MM\0*", 4))) return std::nullopt;
    std::size_t ifd = t.u32(4);
    if (!t.ok(ifd, 2)) return std::nullopt;
    std::size_t n = t.u16(ifd);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t e = ifd + 2 + 12 * i;
        if (!t.ok(e, 12)) return std::nullopt;
        if (t.u16(e) != MP_ENTRY_TAG) continue;
        std::size_t bytes = t.u32(e + 4);
        // Each MP entry takes 16 bytes, so 48 bytes mean three pictures. Zero or a broken multiple
        // ends the search with nothing, and the range check below lets callers read all count
        // entries without testing again.
        if (bytes < 16 || bytes % 16 != 0) return std::nullopt;
        std::size_t at = t.u32(e + 8);
        if (!t.ok(at, bytes)) return std::nullopt;
        return MpEntries{4 + at, bytes / 16, t.little};
    }
    return std::nullopt;
}

bool is_app(std::uint8_t m) { return m >= 0xE0 && m <= 0xEF; }

std::expected<JpegParts, std::string> parse_jpeg(std::string_view d) {
    JpegParts parts;
    std::size_t pos = 2;
    while (true) {
        if (pos >= d.size() || static_cast<unsigned char>(d[pos]) != 0xFF)
            return std::unexpected(fmt::format("no JPEG marker at byte {}", pos));
        std::size_t marker_at = pos;
        while (pos < d.size() && static_cast<unsigned char>(d[pos]) == 0xFF) ++pos;
        if (pos >= d.size()) return std::unexpected(std::string("the JPEG ends inside a marker"));
        auto marker = static_cast<std::uint8_t>(d[pos++]);
        if (marker == 0xD9) {  // EOI without any scan
            parts.scan = "\xFF\xD9";
            parts.trailer = std::string(d.substr(pos));
            parts.trailer_pos = pos;
            return parts;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            parts.head.push_back({marker, false, {}, pos});
            continue;
        }
        if (pos + 2 > d.size()) return std::unexpected(std::string("a JPEG segment runs past the end of the file"));
        std::size_t len = (static_cast<unsigned char>(d[pos]) << 8) | static_cast<unsigned char>(d[pos + 1]);
        // The length counts its own two bytes, so anything below 2 is malformed and would make len
        // - 2 wrap around further down.
        if (len < 2 || pos + len > d.size())
            return std::unexpected(std::string("a JPEG segment runs past the end of the file"));
        if (marker == 0xDA) {
            // Entropy-coded data up to EOI; the tables and scans between
            // progressive passes stay inside the scan bytes.
            std::size_t i = pos + len;
            // Stays at the end of the file when no EOI turns up, so a truncated picture still
            // parses, with the rest of the file in the scan and an empty trailer.
            std::size_t end = d.size();
            while (i + 1 < d.size()) {
                if (static_cast<unsigned char>(d[i]) != 0xFF) {
                    ++i;
                    continue;
                }
                auto b = static_cast<unsigned char>(d[i + 1]);
                // FF 00 is a data byte with stuffing, FF FF a fill byte and D0 to D7 restart
                // markers, none with a length. One step is enough because the next byte is looked
                // at afresh: after FF FF the second FF may open a real marker.
                if (b == 0x00 || b == 0xFF || (b >= 0xD0 && b <= 0xD7)) {
                    ++i;
                    continue;
                }
                if (b == 0xD9) {
                    end = i + 2;
                    break;
                }
                if (i + 4 > d.size()) break;
                std::size_t l = (static_cast<unsigned char>(d[i + 2]) << 8) | static_cast<unsigned char>(d[i + 3]);
                // Jumps over a table or scan header by its length, so an FF D9 inside such a
                // segment is not taken for the end of the picture.
                i += 2 + l;
            }
            if (end > d.size()) end = d.size();
            parts.scan = std::string(d.substr(marker_at, end - marker_at));
            parts.trailer = std::string(d.substr(end));
            parts.trailer_pos = end;
            return parts;
        }
        parts.head.push_back({marker, true, std::string(d.substr(pos + 2, len - 2)), pos + 2});
        pos += len;
    }
}

std::expected<std::vector<Chunk>, std::string> parse_png(std::string_view d, std::string& trailer) {
    std::vector<Chunk> chunks;
    std::size_t pos = PNG_SIGNATURE.size();
    while (pos < d.size()) {
        // Twelve bytes are the least a chunk takes: length, type and checksum of four each. Having
        // them keeps the subtraction in the next check from wrapping. A 13-byte IHDR then moves
        // pos by 25.
        if (d.size() - pos < 12) return std::unexpected(std::string("a PNG chunk runs past the end of the file"));
        std::size_t len = be32(d, pos);
        if (len > d.size() - pos - 12) return std::unexpected(std::string("a PNG chunk runs past the end of the file"));
        Chunk c{std::string(d.substr(pos + 4, 4)), std::string(d.substr(pos + 8, len))};
        pos += 12 + len;
        bool end = c.type == "IEND";
        chunks.push_back(std::move(c));
        if (end) {
            trailer = std::string(d.substr(pos));
            return chunks;
        }
    }
    return std::unexpected(std::string("the PNG file has no IEND chunk"));
}

std::expected<std::vector<Chunk>, std::string> parse_webp(std::string_view d) {
    std::vector<Chunk> chunks;
    // The RIFF size leaves out its own tag and length field, hence the 8. The smaller of that and
    // the real size bounds the walk, so bytes after the RIFF are dropped and a file cut between
    // chunks still parses.
    std::size_t riff_end = 8 + static_cast<std::size_t>(le32(d, 4));
    std::size_t end = std::min(riff_end, d.size());
    std::size_t pos = 12;
    while (pos + 8 <= end) {
        std::size_t len = le32(d, pos + 4);
        if (len > end - pos - 8) return std::unexpected(std::string("a WebP chunk runs past the end of the file"));
        chunks.push_back({std::string(d.substr(pos, 4)), std::string(d.substr(pos + 8, len))});
        // Chunks are padded to an even size without the length saying so: 5 bytes of data move pos
        // by 14, and 6 bytes also by 14.
        pos += 8 + len + (len & 1);
    }
    if (chunks.empty()) return std::unexpected(std::string("the WebP file has no chunks"));
    return chunks;
}

bool starts_tiff(std::string_view s) {
    return s.starts_with(std::string_view("II*\0", 4)) || s.starts_with(std::string_view("MM\0*", 4));
}

// The length field is 16 bits and includes itself, so the payload may hold at most 65533 bytes;
// serialize_jpeg_with_images checks that before calling.
void append_segment(std::string& out, const JpegSegment& seg) {
    out += '\xFF';
    out += static_cast<char>(seg.marker);
    if (!seg.has_length) return;
    std::size_t len = seg.payload.size() + 2;
    out += static_cast<char>((len >> 8) & 0xFF);
    out += static_cast<char>(len & 0xFF);
    out += seg.payload;
}

}  // namespace

// Application markers are shared by several formats, so the opening bytes of the payload decide
// within APP0, APP1, APP2 and APP14. APP13 counts as IPTC whatever it holds.
JpegSegmentKind jpeg_segment_kind(const JpegSegment& seg) {
    const std::string_view p = seg.payload;
    switch (seg.marker) {
    case 0xFE: return JpegSegmentKind::Comment;
    case 0xED: return JpegSegmentKind::Iptc;
    case 0xE0: return p.starts_with(std::string_view("JFIF\0", 5)) ? JpegSegmentKind::Jfif : JpegSegmentKind::OtherApp;
    case 0xE1:
        if (p.starts_with(EXIF_HEADER)) return JpegSegmentKind::Exif;
        if ((p.size() >= XMP_SIGNATURE.size() && p.starts_with(XMP_SIGNATURE)) || p.starts_with(XMP_EXTENDED_SIGNATURE))
            return JpegSegmentKind::Xmp;
        return JpegSegmentKind::OtherApp;
    case 0xE2:
        if (p.starts_with(ICC_SIGNATURE)) return JpegSegmentKind::Icc;
        if (p.starts_with(MPF_SIGNATURE)) return JpegSegmentKind::Mpf;
        return JpegSegmentKind::OtherApp;
    case 0xEE: return p.starts_with("Adobe") ? JpegSegmentKind::Adobe : JpegSegmentKind::OtherApp;
    default: return is_app(seg.marker) ? JpegSegmentKind::OtherApp : JpegSegmentKind::Image;
    }
}

std::string jpeg_block_key(const JpegSegment& seg) {
    switch (jpeg_segment_kind(seg)) {
    case JpegSegmentKind::Xmp: return "XMP";
    case JpegSegmentKind::Iptc: return "IPTC";
    case JpegSegmentKind::Comment: return "Comment";
    case JpegSegmentKind::Mpf: return "MPF";
    case JpegSegmentKind::OtherApp: return fmt::format("APP{}", seg.marker - 0xE0);
    default: return {};
    }
}

// The sizes tested here are what the parsers rely on when they start at byte 2, 8 or 12 without a
// check of their own.
std::optional<ContainerKind> container_kind_of(std::string_view b) {
    if (b.size() >= 3 && b.starts_with("\xFF\xD8\xFF")) return ContainerKind::Jpeg;
    if (b.starts_with(PNG_SIGNATURE)) return ContainerKind::Png;
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return ContainerKind::WebP;
    return std::nullopt;
}

std::expected<PictureContainer, std::string> parse_picture_container(std::string bytes) {
    auto kind = container_kind_of(bytes);
    if (!kind) return std::unexpected(std::string("not a JPEG, PNG or WebP file"));
    PictureContainer c;
    c.kind = *kind;
    if (*kind == ContainerKind::Jpeg) {
        c.jpeg = TRY(parse_jpeg(bytes));
    } else if (*kind == ContainerKind::Png) {
        c.chunks = TRY(parse_png(bytes, c.png_trailer));
    } else {
        c.chunks = TRY(parse_webp(bytes));
    }
    return c;
}

EngineResult<PictureContainer> read_picture_container(const std::filesystem::path& input) {
    auto bytes = read_file_bytes(input);
    if (!bytes) return std::unexpected(EngineError::from_io(bytes.error()));
    if (!container_kind_of(*bytes)) return std::unexpected(product_error(fmt::format("{}: not a JPEG, PNG or WebP file", input.string())));
    auto parsed = parse_picture_container(std::move(*bytes));
    if (!parsed) return std::unexpected(product_error(fmt::format("{}: {}", input.string(), parsed.error())));
    return std::move(*parsed);
}

std::optional<std::string> container_exif(const PictureContainer& c) {
    if (c.kind == ContainerKind::Jpeg) {
        for (const auto& seg : c.jpeg.head)
            if (seg.marker == 0xE1 && seg.payload.starts_with(EXIF_HEADER)) return seg.payload.substr(6);
        return std::nullopt;
    }
    for (const auto& ch : c.chunks) {
        if (c.kind == ContainerKind::Png && ch.type == "eXIf") return ch.data;
        if (c.kind == ContainerKind::WebP && ch.type == "EXIF") {
            // The block is accepted with or without the Exif header, which is cut off. The first
            // EXIF chunk decides: if it has neither form, later ones are not tried.
            if (starts_tiff(ch.data)) return ch.data;
            if (std::string_view(ch.data).starts_with(EXIF_HEADER)) return ch.data.substr(6);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Only the first MPF segment counts, and one bad entry discards the whole index, so a caller never
// gets part of the images. An index with the primary picture alone gives an empty list rather than
// nothing.
std::optional<MpfIndex> jpeg_mpf_index(const JpegParts& parts) {
    for (std::size_t i = 0; i < parts.head.size(); ++i) {
        const auto& seg = parts.head[i];
        if (jpeg_segment_kind(seg) != JpegSegmentKind::Mpf) continue;
        auto entries = find_mp_entries(seg.payload);
        if (!entries) return std::nullopt;
        Tiff t{seg.payload, entries->little};
        // Entry offsets count from the byte-order mark in the file as it was read. With
        // payload_pos 100 the mark is at 104, so an entry offset of 9896 means byte 10000, and
        // with trailer_pos 9900 the image starts at trailer offset 100.
        const std::uint64_t header_pos = seg.payload_pos + 4;
        MpfIndex index{i, {}, 0};
        for (std::size_t k = 1; k < entries->count; ++k) {
            std::size_t e = entries->first + 16 * k;
            std::uint64_t size = t.u32(e + 4);
            std::uint64_t at = header_pos + t.u32(e + 8);
            if (at < parts.trailer_pos || at - parts.trailer_pos > parts.trailer.size() ||
                size > parts.trailer.size() - (at - parts.trailer_pos))
                return std::nullopt;
            MpfImage img{at - parts.trailer_pos, size};
            index.covered_end = std::max(index.covered_end, img.offset + img.size);
            index.images.push_back(img);
        }
        return index;
    }
    return std::nullopt;
}

std::expected<std::string, std::string> serialize_jpeg_with_images(const JpegParts& parts,
                                                                   std::optional<std::size_t> mpf_segment,
                                                                   const std::vector<std::string>& images,
                                                                   std::string_view tail) {
    std::string out = "\xFF\xD8";
    std::size_t mpf_payload_at = 0;
    for (std::size_t i = 0; i < parts.head.size(); ++i) {
        const auto& seg = parts.head[i];
        if (seg.has_length && seg.payload.size() > 65533)
            return std::unexpected(fmt::format("a JPEG segment of {} bytes is too large", seg.payload.size()));
        // The payload follows FF, the marker and two length bytes. This is noted before the
        // segment is appended, while out.size() is still its start.
        if (mpf_segment && *mpf_segment == i) mpf_payload_at = out.size() + 4;
        append_segment(out, seg);
    }
    out += parts.scan;
    const std::size_t primary_size = out.size();
    if (mpf_segment) {
        auto entries = find_mp_entries(parts.head[*mpf_segment].payload);
        if (!entries || entries->count != images.size() + 1)
            return std::unexpected(std::string("the multi-picture index does not match its images"));
        // Offsets are written relative to the byte-order mark, the reverse of jpeg_mpf_index. With
        // the mark at 104, a primary of 5000 bytes and images of 300 and 200, the offsets become
        // 0, 4896 and 5196.
        const std::size_t header_pos = mpf_payload_at + 4;
        std::size_t pos = primary_size;
        for (std::size_t k = 0; k < entries->count; ++k) {
            std::size_t e = mpf_payload_at + entries->first + 16 * k;
            std::size_t size = k == 0 ? primary_size : images[k - 1].size();
            std::size_t offset = k == 0 ? 0 : pos - header_pos;
            if (size > 0xFFFFFFFFu || offset > 0xFFFFFFFFu)
                return std::unexpected(std::string("the pictures are too large for a multi-picture index"));
            set_u32(out, e + 4, static_cast<std::uint32_t>(size), entries->little);
            set_u32(out, e + 8, static_cast<std::uint32_t>(offset), entries->little);
            if (k > 0) pos += size;
        }
    }
    // The images go directly after the primary in the order their entries were numbered; tail has
    // to follow them, since bytes in between would shift the offsets just written.
    for (const auto& img : images) out += img;
    out += tail;
    return out;
}

// Writes the index, if there is one, as it stands. Its offsets hold only while the distance from
// the index to the trailer is unchanged; after edits that alter it, serialize_jpeg_with_images has
// to be used.
std::expected<std::string, std::string> serialize_jpeg(const JpegParts& parts) {
    return serialize_jpeg_with_images(parts, std::nullopt, {}, parts.trailer);
}

std::string serialize_png(const std::vector<Chunk>& chunks, std::string_view trailer) {
    std::string out(PNG_SIGNATURE);
    for (const auto& c : chunks) {
        put_be32(out, static_cast<std::uint32_t>(c.data.size()));
        // The checksum covers type and data but not the length, so the two are joined into one
        // buffer for a single crc32 call.
        std::string body = c.type + c.data;
        out += body;
        put_be32(out, static_cast<std::uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    }
    out += trailer;
    return out;
}

std::string serialize_webp(const std::vector<Chunk>& chunks) {
    std::string body = "WEBP";
    for (const auto& c : chunks) {
        body += c.type;
        put_le32(body, static_cast<std::uint32_t>(c.data.size()));
        body += c.data;
        // The pad byte is left out of the chunk length but counted in the RIFF size: one chunk of
        // 5 bytes gives 4 + 8 + 5 + 1 = 18.
        if (c.data.size() & 1) body += '\0';
    }
    std::string out = "RIFF";
    put_le32(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

std::optional<WebpCanvas> webp_canvas(const std::vector<Chunk>& chunks) {
    bool alph = false;
    // Looked up over all chunks first, because a VP8 bitstream has no alpha of its own and relies
    // on a separate ALPH chunk.
    for (const auto& c : chunks) alph = alph || c.type == "ALPH";
    for (const auto& c : chunks) {
        const std::string_view d = c.data;
        // The three start-code bytes after the frame tag are present in key frames only, and only
        // those carry the size. Ten bytes reach the end of the height at 8 and 9; the mask drops
        // the two scaling bits above each 14-bit value.
        if (c.type == "VP8 " && d.size() >= 10 && d.substr(3, 3) == "\x9d\x01\x2a") {
            auto u16 = [&](std::size_t at) {
                return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at]) |
                                                  (static_cast<unsigned char>(d[at + 1]) << 8));
            };
            return WebpCanvas{u16(6) & 0x3FFF, u16(8) & 0x3FFF, alph};
        }
        if (c.type == "VP8L" && d.size() >= 5 && static_cast<unsigned char>(d[0]) == 0x2F) {
            std::uint32_t bits = le32(d, 1);
            // Both sizes are stored less one in 14 bits, followed by the alpha bit: a width of 800
            // is stored as 799.
            return WebpCanvas{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, ((bits >> 28) & 1) != 0};
        }
    }
    return std::nullopt;
}

}  // namespace zk
