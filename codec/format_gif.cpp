// GIF through giflib. Palettes: a picture of at most 256 colours keeps them
// exactly; anything richer goes through libimagequant.
#include <gif_lib.h>
#include <libimagequant.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "codec/formats.hpp"
#include "platform/system_library.hpp"
#include "platform/try.hpp"

namespace zk::codec_detail {

namespace {

// Reads the first picture of a GIF into RGBA, finds a GIF's size from its leading bytes, and
// writes a picture as a single-frame GIF. giflib reaches memory through two callbacks that find
// their state in UserData: a read cursor for decoding, the output string for encoding. Encoding
// tries the exact palette first and falls back to the quantiser; both fill the same palette and
// one index byte per pixel, which the encoder then writes row by row. The size reader parses the
// blocks itself, but settles a zero screen side as the decoder does.
struct GifSource {
    Bytes data;
    std::size_t pos = 0;
};

// Hands out at most what is left, so pos never passes the end and the subtraction cannot wrap.
// With 10 bytes left and 16 asked for, it copies 10 and returns 10; giflib takes a short count as
// a failed read.
int gif_read(GifFileType* gif, GifByteType* out, int n) {
    auto* s = static_cast<GifSource*>(gif->UserData);
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), s->data.size() - s->pos);
    std::memcpy(out, s->data.data() + s->pos, k);
    s->pos += k;
    return static_cast<int>(k);
}

int gif_write(GifFileType* gif, const GifByteType* data, int n) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    return n;
}

// GifErrorString returns null for a code it does not know, hence the fallback text.
CodecError gif_error(int code) {
    const char* text = GifErrorString(code);
    return CodecError::image(fmt::format("GIF: {}", text ? text : "failed"));
}

// Closes the giflib handle on every way out of the decoder. The saved images and colour maps
// belong to that handle, so pointers to them are good only while this object lives.
struct GifReader {
    GifFileType* gif = nullptr;
    ~GifReader() {
        int err = 0;
        if (gif) DGifCloseFile(gif, &err);
    }
};

struct Palette {
    std::vector<GifColorType> colours;
    // Index into colours, or -1 when no entry is transparent.
    int transparent = -1;
};

// Exact palette when the picture has few colours; alpha below 128 counts as
// transparent because GIF has no partial transparency.
bool exact_palette(const Picture& rgba, Palette& pal, std::vector<std::uint8_t>& index) {
    std::unordered_map<std::uint32_t, std::uint8_t> seen;
    const std::size_t n = std::size_t(rgba.width) * rgba.height;
    index.resize(n);
    const std::uint8_t* s = rgba.pixels.data();
    for (std::size_t i = 0; i < n; ++i, s += 4) {
        if (s[3] < 128) {
            if (pal.transparent < 0) {
                // The transparent entry takes one of the 256 places: 256 opaque colours plus one
                // transparent pixel do not fit.
                if (pal.colours.size() >= 256) return false;
                pal.transparent = static_cast<int>(pal.colours.size());
                // This black is not entered in seen, so opaque black gets an entry of its own and
                // stays visible.
                pal.colours.push_back({0, 0, 0});
            }
            index[i] = static_cast<std::uint8_t>(pal.transparent);
            continue;
        }
        const std::uint32_t key = (std::uint32_t(s[0]) << 16) | (std::uint32_t(s[1]) << 8) | s[2];
        auto it = seen.find(key);
        if (it == seen.end()) {
            if (pal.colours.size() >= 256) return false;
            it = seen.emplace(key, static_cast<std::uint8_t>(pal.colours.size())).first;
            pal.colours.push_back({s[0], s[1], s[2]});
        }
        index[i] = it->second;
    }
    return true;
}

// libimagequant, opened only when a picture has more than 256 colours: it
// brings the OpenMP runtime with it.
#define ZK_QUANT_FUNCTIONS(X)                                                                               \
    X(liq_attr_create) X(liq_attr_destroy) X(liq_get_palette) X(liq_image_create_rgba) X(liq_image_destroy) \
    X(liq_image_quantize) X(liq_result_destroy) X(liq_set_dithering_level) X(liq_set_max_colors)            \
    X(liq_write_remapped_image)
struct QuantLibrary {
    ZK_QUANT_FUNCTIONS(ZK_LIBRARY_MEMBER)
};
ZK_DEFINE_SYSTEM_LIBRARY(QuantLibrary, quant_library, ZK_IMAGEQUANT_SONAME, ZK_QUANT_FUNCTIONS)

