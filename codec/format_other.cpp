// Formats the codec reads but does not write: TGA, PNM, farbfeld, OpenEXR
// and AVIF. Their pictures keep source format "none".
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "codec/avif_library.hpp"
#include "codec/exr/exr_module.hpp"
#include "codec/formats.hpp"
#include "codec/parallel_rows.hpp"
#include "platform/system_library.hpp"
#include "platform/try.hpp"

namespace zk::codec_detail {

namespace {

// Decodes TGA, PNM, farbfeld, OpenEXR and AVIF bytes into pictures, reads just the dimensions of
// such files from a byte source, and encodes pictures as AVIF. The decoders take the whole file in
// memory, pass the header's size through check_decode_size before they allocate, and then fill the
// pixels. The size functions read only what they need to find the dimensions and end in
// checked_size; for TGA and PNM both paths share one header parser. OpenEXR decoding goes through
// callbacks into a separately loaded module, and AVIF through a library function table whose
// decoder and encoder objects must be destroyed by hand on each way out. Errors carry the format's
// name in front, as in "TGA: the header is cut short".
CodecError fail(std::string_view format, std::string_view what) {
    return CodecError::image(fmt::format("{}: {}", format, what));
}

// One TGA pixel of `bytes` bytes to RGBA.
void tga_pixel(const std::uint8_t* s, int bytes, bool grey, std::uint8_t* d) {
    // A second byte beside a grey value is its alpha; a lone grey byte is opaque.
    if (grey) {
        d[0] = d[1] = d[2] = s[0];
        d[3] = bytes == 2 ? s[1] : 255;
    } else if (bytes == 2) {
        // Five bits each of red, green and blue from the top down, little-endian, with the highest
        // bit ignored. Each is stretched to the full byte range, so 31 gives 255 and 16 gives 16 *
        // 255 / 31 = 131.
        const unsigned v = s[0] | (s[1] << 8);
        d[0] = static_cast<std::uint8_t>(((v >> 10) & 31) * 255 / 31);
        d[1] = static_cast<std::uint8_t>(((v >> 5) & 31) * 255 / 31);
        d[2] = static_cast<std::uint8_t>((v & 31) * 255 / 31);
        d[3] = 255;
    } else {
        // Three- and four-byte pixels are stored blue first, so the first and third bytes change
        // places.
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
        d[3] = bytes == 4 ? s[3] : 255;
    }
}

struct TgaHeader {
    // The picture type with the run-length flag taken out, so that decoding has three cases and
    // not six.
    unsigned base = 0;  // 1 colour-mapped, 2 true colour, 3 grey
    bool rle = false;
    // Bytes of one stored pixel, 1 to 4 after parsing. For a colour-mapped picture this is the
    // size of the index, not of the colour it points to.
    int pixel_bytes = 0;
    std::uint32_t width = 0, height = 0;
};

// The 18 header bytes.
CodecResult<TgaHeader> parse_tga_header(Bytes d) {
    if (d.size() < 18) return std::unexpected(fail("TGA", "the header is cut short"));
    TgaHeader t;
    const unsigned cmap_type = d[1], type = d[2];
    // Run-length types are the plain types plus 8: type 10 becomes rle with base 2. Type 0 and the
    // unused types between 3 and 9 fall outside 1 to 3 and are refused below.
    t.rle = type >= 9;
    t.base = t.rle ? type - 8 : type;
    if (t.base < 1 || t.base > 3 || (t.base == 1 && cmap_type != 1))
        return std::unexpected(fail("TGA", "unsupported picture type"));
    // Rounded up to whole bytes, so that 15-bit pixels take (15 + 7) / 8 = 2 bytes.
    t.pixel_bytes = static_cast<int>((d[16] + 7u) / 8);
    if (t.pixel_bytes < 1 || t.pixel_bytes > 4) return std::unexpected(fail("TGA", "unsupported pixel depth"));
    // A zero width or height is not refused here; the callers pass both on to their own size
    // checks.
    t.width = get_le16(d.data() + 12);
    t.height = get_le16(d.data() + 14);
    return t;
}

// The text parts of PNM files: numbers between white space and comments.
struct PnmText {
    Bytes d;
    std::size_t pos = 0;
    void skip_space() {
        while (pos < d.size()) {
            // A comment is skipped up to its line end but not past it; the next round of the loop
            // takes the line end as white space.
            if (d[pos] == '#')
                while (pos < d.size() && d[pos] != '\n') ++pos;
            else if (d[pos] == ' ' || d[pos] == '\t' || d[pos] == '\r' || d[pos] == '\n')
                ++pos;
            else
                break;
        }
    }
    // Reads one decimal number and leaves pos right after its last digit taken. Digits stop
    // counting once v reaches 2^40, so v cannot wrap round to a small, plausible value; a width or
    // height that large is still refused later as too large. Returns false when no digit follows
    // the white space, the end of the data included.
    bool number(std::uint64_t& v) {
        skip_space();
        if (pos >= d.size() || d[pos] < '0' || d[pos] > '9') return false;
        v = 0;
        while (pos < d.size() && d[pos] >= '0' && d[pos] <= '9' && v < (1ull << 40)) v = v * 10 + (d[pos++] - '0');
        return true;
    }
};

struct PnmHeader {
    char kind = '1';
    // Width and height stay 64 bits wide so that an oversized number reaches the size check whole.
    // Bitmaps have no maxval in their header and keep the 1 given here, which makes their samples
    // 0 or 1 scale like the others.
    std::uint64_t width = 0, height = 0, maxval = 1;
    std::size_t data_at = 0;  // where the samples start
};

// The text header of PBM, PGM and PPM files, plain or raw.
CodecResult<PnmHeader> parse_pnm_header(Bytes d) {
    if (d.size() < 2 || d[0] != 'P' || d[1] < '1' || d[1] > '7') return std::unexpected(fail("PNM", "not a PNM file"));
    PnmText text{d, 2};
    PnmHeader p;
    p.kind = static_cast<char>(d[1]);
    // Kind 7 passes the first test only to get this more exact message.
    if (p.kind == '7') return std::unexpected(fail("PNM", "PAM files are not supported"));
    const bool bitmap = p.kind == '1' || p.kind == '4';
    if (!text.number(p.width) || !text.number(p.height) || (!bitmap && !text.number(p.maxval)) || p.maxval == 0 ||
        p.maxval > 65535)
        return std::unexpected(fail("PNM", "bad header"));
    // Exactly one byte is stepped over. Calling skip_space here would also swallow samples whose
    // values happen to be 10 or 32. When the header ends the file, this leaves data_at one past
    // the end, which the raw decoders must test before they subtract it from the size.
    if (p.kind > '3') ++text.pos;  // the single white-space byte before raw data
    p.data_at = text.pos;
    return p;
}

// Takes 64-bit sizes so that too large a value is refused before the narrowing: 4294967297 would
// otherwise turn into 1.
CodecResult<PictureSize> checked_size(std::string_view format, std::uint64_t w, std::uint64_t h) {
    if (w == 0 || h == 0) return std::unexpected(fail(format, "the picture has no pixels"));
    if (w > UINT32_MAX || h > UINT32_MAX) return std::unexpected(fail(format, "the picture is too large"));
    return PictureSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

}  // namespace

CodecResult<Decoded> decode_tga(Bytes d) {
    auto header = TRY(parse_tga_header(d));
    const unsigned id_len = d[0], cmap_type = d[1];
    const unsigned cmap_first = d[3] | (d[4] << 8), cmap_len = d[5] | (d[6] << 8), cmap_bits = d[7];
    const std::uint32_t w = header.width, h = header.height;
    const unsigned desc = d[17];
    const bool rle = header.rle;
    const unsigned base = header.base;
    const int pixel_bytes = header.pixel_bytes;
    TRY(check_decode_size(w, h, 4));
    std::size_t pos = 18 + id_len;
    const int cmap_bytes = static_cast<int>((cmap_bits + 7) / 8);
    const std::size_t cmap_at = pos;
    // The map is stepped over whenever the file has one, even for true-colour and grey pictures
    // that make no use of it; otherwise its bytes would be read as pixels.
    if (cmap_type == 1) pos += std::size_t(cmap_len) * cmap_bytes;
    if (pos > d.size()) return std::unexpected(fail("TGA", "the colour map is cut short"));
    Decoded out;
    out.picture = Picture::allocate(w, h, 4);
    // Bits of the descriptor that tell where the first stored pixel belongs. With neither set the
    // picture starts at the bottom left.
    const bool top = desc & 0x20, right = desc & 0x10;
    const std::size_t n = std::size_t(w) * h;
    std::uint8_t value[4] = {};
    // Pixels left in the current run-length packet. It is not reset at the end of a row, so a
    // packet may run on into the next one.
    std::size_t run = 0;
    bool repeat = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (rle && run == 0) {
            if (pos >= d.size()) return std::unexpected(fail("TGA", "the pixel data is cut short"));
            // The top bit tells a repeated pixel from literal ones, and the low seven bits hold
            // the count less one: 0x83 repeats one pixel 4 times, 0x02 is followed by 3 separate
            // pixels.
            repeat = d[pos] & 0x80;
            run = (d[pos] & 0x7F) + 1u;
            ++pos;
            if (repeat) {
                if (pos + pixel_bytes > d.size()) return std::unexpected(fail("TGA", "the pixel data is cut short"));
                std::memcpy(value, d.data() + pos, pixel_bytes);
                pos += pixel_bytes;
            }
        }
        const std::uint8_t* s = value;
        // Literal and uncompressed pixels are read straight from the data. Within a repeat packet
        // s stays on the value copied when the packet began, and pos does not move.
        if (!rle || !repeat) {
            if (pos + pixel_bytes > d.size()) return std::unexpected(fail("TGA", "the pixel data is cut short"));
            s = d.data() + pos;
            pos += pixel_bytes;
        }
        if (rle) --run;
        const std::uint32_t x0 = static_cast<std::uint32_t>(i % w), y0 = static_cast<std::uint32_t>(i / w);
        // The stored order is turned into top-down, left-to-right order. In a bottom-up picture of
        // height 10, the first stored row lands in row 9.
        const std::uint32_t x = right ? w - 1 - x0 : x0, y = top ? y0 : h - 1 - y0;
        std::uint8_t* px = out.picture.row(y) + std::size_t(x) * 4;
        if (base == 1) {
            // The subtraction is unsigned, so an index below the map's first entry wraps to a huge
            // number: index 3 with first entry 5 gives 4294967294. The one test against cmap_len
            // thus catches indices on both sides, and such pixels become transparent black.
            const unsigned idx = (pixel_bytes == 2 ? (s[0] | (s[1] << 8)) : s[0]) - cmap_first;
            if (idx >= cmap_len) {
                std::memset(px, 0, 4);
                continue;
            }
            tga_pixel(d.data() + cmap_at + std::size_t(idx) * cmap_bytes, cmap_bytes, false, px);
        } else {
            tga_pixel(s, pixel_bytes, base == 3, px);
        }
    }
    return out;
}

CodecResult<Decoded> decode_pnm(Bytes d) {
    auto header = TRY(parse_pnm_header(d));
    // Resumes the text reader where the header stopped. pos refers to the reader's own position,
    // so the plain formats and the raw ones advance the same one.
    PnmText text{d, header.data_at};
    std::size_t& pos = text.pos;
    const char kind = header.kind;
    const bool bitmap = kind == '1' || kind == '4';
    const bool ascii = kind <= '3';
    const std::uint8_t channels = kind == '3' || kind == '6' ? 3 : 1;
    const std::uint64_t w = header.width, h = header.height, maxval = header.maxval;
    // More than 255 levels need two bytes a sample, both in the raw file and in the picture.
    const bool wide = maxval > 255;
    TRY(check_decode_size(w, h, channels * (wide ? 2u : 1u)));
    Decoded out;
    out.picture = Picture::allocate(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), channels,
                                    wide ? SampleType::U16 : SampleType::U8);
    const std::size_t samples = std::size_t(w) * h * channels;
    // Scales a sample from 0..maxval to the full range of the sample type, first holding it to
    // maxval. With maxval 15 a sample of 7 becomes 7 * 255 / 15 = 119; with maxval 1023 a sample
    // of 512 becomes 32799 of 65535.
    auto store = [&](std::size_t i, std::uint64_t v) {
        if (wide)
            reinterpret_cast<std::uint16_t*>(out.picture.pixels.data())[i] =
                static_cast<std::uint16_t>(std::min<std::uint64_t>(v, maxval) * 65535 / maxval);
        else
            out.picture.pixels.data()[i] = static_cast<std::uint8_t>(std::min<std::uint64_t>(v, maxval) * 255 / maxval);
    };
    const CodecError short_data = fail("PNM", "the pixel data is cut short");
    if (kind == '4') {
        // Each packed row starts on a new byte: a width of 10 takes 2 bytes and leaves 6 bits
        // unused.
        const std::size_t stride = (std::size_t(w) + 7) / 8;
        // pos may be one past the end, and the subtraction would then wrap, so that case is tested
        // first. Dividing what is left, rather than multiplying the height, keeps the test from
        // overflowing.
        if (pos > d.size() || (d.size() - pos) / stride < h) return std::unexpected(short_data);
        // Bits run from the highest down, so x = 10 is bit 5 of the row's second byte. A set bit
        // is black, hence 0.
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                out.picture.pixels.data()[y * w + x] = (d[pos + y * stride + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    } else if (ascii) {
        for (std::size_t i = 0; i < samples; ++i) {
            std::uint64_t v = 0;
            if (bitmap) {
                // Plain bitmaps may write their digits with no space between them, so each sample
                // is one character; number() would read "0110" as a single value. As in the raw
                // form, 1 is black and is turned over before scaling.
                text.skip_space();
                if (pos >= d.size()) return std::unexpected(short_data);
                v = d[pos++] == '1' ? 0 : 1;
            } else if (!text.number(v)) {
                return std::unexpected(short_data);
            }
            store(i, v);
        }
    } else {
        const std::size_t bytes = wide ? 2 : 1;
        if (pos > d.size() || (d.size() - pos) / bytes < samples) return std::unexpected(short_data);
        // Two-byte samples have their high byte first.
        for (std::size_t i = 0; i < samples; ++i)
            store(i, wide ? (std::uint64_t(d[pos + 2 * i]) << 8) | d[pos + 2 * i + 1] : d[pos + i]);
    }
    return out;
}

CodecResult<Decoded> decode_farbfeld(Bytes d) {
    if (d.size() < 16) return std::unexpected(fail("farbfeld", "the header is cut short"));
    const std::uint32_t w = get_be32(d.data() + 8), h = get_be32(d.data() + 12);
    TRY(check_decode_size(w, h, 8));
    const std::size_t samples = std::size_t(w) * h * 4;
    // Comparing counts of samples after a division avoids the overflow that samples * 2 could
    // meet.
    if ((d.size() - 16) / 2 < samples) return std::unexpected(fail("farbfeld", "the pixel data is cut short"));
    Decoded out;
    out.picture = Picture::allocate(w, h, 4, SampleType::U16);
    auto* p = reinterpret_cast<std::uint16_t*>(out.picture.pixels.data());
    // Putting the big-endian bytes together by shifts gives the machine's own order on any
    // platform.
    for (std::size_t i = 0; i < samples; ++i) p[i] = static_cast<std::uint16_t>((d[16 + 2 * i] << 8) | d[17 + 2 * i]);
    return out;
}

namespace {

// The picture the EXR module reads into, or why it does not.
struct ExrTarget {
    Decoded out;
    std::optional<CodecError> error;
};

}  // namespace

CodecResult<Decoded> decode_exr(Bytes d) {
    // Looked up on the first call and kept for the life of the program. A failed lookup is kept
    // too, so later calls return the same error without trying again.
    static const auto entry = symbol_of_module_beside_program(EXR_MODULE, EXR_ENTRY);
    if (!entry) return std::unexpected(fail("OpenEXR", fmt::format("the EXR module could not be loaded: {}", entry.error())));
    ExrTarget target;
    // The callbacks capture nothing, so they can pass as plain function pointers; they reach the
    // target through the context pointer. The first gives the module a buffer of four floats a
    // pixel, or null when the size is refused, and the second records a message.
    const ZkExrRead read{
        d.data(), d.size(), &target,
        [](void* context, long w, long h) -> float* {
            auto& t = *static_cast<ExrTarget*>(context);
            if (auto ok = check_decode_size(w, h, 16); !ok) {
                t.error = ok.error();
                return nullptr;
            }
            t.out.picture = Picture::allocate(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 4, SampleType::F32);
            return reinterpret_cast<float*>(t.out.picture.pixels.data());
        },
        [](void* context, const char* what) { static_cast<ExrTarget*>(context)->error = fail("OpenEXR", what); },
    };
    // A false result is taken to mean that one of the callbacks has already set the error, since
    // it is read here without a test.
    if (!reinterpret_cast<ZkExrReadEntry>(*entry)(&read)) return std::unexpected(*target.error);
    return std::move(target.out);
}

// Falls back to 1, the EXIF value for an upright picture, whenever the library, the parsing or the
// EXIF data is not there, so callers get no error from it. No frame is decoded.
std::uint32_t avif_orientation(Bytes d) {
    // The decoder reads the EXIF of the primary item and applies nothing else.
    auto opened = avif_library();
    if (!opened) return 1;
    const AvifLibrary& avif = **opened;
    avifDecoder* dec = avif.avifDecoderCreate();
    if (!dec) return 1;
    std::uint32_t orientation = 1;
    if (avif.avifDecoderSetIOMemory(dec, d.data(), d.size()) == AVIF_RESULT_OK &&
        avif.avifDecoderParse(dec) == AVIF_RESULT_OK && dec->image->exif.size)
        orientation = exif_orientation_of(Bytes(dec->image->exif.data, dec->image->exif.size));
    avif.avifDecoderDestroy(dec);
    return orientation;
}

CodecResult<Decoded> decode_avif(Bytes d) {
    auto opened = avif_library();
    if (!opened) return std::unexpected(fail("AVIF", opened.error()));
    const AvifLibrary& avif = **opened;
    avifDecoder* dec = avif.avifDecoderCreate();
    if (!dec) return std::unexpected(fail("AVIF", "out of memory"));
    // Each step runs only if the one before succeeded, so r holds the first failure.
    avifResult r = avif.avifDecoderSetIOMemory(dec, d.data(), d.size());
    if (r == AVIF_RESULT_OK) r = avif.avifDecoderParse(dec);
    if (r == AVIF_RESULT_OK) r = avif.avifDecoderNextImage(dec);
    if (r != AVIF_RESULT_OK) {
        avif.avifDecoderDestroy(dec);
        return std::unexpected(fail("AVIF", avif.avifResultToString(r)));
    }
    avifImage* img = dec->image;
    const bool wide = img->depth > 8;
    // The frame is already decoded here; the check guards the RGBA buffer, at 8 bytes a pixel for
    // depths above 8 and 4 otherwise.
    if (auto ok = check_decode_size(img->width, img->height, wide ? 8 : 4); !ok) {
        avif.avifDecoderDestroy(dec);
        return std::unexpected(ok.error());
    }
    Decoded out;
    out.picture = Picture::allocate(img->width, img->height, 4, wide ? SampleType::U16 : SampleType::U8);
    avifRGBImage rgb;
    // The defaults come first because they set every field of rgb; the lines after them replace
    // the ones that must match the picture's own buffer.
    avif.avifRGBImageSetDefaults(&rgb, img);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = wide ? 16 : 8;
    rgb.pixels = out.picture.pixels.data();
    rgb.rowBytes = static_cast<std::uint32_t>(out.picture.row_bytes());
    r = avif.avifImageYUVToRGB(img, &rgb);
    // The EXIF bytes belong to the decoder's image, so they must be read before the decoder is
    // destroyed.
    if (img->exif.size) out.exif_orientation = exif_orientation_of(Bytes(img->exif.data, img->exif.size));
    avif.avifDecoderDestroy(dec);
    if (r != AVIF_RESULT_OK) return std::unexpected(fail("AVIF", avif.avifResultToString(r)));
    return out;
}

namespace {

// AV1 decoders commonly stop at the size of the format's baseline profile
// (AV1 level 5.1): a larger frame fails to decode in many of them.
constexpr std::uint32_t AVIF_TILE_MAX_WIDTH = 8192, AVIF_TILE_MAX_HEIGHT = 4352;
// The area limit is tighter than the two side limits together: a tile of the full 8192 width may
// be only 8912896 / 8192 = 1088 high.
constexpr std::uint64_t AVIF_TILE_MAX_PIXELS = 8912896;
// A grid has at most 256 tiles each way, each at least 64 pixels each way.
constexpr std::uint32_t AVIF_GRID_MAX_SIDE = 256, AVIF_TILE_MIN_SIDE = 64;

// Adds in 64 bits, so that a near the top of the 32-bit range does not wrap.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint32_t>((std::uint64_t(a) + b - 1) / b); }

bool within_tile_limits(std::uint32_t w, std::uint32_t h) {
    return w <= AVIF_TILE_MAX_WIDTH && h <= AVIF_TILE_MAX_HEIGHT && std::uint64_t(w) * h <= AVIF_TILE_MAX_PIXELS;
}

}  // namespace

// Tries each column count and works out the tallest tile allowed for that width. For 10000 x 5000,
// 2 columns give 5000 x 1667 tiles in 3 rows, and 3 columns give 3334 x 2500 tiles in 2 rows. Both
// make 6 tiles; the second are closer to square and win, and 4 columns already need 8.
AvifGrid avif_grid_for(std::uint32_t width, std::uint32_t height) {
    const AvifGrid whole{1, 1, width, height};
    if (within_tile_limits(width, height)) return whole;
    // The fewest tiles, and of those the squarest, so that the seams are few.
    std::optional<AvifGrid> best;
    for (std::uint32_t c = ceil_div(width, AVIF_TILE_MAX_WIDTH); c <= AVIF_GRID_MAX_SIDE; ++c) {
        const std::uint32_t tw = ceil_div(width, c);
        // Tiles only get narrower as c grows, so the search can end here. Tiles too low or rows
        // too many only skip this count, since narrower tiles may be taller.
        if (tw < AVIF_TILE_MIN_SIDE) break;
        const auto tallest = static_cast<std::uint32_t>(std::min<std::uint64_t>(AVIF_TILE_MAX_HEIGHT, AVIF_TILE_MAX_PIXELS / tw));
        const std::uint32_t th = ceil_div(height, ceil_div(height, tallest));
        if (th < AVIF_TILE_MIN_SIDE) continue;
        // The counts again from the tile sizes, so that no column or row is empty.
        const AvifGrid g{ceil_div(width, tw), ceil_div(height, th), tw, th};
        if (g.rows > AVIF_GRID_MAX_SIDE) continue;
        const auto tiles = [](const AvifGrid& a) { return std::uint64_t(a.columns) * a.rows; };
        const auto stretch = [](const AvifGrid& a) {
            return double(std::max(a.tile_width, a.tile_height)) / std::min(a.tile_width, a.tile_height);
        };
        if (!best || tiles(g) < tiles(*best) || (tiles(g) == tiles(*best) && stretch(g) < stretch(*best))) best = g;
    }
    // A picture too thin for tiles of the least size stays one frame.
    return best.value_or(whole);
}

CodecResult<std::string> encode_avif(const Picture& picture) {
    auto opened = avif_library();
    if (!opened) return std::unexpected(fail("AVIF", opened.error()));
    const AvifLibrary& avif = **opened;
    const bool alpha = picture.has_alpha_channel();
    Picture converted;
    // converted must live as long as p, which may refer to it, until the pixels have been turned
    // into YUV.
    const Picture* p = &as_rgb8(picture, converted);
    avifImage* img = avif.avifImageCreate(p->width, p->height, 8, AVIF_PIXEL_FORMAT_YUV444);
    if (!img) return std::unexpected(fail("AVIF", "out of memory"));
    avifRGBImage rgb;
    avif.avifRGBImageSetDefaults(&rgb, img);
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    rgb.pixels = const_cast<std::uint8_t*>(p->pixels.data());
    rgb.rowBytes = static_cast<std::uint32_t>(p->row_bytes());
    avifResult r = avif.avifImageRGBToYUV(img, &rgb);
    // The tiles are views into the one converted picture.
    const AvifGrid grid = avif_grid_for(p->width, p->height);
    std::vector<avifImage*> tiles;
    // Runs only for a real grid, so an empty tiles vector later means a single frame. A failure in
    // r, from the colour conversion or a tile, ends both loops.
    for (std::uint32_t row = 0; r == AVIF_RESULT_OK && grid.columns * grid.rows > 1 && row < grid.rows; ++row)
        for (std::uint32_t col = 0; r == AVIF_RESULT_OK && col < grid.columns; ++col) {
            const std::uint32_t x = col * grid.tile_width, y = row * grid.tile_height;
            // The last column and row take what is left: with 10000 pixels and tiles of 3334, the
            // third is 3332 wide.
            const avifCropRect rect{x, y, std::min(grid.tile_width, p->width - x), std::min(grid.tile_height, p->height - y)};
            avifImage* tile = avif.avifImageCreateEmpty();
            if (!tile) {
                r = AVIF_RESULT_OUT_OF_MEMORY;
                break;
            }
            // Stored before the view is set, so that the tile is destroyed below even if that step
            // fails.
            tiles.push_back(tile);
            r = avif.avifImageSetViewRect(tile, img, &rect);
        }
    avifEncoder* enc = r == AVIF_RESULT_OK ? avif.avifEncoderCreate() : nullptr;
    avifRWData out = AVIF_DATA_EMPTY;
    // A null encoder counts as out of memory only when nothing failed earlier; otherwise the first
    // error is kept.
    if (r == AVIF_RESULT_OK && !enc) r = AVIF_RESULT_OUT_OF_MEMORY;
    if (enc) {
        enc->speed = 6;
        // Tiles that the AV1 encoder's threads take at once, as many threads as the pixel loops.
        enc->maxThreads = static_cast<int>(pixel_threads());
        enc->autoTiling = AVIF_TRUE;
        // Equal bounds fix the quantizer for colour, while alpha is kept lossless.
        enc->minQuantizer = enc->maxQuantizer = 24;
        enc->minQuantizerAlpha = enc->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
        if (tiles.empty()) {
            r = avif.avifEncoderWrite(enc, img, &out);
        } else {
            r = avif.avifEncoderAddImageGrid(enc, grid.columns, grid.rows, tiles.data(), AVIF_ADD_IMAGE_FLAG_SINGLE);
            if (r == AVIF_RESULT_OK) r = avif.avifEncoderFinish(enc, &out);
        }
        avif.avifEncoderDestroy(enc);
    }
    // The views borrow the planes of img, so they go first and img after them.
    for (avifImage* tile : tiles) avif.avifImageDestroy(tile);
    avif.avifImageDestroy(img);
    if (r != AVIF_RESULT_OK) {
        avif.avifRWDataFree(&out);
        return std::unexpected(fail("AVIF", avif.avifResultToString(r)));
    }
    // The bytes are copied out before the library frees its buffer.
    std::string bytes(reinterpret_cast<const char*>(out.data), out.size);
    avif.avifRWDataFree(&out);
    return bytes;
}

CodecResult<PictureSize> tga_size(const ByteSource& source) {
    std::uint8_t h[18];
    TRY(read_exact(source, 0, h, "TGA"));
    auto header = TRY(parse_tga_header(h));
    return checked_size("TGA", header.width, header.height);
}

CodecResult<PictureSize> pnm_size(const ByteSource& source) {
    // Comments may stand in the header; a header longer than this is not read.
    auto head = TRY(read_head(source, 65536));
    auto header = TRY(parse_pnm_header(head));
    return checked_size("PNM", header.width, header.height);
}

CodecResult<PictureSize> farbfeld_size(const ByteSource& source) {
    std::uint8_t h[16];
    TRY(read_exact(source, 0, h, "farbfeld"));
    return checked_size("farbfeld", get_be32(h + 8), get_be32(h + 12));
}

CodecResult<PictureSize> exr_size(const ByteSource& source) {
    std::uint8_t h[8];
    TRY(read_exact(source, 0, h, "OpenEXR"));
    if (std::memcmp(h, "\x76\x2f\x31\x01", 4) != 0) return std::unexpected(fail("OpenEXR", "not an OpenEXR file"));
    // The first header's attributes, each a name, a type name, a length and
    // the value, up to the empty name that ends the header.
    const std::size_t longest_name = (h[5] & 0x04) ? 255 : 31;
    std::uint64_t pos = 8;
    std::vector<std::uint8_t> window(2 * (longest_name + 1) + 4);
    for (;;) {
        auto n = TRY(source.read_at(pos, window));
        const std::string_view text(reinterpret_cast<const char*>(window.data()), n);
        const std::size_t name_end = text.find('\0');
        if (name_end == std::string_view::npos || name_end > longest_name)
            return std::unexpected(fail("OpenEXR", "the header is damaged"));
        if (name_end == 0) return std::unexpected(fail("OpenEXR", "the header gives no data window"));
        const std::size_t type_end = text.find('\0', name_end + 1);
        // All four length bytes must lie within what was read, the last of them at type_end + 4.
        if (type_end == std::string_view::npos || type_end - name_end - 1 > longest_name || type_end + 4 >= text.size())
            return std::unexpected(fail("OpenEXR", "the header is damaged"));
        const std::int32_t length = static_cast<std::int32_t>(get_le32(window.data() + type_end + 1));
        // For "channels" and "chlist" the end bytes are at 8 and 15, the length fills 16 to 19,
        // and the value starts 20 bytes after pos.
        const std::uint64_t value_at = pos + type_end + 5;
        if (length < 0 || value_at + std::uint64_t(length) > source.size())
            return std::unexpected(fail("OpenEXR", "the header is damaged"));
        if (text.substr(0, name_end) == "dataWindow") {
            if (text.substr(name_end + 1, type_end - name_end - 1) != "box2i" || length != 16)
                return std::unexpected(fail("OpenEXR", "the data window is damaged"));
            std::uint8_t box[16];
            TRY(read_exact(source, value_at, box, "OpenEXR"));
            auto i32 = [&](int k) { return std::int64_t(static_cast<std::int32_t>(get_le32(box + 4 * k))); };
            // The window's corners are inclusive, hence the + 1: 0 to 1919 is 1920 wide. The sums
            // are done in 64 bits because corners far apart would overflow 32, and an inverted
            // window becomes 0, which checked_size refuses.
            const std::int64_t w = i32(2) - i32(0) + 1, ht = i32(3) - i32(1) + 1;
            return checked_size("OpenEXR", w > 0 ? std::uint64_t(w) : 0, ht > 0 ? std::uint64_t(ht) : 0);
        }
        // Values are jumped over unread. Every round moves pos forward, and the length test above
        // keeps it within the source, so the loop ends.
        pos = value_at + std::uint64_t(length);
    }
}

namespace {

// libavif reads through this from any source; a single read never takes
// more than the limit, so a damaged box length cannot ask for gigabytes.
struct AvifSourceIo {
    // Must stay the first member: the callbacks get a pointer to it and cast that back to the
    // whole object.
    avifIO io{};
    const ByteSource* source = nullptr;
    std::vector<std::uint8_t> buffer;
};

constexpr std::size_t AVIF_READ_LIMIT = 16 * 1024 * 1024;

avifResult avif_source_read(avifIO* io, std::uint32_t flags, std::uint64_t offset, std::size_t size, avifROData* out) {
    auto* self = reinterpret_cast<AvifSourceIo*>(io);
    const std::uint64_t total = self->source->size();
    if (flags != 0 || offset > total) return AVIF_RESULT_IO_ERROR;
    // A request past the end is shortened rather than refused: 400 bytes at offset 900 of 1000
    // give 100. The read limit applies to the shortened size.
    const std::size_t want = std::min<std::uint64_t>(size, total - offset);
    if (want > AVIF_READ_LIMIT) return AVIF_RESULT_IO_ERROR;
    self->buffer.resize(want);
    auto n = self->source->read_at(offset, self->buffer);
    if (!n || *n != want) return AVIF_RESULT_IO_ERROR;
    // The data points into the buffer, which the next read overwrites; io.persistent stays false
    // from its zero initialisation and tells libavif so.
    out->data = self->buffer.data();
    out->size = want;
    return AVIF_RESULT_OK;
}

}  // namespace

CodecResult<PictureSize> avif_size(const ByteSource& source) {
    auto opened = avif_library();
    if (!opened) return std::unexpected(fail("AVIF", opened.error()));
    const AvifLibrary& avif = **opened;
    avifDecoder* dec = avif.avifDecoderCreate();
    if (!dec) return std::unexpected(fail("AVIF", "out of memory"));
    auto* io = new AvifSourceIo;
    io->io.read = avif_source_read;
    io->io.destroy = [](avifIO* p) { delete reinterpret_cast<AvifSourceIo*>(p); };
    io->io.sizeHint = source.size();
    // Only a pointer is kept, which is enough because the decoder is destroyed before this
    // function returns.
    io->source = &source;
    avif.avifDecoderSetIO(dec, &io->io);  // the decoder owns it from here
    dec->ignoreExif = AVIF_TRUE;
    dec->ignoreXMP = AVIF_TRUE;
    // Parsing reads the boxes that describe the picture, not its data.
    const avifResult r = avif.avifDecoderParse(dec);
    // The image belongs to the decoder, so its size is copied out before the decoder is destroyed,
    // which also deletes the reader through its destroy callback.
    const std::uint32_t w = r == AVIF_RESULT_OK ? dec->image->width : 0;
    const std::uint32_t ht = r == AVIF_RESULT_OK ? dec->image->height : 0;
    avif.avifDecoderDestroy(dec);
    if (r != AVIF_RESULT_OK) return std::unexpected(fail("AVIF", avif.avifResultToString(r)));
    return checked_size("AVIF", w, ht);
}

}  // namespace zk::codec_detail
