// BMP and ICO: small enough to read and write here. ICO entries hold either
// PNG data or a BMP bitmap without its file header plus an AND mask.
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "codec/formats.hpp"

namespace zk::codec_detail {

namespace {

std::uint16_t le16(Bytes d, std::size_t at) { return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8)); }
std::uint32_t le32(Bytes d, std::size_t at) {
    return std::uint32_t(d[at]) | (std::uint32_t(d[at + 1]) << 8) | (std::uint32_t(d[at + 2]) << 16) |
           (std::uint32_t(d[at + 3]) << 24);
}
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
        if (!m) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    std::uint8_t get(std::uint32_t v) const {
        if (!mask) return 255;
        return static_cast<std::uint8_t>((((v & mask) >> shift) * 255u + max / 2) / max);
    }
};

// dib: the bitmap header and everything after it. pixels_at: offset of the
// pixel rows inside dib, or 0 to take them right after the palette. In an
// icon the height counts the AND mask too.
CodecResult<Decoded> decode_dib(Bytes dib, std::size_t pixels_at, bool icon) {
    if (dib.size() < 12) return std::unexpected(bmp_error("the header is cut short"));
    const std::uint32_t header = le32(dib, 0);
    std::int64_t width = 0, height = 0;
    std::uint16_t bpp = 0;
    std::uint32_t compression = 0, colours_used = 0;
    std::size_t palette_entry = 4;
    if (header == 12) {
        width = le16(dib, 4);
        height = static_cast<std::int16_t>(le16(dib, 6));
        bpp = le16(dib, 10);
        palette_entry = 3;
    } else if (header >= 40 && dib.size() >= header) {
        width = static_cast<std::int32_t>(le32(dib, 4));
        height = static_cast<std::int32_t>(le32(dib, 8));
        bpp = le16(dib, 14);
        compression = le32(dib, 16);
        colours_used = le32(dib, 32);
    } else {
        return std::unexpected(bmp_error("unknown header"));
    }
    const bool top_down = height < 0;
    if (top_down) height = -height;
    if (icon) height /= 2;
    if (width <= 0 || height <= 0) return std::unexpected(bmp_error("the picture has no pixels"));
    std::uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;
    std::size_t after_header = header;
    if (compression == 3 || compression == 6) {
        if (header == 40) {
            const std::size_t n = compression == 6 ? 16 : 12;
            if (dib.size() < 40 + n) return std::unexpected(bmp_error("the colour masks are cut short"));
            rmask = le32(dib, 40), gmask = le32(dib, 44), bmask = le32(dib, 48);
            if (n == 16) amask = le32(dib, 52);
            after_header += n;
        } else {
            rmask = le32(dib, 40), gmask = le32(dib, 44), bmask = le32(dib, 48);
            if (header >= 56) amask = le32(dib, 52);
        }
    } else if (compression != 0) {
        return std::unexpected(bmp_error("compressed bitmaps are not supported"));
    } else if (bpp == 16) {
        rmask = 0x7C00, gmask = 0x03E0, bmask = 0x001F;
    } else if (bpp == 32) {
        rmask = 0x00FF0000, gmask = 0x0000FF00, bmask = 0x000000FF;
        // Icons keep alpha in the fourth byte; plain bitmaps ignore it.
        if (icon) amask = 0xFF000000;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return std::unexpected(bmp_error(fmt::format("{} bits per pixel are not supported", bpp)));
    const bool indexed = bpp <= 8;
    std::size_t palette_count = indexed ? (colours_used ? colours_used : (1u << bpp)) : 0;
    if (palette_count > 256) palette_count = 256;
    const std::size_t palette_at = after_header;
    if (indexed && dib.size() < palette_at + palette_count * palette_entry)
        return std::unexpected(bmp_error("the colour table is cut short"));
    if (!pixels_at) pixels_at = palette_at + palette_count * palette_entry;
    const std::size_t stride = ((std::size_t(width) * bpp + 31) / 32) * 4;
    if (auto ok = check_decode_size(width, height, 4); !ok) return std::unexpected(ok.error());
    if (pixels_at > dib.size() || (dib.size() - pixels_at) / stride < std::size_t(height))
        return std::unexpected(bmp_error("the pixel data is cut short"));
    const std::size_t mask_stride = ((std::size_t(width) + 31) / 32) * 4;
    const std::size_t mask_at = pixels_at + stride * std::size_t(height);
    const bool has_mask = icon && bpp < 32 && dib.size() >= mask_at + mask_stride * std::size_t(height);
    const bool alpha = amask != 0 || has_mask;

    const std::uint32_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    Decoded out;
    out.picture = Picture::allocate(w, h, alpha ? 4 : 3);
    const Channel cr(rmask), cg(gmask), cb(bmask), ca(amask);
    const std::size_t pb = out.picture.pixel_bytes();
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint32_t src_y = top_down ? y : h - 1 - y;
        const std::uint8_t* s = dib.data() + pixels_at + stride * src_y;
        std::uint8_t* d = out.picture.row(y);
        for (std::uint32_t x = 0; x < w; ++x, d += pb) {
            if (indexed) {
                const std::size_t bit = std::size_t(x) * bpp;
                const unsigned v = (s[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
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
                if ((m[x / 8] >> (7 - x % 8)) & 1) d[3] = 0;
            }
        }
    }
    return out;
}

}  // namespace

CodecResult<Decoded> decode_bmp(Bytes data) {
    if (data.size() < 26 || data[0] != 'B' || data[1] != 'M') return std::unexpected(bmp_error("not a bitmap file"));
    const std::uint32_t offset = le32(data, 10);
    if (offset < 14 + 12 || offset > data.size()) return std::unexpected(bmp_error("bad pixel data offset"));
    return decode_dib(data.subspan(14), offset - 14, false);
}

CodecResult<std::string> encode_bmp(const Picture& rgb) {
    const std::size_t stride = (std::size_t(rgb.width) * 3 + 3) / 4 * 4;
    const std::size_t image = stride * rgb.height;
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
        std::memset(d, 0, stride - std::size_t(rgb.width) * 3);
    }
    return out;
}