CodecResult<void> quantised_palette(Picture& rgba, Palette& pal, std::vector<std::uint8_t>& index) {
    std::uint8_t* s = rgba.pixels.data();
    const std::size_t n = std::size_t(rgba.width) * rgba.height;
    // Alpha is made all or nothing before quantising, with the same threshold as the exact
    // palette. Clearing the colour too makes all transparent pixels one value, so hidden colours
    // take up no palette entries.
    for (std::size_t i = 0; i < n; ++i, s += 4) {
        if (s[3] < 128)
            std::memset(s, 0, 4);
        else
            s[3] = 255;
    }
    auto opened = quant_library();
    if (!opened) return std::unexpected(CodecError::image(fmt::format("GIF: {}", opened.error())));
    const QuantLibrary& liq = **opened;
    liq_attr* attr = liq.liq_attr_create();
    if (!attr) return std::unexpected(CodecError::image("GIF: the palette quantiser could not start"));
    liq.liq_set_max_colors(attr, 256);
    // The image refers to these pixels without copying them, so rgba must stay in place until the
    // image is destroyed.
    liq_image* img = liq.liq_image_create_rgba(attr, rgba.pixels.data(), static_cast<int>(rgba.width),
                                               static_cast<int>(rgba.height), 0);
    liq_result* res = nullptr;
    // A null image is turned into an error code here, so that every failure from this point passes
    // through the same clean-up below.
    liq_error err = img ? liq.liq_image_quantize(img, attr, &res) : LIQ_OUT_OF_MEMORY;
    if (err == LIQ_OK) {
        liq.liq_set_dithering_level(res, 1.0f);
        index.resize(n);
        err = liq.liq_write_remapped_image(res, img, index.data(), index.size());
    }
    if (err == LIQ_OK) {
        // Fetched after remapping, because remapping may still refine the palette.
        const liq_palette* lp = liq.liq_get_palette(res);
        for (unsigned i = 0; i < lp->count; ++i) {
            pal.colours.push_back({lp->entries[i].r, lp->entries[i].g, lp->entries[i].b});
            if (lp->entries[i].a < 128 && pal.transparent < 0) pal.transparent = static_cast<int>(i);
        }
    }
    if (res) liq.liq_result_destroy(res);
    if (img) liq.liq_image_destroy(img);
    liq.liq_attr_destroy(attr);
    if (err != LIQ_OK) return std::unexpected(CodecError::image(fmt::format("GIF: palette reduction failed ({})", int(err))));
    return {};
}

}  // namespace

CodecResult<Decoded> decode_gif(Bytes data) {
    GifSource src{data, 0};
    int err = 0;
    GifReader r;
    r.gif = DGifOpen(&src, gif_read, &err);
    if (!r.gif) return std::unexpected(gif_error(err));
    // A file that breaks off later is still accepted if giflib has kept at least one picture,
    // since only the first is used.
    if (DGifSlurp(r.gif) != GIF_OK && r.gif->ImageCount == 0) return std::unexpected(gif_error(r.gif->Error));
    if (r.gif->ImageCount < 1) return std::unexpected(CodecError::image("GIF: the file holds no picture"));
    const SavedImage& frame = r.gif->SavedImages[0];
    // Each side falls back by itself: a 0x50 screen with a 30x40 first picture gives 30x50.
    const std::uint32_t w = r.gif->SWidth ? r.gif->SWidth : frame.ImageDesc.Width;
    const std::uint32_t h = r.gif->SHeight ? r.gif->SHeight : frame.ImageDesc.Height;
    TRY(check_decode_size(w, h, 4));
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : r.gif->SColorMap;
    if (!map || !frame.RasterBits) return std::unexpected(CodecError::image("GIF: the picture has no colour table"));
    GraphicsControlBlock gcb{};
    // A zeroed block would name entry 0 as transparent. This constant is -1, which no raster index
    // can equal.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(r.gif, 0, &gcb);
    Decoded out;
    out.frames = static_cast<std::uint32_t>(r.gif->ImageCount);
    out.picture = Picture::allocate(w, h, 4);
    // Starts fully transparent, so whatever the loop below skips stays that way: the area outside
    // the frame, transparent pixels and indices beyond the colour table.
    std::memset(out.picture.pixels.data(), 0, out.picture.pixels.size());
    const auto& d = frame.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
        // The frame may reach past the screen and is clipped to it. On a screen 100 wide, a frame
        // 10 wide at Left 95 fills columns 95 to 99.
        const long ty = long(d.Top) + y;
        if (ty < 0 || ty >= long(h)) continue;
        for (int x = 0; x < d.Width; ++x) {
            const long tx = long(d.Left) + x;
            if (tx < 0 || tx >= long(w)) continue;
            const int i = frame.RasterBits[std::size_t(y) * d.Width + x];
            if (i == gcb.TransparentColor || i >= map->ColorCount) continue;
            std::uint8_t* p = out.picture.row(static_cast<std::uint32_t>(ty)) + tx * 4;
            p[0] = map->Colors[i].Red;
            p[1] = map->Colors[i].Green;
            p[2] = map->Colors[i].Blue;
            p[3] = 255;
        }
    }
    return out;
}

