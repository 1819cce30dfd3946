// BMP and ICO: small enough to read and write here. ICO entries hold either
// PNG data or a BMP bitmap without its file header plus an AND mask.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "codec/formats.hpp"
#include "platform/try.hpp"

namespace zk::codec_detail {

namespace {

// The length of d is not looked at here, so callers must first have made sure that the bytes
// exist.
std::uint16_t le16(Bytes d, std::size_t at) { return get_le16(d.data() + at); }
std::uint32_t le32(Bytes d, std::size_t at) { return get_le32(d.data() + at); }
// Writes the low byte first whatever the machine's own byte order, as the file formats want.
void put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

CodecError bmp_error(std::string_view what) { return CodecError::image(fmt::format("BMP: {}", what)); }

// A channel taken out of a pixel by its mask, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
    explicit Channel(std::uint32_t m = 0) : mask(m) {
        // A zero mask has no lowest set bit: the shift would come out as 32, which is undefined
        // for a 32-bit value. For 0x7C00 the shift is 10 and max is 31.
        if (!m) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    std::uint8_t get(std::uint32_t v) const {
        // A channel without a mask reads as full, which also keeps the division below away from a
        // max of 0.
        if (!mask) return 255;
        // Adding half of max rounds to the nearest step: 16 out of 31 gives (4080 + 15) / 31 =
        // 132.
        return static_cast<std::uint8_t>((((v & mask) >> shift) * 255u + max / 2) / max);
    }
};

struct DibHeader {
    std::uint32_t header = 0;  // its own length
    std::int64_t width = 0;
    std::int64_t height = 0;  // the picture's rows, without an icon's mask
    bool top_down = false;
    std::uint16_t bpp = 0;
    std::uint32_t compression = 0, colours_used = 0;
    std::size_t palette_entry = 4;
};

// head: the first bytes of a bitmap header (40 are enough), of a bitmap
// `length` bytes long. In an icon the stored height counts the AND mask too.
CodecResult<DibHeader> parse_dib_header(Bytes head, std::uint64_t length, bool icon) {
    if (head.size() < 12) return std::unexpected(bmp_error("the header is cut short"));
    DibHeader d;
    d.header = le32(head, 0);
    // The 12-byte header has 16-bit sizes and three-byte palette entries. It has no compression or
    // colour count, so those fields stay 0.
    if (d.header == 12) {
        d.width = le16(head, 4);
        d.height = static_cast<std::int16_t>(le16(head, 6));
        d.bpp = le16(head, 10);
        d.palette_entry = 3;
    } else if (d.header >= 40 && length >= d.header && head.size() >= 40) {
        d.width = static_cast<std::int32_t>(le32(head, 4));
        d.height = static_cast<std::int32_t>(le32(head, 8));
        d.bpp = le16(head, 14);
        d.compression = le32(head, 16);
        d.colours_used = le32(head, 32);
    } else {
        return std::unexpected(bmp_error("unknown header"));
    }
    d.top_down = d.height < 0;
    // A negative height marks rows stored from the top. The field has 64 bits, so negating the
    // lowest 32-bit value does not overflow.
    if (d.top_down) d.height = -d.height;
    // A 32-row icon stores 64. Halving comes before the test below, so a stored height of 1
    // becomes 0 and is refused.
    if (icon) d.height /= 2;
    if (d.width <= 0 || d.height <= 0) return std::unexpected(bmp_error("the picture has no pixels"));
    return d;
}

// dib: the bitmap header and everything after it. pixels_at: offset of the
// pixel rows inside dib, or 0 to take them right after the palette.
CodecResult<Decoded> decode_dib(Bytes dib, std::size_t pixels_at, bool icon) {
    auto parsed = TRY(parse_dib_header(dib, dib.size(), icon));
    const std::uint32_t header = parsed.header;
    const std::int64_t width = parsed.width, height = parsed.height;
    const bool top_down = parsed.top_down;
    const std::uint16_t bpp = parsed.bpp;
    const std::uint32_t compression = parsed.compression, colours_used = parsed.colours_used;
    const std::size_t palette_entry = parsed.palette_entry;
    std::uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;
    std::size_t after_header = header;
    // Both of these values bring colour masks. After a 40-byte header they are extra data, 12
    // bytes or 16 with alpha, and push the palette and pixels back; a longer header already
    // contains them.
    if (compression == 3 || compression == 6) {
        if (header == 40) {
            const std::size_t n = compression == 6 ? 16 : 12;
            if (dib.size() < 40 + n) return std::unexpected(bmp_error("the colour masks are cut short"));
            rmask = le32(dib, 40), gmask = le32(dib, 44), bmask = le32(dib, 48);
            if (n == 16) amask = le32(dib, 52);
            after_header += n;
        } else {
            // Inside a longer header the masks are its bytes 40 to 52: a
            // header that ends before them holds no masks to read.
            if (header < 52) return std::unexpected(bmp_error("the colour masks are cut short"));
            rmask = le32(dib, 40), gmask = le32(dib, 44), bmask = le32(dib, 48);
            if (header >= 56) amask = le32(dib, 52);
        }
    } else if (compression != 0) {
        return std::unexpected(bmp_error("compressed bitmaps are not supported"));
    } else if (bpp == 16) {
        // Without masks of its own a 16-bit pixel has five bits for each colour, the top bit
        // unused.
        rmask = 0x7C00, gmask = 0x03E0, bmask = 0x001F;
    } else if (bpp == 32) {
        rmask = 0x00FF0000, gmask = 0x0000FF00, bmask = 0x000000FF;
        // Icons keep alpha in the fourth byte; plain bitmaps ignore it.
        if (icon) amask = 0xFF000000;
    }
    // This also refuses a depth of 0, which would make the row length 0 and the size test further
    // down divide by it.
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return std::unexpected(bmp_error(fmt::format("{} bits per pixel are not supported", bpp)));
    const bool indexed = bpp <= 8;
    // A count of 0 means the full table, 16 colours at 4 bits. An index has at most 8 bits, so
    // entries past 256 could not be reached.
    std::size_t palette_count = indexed ? (colours_used ? colours_used : (1u << bpp)) : 0;
    if (palette_count > 256) palette_count = 256;
    const std::size_t palette_at = after_header;
    if (indexed && dib.size() < palette_at + palette_count * palette_entry)
        return std::unexpected(bmp_error("the colour table is cut short"));
    // Icon entries come here with 0, having no file header to give the offset.
    if (!pixels_at) pixels_at = palette_at + palette_count * palette_entry;
    // Rows are padded to a multiple of 4 bytes: 10 pixels at 24 bits are 240 bits, which take 32
    // bytes.
    const std::size_t stride = ((std::size_t(width) * bpp + 31) / 32) * 4;
    // Must stay ahead of Picture::allocate, since width and height are so far just the header's
    // claim.
    TRY(check_decode_size(width, height, 4));
    // The first test keeps the subtraction from wrapping, and dividing by the stride avoids a
    // product that could overflow. Every row read below lies inside dib because of this.
    if (pixels_at > dib.size() || (dib.size() - pixels_at) / stride < std::size_t(height))
        return std::unexpected(bmp_error("the pixel data is cut short"));
    const std::size_t mask_stride = ((std::size_t(width) + 31) / 32) * 4;
    const std::size_t mask_at = pixels_at + stride * std::size_t(height);
    // The mask follows the pixel rows at one bit per pixel. If it is cut short the icon is still
    // decoded, without it; 32-bit icons do not use it.
    const bool has_mask = icon && bpp < 32 && dib.size() >= mask_at + mask_stride * std::size_t(height);
    const bool alpha = amask != 0 || has_mask;

    const std::uint32_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    Decoded out;
    // The fourth byte exists only when alpha is true, so each write to d[3] below depends on alpha
    // or on has_mask, which implies it.
    out.picture = Picture::allocate(w, h, alpha ? 4 : 3);
    const Channel cr(rmask), cg(gmask), cb(bmask), ca(amask);
    const std::size_t pb = out.picture.pixel_bytes();
    for (std::uint32_t y = 0; y < h; ++y) {
        // Rows normally run from the bottom up: with 10 rows, y 0 reads stored row 9. The mask is
        // looked up with the same src_y.
        const std::uint32_t src_y = top_down ? y : h - 1 - y;
        const std::uint8_t* s = dib.data() + pixels_at + stride * src_y;
        std::uint8_t* d = out.picture.row(y);
        for (std::uint32_t x = 0; x < w; ++x, d += pb) {
            if (indexed) {
                const std::size_t bit = std::size_t(x) * bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, x 3 starts at bit 12:
                // byte 1, shift 0, the low half.
                const unsigned v = (s[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // A table may be shorter than the depth allows; an index past its end becomes
                // black instead of reading beyond it.
                if (v < palette_count) {
                    const std::uint8_t* e = dib.data() + palette_at + v * palette_entry;
                    d[0] = e[2], d[1] = e[1], d[2] = e[0];
                } else {
                    d[0] = d[1] = d[2] = 0;
                }
                if (alpha) d[3] = 255;
            } else if (bpp == 24) {
                d[0] = s[x * 3 + 2], d[1] = s[x * 3 + 1], d[2] = s[x * 3];
                if (alpha) d[3] = 255;
            } else {
                const std::uint32_t v = bpp == 16 ? le16(Bytes(s, stride), x * 2) : le32(Bytes(s, stride), x * 4);
                d[0] = cr.get(v), d[1] = cg.get(v), d[2] = cb.get(v);
                if (alpha) d[3] = amask ? ca.get(v) : 255;
            }
            if (has_mask) {
                const std::uint8_t* m = dib.data() + mask_at + mask_stride * src_y;
                // A set mask bit makes the pixel transparent, overriding the alpha written above;
                // the colour is kept.
                if ((m[x / 8] >> (7 - x % 8)) & 1) d[3] = 0;
            }
        }
    }
    return out;
}

}  // namespace

CodecResult<Decoded> decode_bmp(Bytes data) {
    // 26 bytes are the 14 of the file header and the 12 of the shortest bitmap header.
    if (data.size() < 26 || data[0] != 'B' || data[1] != 'M') return std::unexpected(bmp_error("not a bitmap file"));
    const std::uint32_t offset = le32(data, 10);
    // The lower bound also means offset - 14 is at least 12, never the 0 that decode_dib takes as
    // "right after the palette".
    if (offset < 14 + 12 || offset > data.size()) return std::unexpected(bmp_error("bad pixel data offset"));
    return decode_dib(data.subspan(14), offset - 14, false);
}

// The picture must already have three bytes per pixel; the row loop steps by 3 without checking.
CodecResult<std::string> encode_bmp(const Picture& rgb) {
    const std::size_t stride = (std::size_t(rgb.width) * 3 + 3) / 4 * 4;
    const std::size_t image = stride * rgb.height;
    // The header's length field has 32 bits and must hold the pixels plus 54 bytes of headers;
    // width and height must stay positive when read as signed.
    if (rgb.width > 0x7FFFFFFF || rgb.height > 0x7FFFFFFF || image > 0xFFFFFFFFu - 54)
        return std::unexpected(bmp_error("the picture is too large for a bitmap"));
    std::string out;
    out.reserve(54 + image);
    out += "BM";
    put32(out, static_cast<std::uint32_t>(54 + image));
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, rgb.width);
    // A positive height declares rows from the bottom up, which is the order the loop below
    // writes.
    put32(out, rgb.height);
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(image));
    put32(out, 3780);  // 96 pixels per inch
    put32(out, 3780);
    put32(out, 0);
    put32(out, 0);
    out.resize(54 + image);
    for (std::uint32_t y = 0; y < rgb.height; ++y) {
        const std::uint8_t* s = rgb.row(rgb.height - 1 - y);
        auto* d = reinterpret_cast<std::uint8_t*>(out.data() + 54 + stride * y);
        for (std::uint32_t x = 0; x < rgb.width; ++x, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
        // After the pixel loop d stands at the row's padding, 0 to 3 bytes; a 10-pixel row has 30
        // bytes and 2 of padding.
        std::memset(d, 0, stride - std::size_t(rgb.width) * 3);
    }
    return out;
}

CodecResult<PictureSize> bmp_size(const ByteSource& source) {
    auto head = TRY(read_head(source, 14 + 40));
    const Bytes h(head);
    if (h.size() < 26 || h[0] != 'B' || h[1] != 'M') return std::unexpected(bmp_error("not a bitmap file"));
    const std::uint32_t offset = le32(h, 10);
    if (offset < 14 + 12 || offset > source.size()) return std::unexpected(bmp_error("bad pixel data offset"));
    // The bitmap's length comes from the whole source, not from the few bytes read. The offset
    // test has shown the source to have at least 26 bytes, so taking 14 away cannot wrap.
    auto dib = TRY(parse_dib_header(h.subspan(14), source.size() - 14, false));
    return PictureSize{static_cast<std::uint32_t>(std::min<std::int64_t>(dib.width, UINT32_MAX)),
                       static_cast<std::uint32_t>(std::min<std::int64_t>(dib.height, UINT32_MAX))};
}

namespace {

struct IcoEntry {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The entry an icon is read from: the largest, the deepest on a tie.
CodecResult<IcoEntry> ico_best_entry(const ByteSource& source) {
    std::uint8_t h[6];
    if (auto r = read_exact(source, 0, h, "ICO"); !r || get_le16(h) != 0 || (get_le16(h + 2) != 1 && get_le16(h + 2) != 2))
        return std::unexpected(CodecError::image("ICO: not an icon file"));
    const std::size_t count = get_le16(h + 4);
    if (count == 0 || source.size() < 6 + count * 16) return std::unexpected(CodecError::image("ICO: no icon entries"));
    std::vector<std::uint8_t> dir(count * 16);
    if (!read_exact(source, 6, dir, "ICO")) return std::unexpected(CodecError::image("ICO: no icon entries"));
    std::size_t best = 0;
    std::uint64_t best_key = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = dir.data() + i * 16;
        // One byte cannot hold 256, so the directory writes it as 0.
        const std::uint64_t w = e[0] ? e[0] : 256, ht = e[1] ? e[1] : 256;
        // The area stands above the low 8 bits and the depth is capped at 255 so it cannot spill
        // into it. A 32 x 32 entry at 32 bits gives 262176, ahead of 262152 at 8 bits but behind
        // 48 x 48 at 4 bits with 589828.
        const std::uint64_t key = (w * ht << 8) | std::min<std::uint16_t>(get_le16(e + 6), 255);
        // The strict comparison keeps the first of equal entries.
        if (key > best_key) best_key = key, best = i;
    }
    const std::uint8_t* e = dir.data() + best * 16;
    const IcoEntry entry{get_le32(e + 12), get_le32(e + 8)};
    // Callers cut the entry out of the file without testing again, so both ends are checked here;
    // the subtraction runs only once the offset is known to fit.
    if (entry.offset > source.size() || entry.size > source.size() - entry.offset)
        return std::unexpected(CodecError::image("ICO: the entry lies outside the file"));
    return entry;
}

constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

}  // namespace

// Picks one entry and decodes it by its content: the PNG signature leads to decode_png, anything
// else is taken as a bitmap with the icon rules.
CodecResult<Decoded> decode_ico(Bytes data) {
    auto found = TRY(ico_best_entry(MemorySource(data)));
    const Bytes entry = data.subspan(found.offset, found.size);
    if (entry.size() >= 8 && std::memcmp(entry.data(), PNG_SIGNATURE.data(), 8) == 0) return decode_png(entry);
    return decode_dib(entry, 0, true);
}

// Uses the same choice of entry as decode_ico, so both speak of the same picture. The size comes
// from the entry's own header, not from the directory's single bytes.
CodecResult<PictureSize> ico_size(const ByteSource& source) {
    auto found = TRY(ico_best_entry(source));
    const SubSource entry(source, found.offset, found.size);
    auto head = TRY(read_head(entry, 40));
    if (head.size() >= 8 && std::memcmp(head.data(), PNG_SIGNATURE.data(), 8) == 0) return png_size(entry);
    auto dib = TRY(parse_dib_header(head, entry.size(), true));
    return PictureSize{static_cast<std::uint32_t>(std::min<std::int64_t>(dib.width, UINT32_MAX)),
                       static_cast<std::uint32_t>(std::min<std::int64_t>(dib.height, UINT32_MAX))};
}

// Writes an icon with a single entry holding a PNG. The PNG is made first because the directory
// states its length.
CodecResult<std::string> encode_ico(const Picture& picture) {
    Picture rgba = converted_layout(picture, 4);
    auto png = TRY(encode_png(rgba));
    std::string out;
    out.reserve(22 + png.size());
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    // Sides of 256 and more are written as 0, since the field is one byte; the PNG has the exact
    // size.
    out += static_cast<char>(rgba.width >= 256 ? 0 : rgba.width);
    out += static_cast<char>(rgba.height >= 256 ? 0 : rgba.height);
    out += '\0';  // no palette
    out += '\0';
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(png.size()));
    // The PNG starts after the 6-byte header and one 16-byte directory entry.
    put32(out, 22);
    out += png;
    return out;
}

}  // namespace zk::codec_detail