CodecResult<Decoded> decode_ico(Bytes data) {
    if (data.size() < 6 || le16(data, 0) != 0 || (le16(data, 2) != 1 && le16(data, 2) != 2))
        return std::unexpected(CodecError::image("ICO: not an icon file"));
    const std::size_t count = le16(data, 4);
    if (count == 0 || data.size() < 6 + count * 16) return std::unexpected(CodecError::image("ICO: no icon entries"));
    // The largest entry, the deepest on a tie.
    std::size_t best = 0;
    std::uint64_t best_key = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + i * 16;
        const std::uint64_t w = data[e] ? data[e] : 256, h = data[e + 1] ? data[e + 1] : 256;
        const std::uint64_t key = (w * h << 8) | std::min<std::uint16_t>(le16(data, e + 6), 255);
        if (key > best_key) best_key = key, best = i;
    }
    const std::size_t e = 6 + best * 16;
    const std::uint32_t size = le32(data, e + 8), offset = le32(data, e + 12);
    if (offset > data.size() || size > data.size() - offset)
        return std::unexpected(CodecError::image("ICO: the entry lies outside the file"));
    const Bytes entry = data.subspan(offset, size);
    if (entry.size() >= 8 && std::memcmp(entry.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return decode_png(entry);
    return decode_dib(entry, 0, true);
}

CodecResult<std::string> encode_ico(const Picture& picture) {
    Picture rgba = converted_layout(picture, 4);
    auto png = encode_png(rgba);
    if (!png) return std::unexpected(png.error());
    std::string out;
    out.reserve(22 + png->size());
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    out += static_cast<char>(rgba.width >= 256 ? 0 : rgba.width);
    out += static_cast<char>(rgba.height >= 256 ? 0 : rgba.height);
    out += '\0';  // no palette
    out += '\0';
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(png->size()));
    put32(out, 22);
    out += *png;
    return out;
}

}  // namespace zk::codec_detail