CodecResult<PictureSize> gif_size(const ByteSource& source) {
    auto fail = [](std::string_view what) { return std::unexpected(CodecError::image(fmt::format("GIF: {}", what))); };
    std::uint8_t h[13];
    TRY(read_exact(source, 0, h, "GIF"));
    if (std::memcmp(h, "GIF87a", 6) != 0 && std::memcmp(h, "GIF89a", 6) != 0) return fail("not a GIF file");
    const std::uint32_t screen_w = get_le16(h + 6), screen_h = get_le16(h + 8);
    if (screen_w && screen_h) return PictureSize{screen_w, screen_h};
    // A side the screen leaves at 0 is the first picture's, as the decoder
    // takes it: past the colour table and the extension blocks.
    std::uint64_t pos = 13;
    // The low three bits give the table's length as a power of two, at three bytes an entry: 0
    // means 2 entries or 6 bytes, 7 means 256 entries or 768 bytes, which puts pos at 781.
    if (h[10] & 0x80) pos += 3u << ((h[10] & 7) + 1);
    for (;;) {
        std::uint8_t b[9];
        TRY(read_exact(source, pos, std::span(b, 1), "GIF"));
        ++pos;
        if (b[0] == 0x2C) {
            TRY(read_exact(source, pos, std::span(b, 9), "GIF"));
            // The nine bytes after the separator hold left, top, width and height as 16-bit
            // values, so width is at 4 and height at 6.
            const std::uint32_t w = screen_w ? screen_w : get_le16(b + 4), ht = screen_h ? screen_h : get_le16(b + 6);
            if (w == 0 || ht == 0) return fail("the picture has no pixels");
            return PictureSize{w, ht};
        }
        // The trailer of a file without pictures ends up here too.
        if (b[0] != 0x21) return fail("the file holds no picture");
        ++pos;  // the extension's label
        for (;;) {
            TRY(read_exact(source, pos, std::span(b, 1), "GIF"));
            // Steps over the length byte and its data; a length of 0 ends the chain and is itself
            // stepped over. With a block of 4 at pos 20, the next length is read at 25.
            pos += 1u + b[0];
            if (b[0] == 0) break;
        }
    }
}

CodecResult<std::string> encode_gif(const Picture& picture) {
    if (picture.width > 65535 || picture.height > 65535)
        return std::unexpected(CodecError::image("GIF: a picture may have at most 65535 pixels on each side"));
    Picture rgba = converted_layout(picture, 4);
    Palette pal;
    std::vector<std::uint8_t> index;
    if (!exact_palette(rgba, pal, index)) {
        // The failed exact attempt leaves a partly filled palette, which must go before the
        // quantiser appends its own. The index needs no reset, as it is overwritten in full.
        pal = {};
        TRY(quantised_palette(rgba, pal, index));
    }
    // giflib wants a power of two entries.
    int size = 2;
    while (size < static_cast<int>(pal.colours.size())) size *= 2;
    pal.colours.resize(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    std::string out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &err);
    if (!gif) return std::unexpected(gif_error(err));
    ColorMapObject* map = GifMakeMapObject(size, pal.colours.data());
    bool ok = map != nullptr;
    // Set before the screen descriptor, which writes the signature. The transparency extension
    // belongs to GIF89a.
    EGifSetGifVersion(gif, pal.transparent >= 0);
    ok = ok && EGifPutScreenDesc(gif, static_cast<int>(rgba.width), static_cast<int>(rgba.height), 8, 0, map) == GIF_OK;
    // A graphics control extension applies to the picture after it, so it has to precede the image
    // descriptor.
    if (ok && pal.transparent >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.DelayTime = 0;
        gcb.TransparentColor = pal.transparent;
        GifByteType ext[4];
        const size_t len = EGifGCBToExtension(&gcb, ext);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, static_cast<int>(rgba.width), static_cast<int>(rgba.height), false, nullptr) ==
                   GIF_OK;
    for (std::uint32_t y = 0; ok && y < rgba.height; ++y)
        ok = EGifPutLine(gif, index.data() + std::size_t(y) * rgba.width, static_cast<int>(rgba.width)) == GIF_OK;
    // Read before closing, which frees gif. Closing is done even after a failure, and the earlier
    // error is the one reported.
    const int write_error = gif->Error;
    if (map) GifFreeMapObject(map);
    int close_error = 0;
    // Closing writes the trailer, so it can fail by itself, and out is complete only after it.
    const bool closed = EGifCloseFile(gif, &close_error) == GIF_OK;
    if (!ok) return std::unexpected(gif_error(write_error));
    if (!closed) return std::unexpected(gif_error(close_error));
    return out;
}

}  // namespace zk::codec_detail
