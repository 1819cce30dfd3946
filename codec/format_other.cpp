// Formats the codec reads but does not write: TGA, PNM, farbfeld, OpenEXR
// and AVIF. Their pictures keep source format "none".
#include <avif/avif.h>

#include <ImfArray.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "codec/formats.hpp"

namespace zk::codec_detail {

namespace {

CodecError fail(std::string_view format, std::string_view what) {
    return CodecError::image(fmt::format("{}: {}", format, what));
}

// One TGA pixel of `bytes` bytes to RGBA.
void tga_pixel(const std::uint8_t* s, int bytes, bool grey, std::uint8_t* d) {
    if (grey) {
        d[0] = d[1] = d[2] = s[0];
        d[3] = bytes == 2 ? s[1] : 255;
    } else if (bytes == 2) {
        const unsigned v = s[0] | (s[1] << 8);
        d[0] = static_cast<std::uint8_t>(((v >> 10) & 31) * 255 / 31);
        d[1] = static_cast<std::uint8_t>(((v >> 5) & 31) * 255 / 31);
        d[2] = static_cast<std::uint8_t>((v & 31) * 255 / 31);
        d[3] = 255;
    } else {
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
        d[3] = bytes == 4 ? s[3] : 255;
    }
}

}  // namespace

CodecResult<Decoded> decode_tga(Bytes d) {
    if (d.size() < 18) return std::unexpected(fail("TGA", "the header is cut short"));
    const unsigned id_len = d[0], cmap_type = d[1], type = d[2];
    const unsigned cmap_first = d[3] | (d[4] << 8), cmap_len = d[5] | (d[6] << 8), cmap_bits = d[7];
    const std::uint32_t w = d[12] | (d[13] << 8), h = d[14] | (d[15] << 8);
    const unsigned bpp = d[16], desc = d[17];
    const bool rle = type >= 9;
    const unsigned base = rle ? type - 8 : type;
    if (base < 1 || base > 3 || (base == 1 && cmap_type != 1))
        return std::unexpected(fail("TGA", "unsupported picture type"));
    const int pixel_bytes = static_cast<int>((bpp + 7) / 8);
    if (pixel_bytes < 1 || pixel_bytes > 4) return std::unexpected(fail("TGA", "unsupported pixel depth"));
    if (auto ok = check_decode_size(w, h, 4); !ok) return std::unexpected(ok.error());
    std::size_t pos = 18 + id_len;
    const int cmap_bytes = static_cast<int>((cmap_bits + 7) / 8);
    const std::size_t cmap_at = pos;
    if (cmap_type == 1) pos += std::size_t(cmap_len) * cmap_bytes;
    if (pos > d.size()) return std::unexpected(fail("TGA", "the colour map is cut short"));
    Decoded out;
    out.picture = Picture::allocate(w, h, 4);
    const bool top = desc & 0x20, right = desc & 0x10;
    const std::size_t n = std::size_t(w) * h;
    std::uint8_t value[4] = {};
    std::size_t run = 0;
    bool repeat = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (rle && run == 0) {
            if (pos >= d.size()) return std::unexpected(fail("TGA", "the pixel data is cut short"));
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
        if (!rle || !repeat) {
            if (pos + pixel_bytes > d.size()) return std::unexpected(fail("TGA", "the pixel data is cut short"));
            s = d.data() + pos;
            pos += pixel_bytes;
        }
        if (rle) --run;
        const std::uint32_t x0 = static_cast<std::uint32_t>(i % w), y0 = static_cast<std::uint32_t>(i / w);
        const std::uint32_t x = right ? w - 1 - x0 : x0, y = top ? y0 : h - 1 - y0;
        std::uint8_t* px = out.picture.row(y) + std::size_t(x) * 4;
        if (base == 1) {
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
    std::size_t pos = 2;
    auto skip_space = [&] {
        while (pos < d.size()) {
            if (d[pos] == '#')
                while (pos < d.size() && d[pos] != '\n') ++pos;
            else if (d[pos] == ' ' || d[pos] == '\t' || d[pos] == '\r' || d[pos] == '\n')
                ++pos;
            else
                break;
        }
    };
    auto number = [&](std::uint64_t& v) {
        skip_space();
        if (pos >= d.size() || d[pos] < '0' || d[pos] > '9') return false;
        v = 0;
        while (pos < d.size() && d[pos] >= '0' && d[pos] <= '9' && v < (1ull << 40)) v = v * 10 + (d[pos++] - '0');
        return true;
    };
    const char kind = static_cast<char>(d[1]);
    if (kind == '7') return std::unexpected(fail("PNM", "PAM files are not supported"));
    const bool bitmap = kind == '1' || kind == '4';
    const bool ascii = kind <= '3';
    const std::uint8_t channels = kind == '3' || kind == '6' ? 3 : 1;
    std::uint64_t w = 0, h = 0, maxval = 1;
    if (!number(w) || !number(h) || (!bitmap && !number(maxval)) || maxval == 0 || maxval > 65535)
        return std::unexpected(fail("PNM", "bad header"));
    const bool wide = maxval > 255;
    if (auto ok = check_decode_size(w, h, channels * (wide ? 2u : 1u)); !ok) return std::unexpected(ok.error());
    if (!ascii) ++pos;  // the single white-space byte before the data
    Decoded out;
    out.picture = Picture::allocate(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), channels,
                                    wide ? SampleType::U16 : SampleType::U8);
    const std::size_t samples = std::size_t(w) * h * channels;
    auto store = [&](std::size_t i, std::uint64_t v) {
        if (wide)
            reinterpret_cast<std::uint16_t*>(out.picture.pixels.data())[i] =
                static_cast<std::uint16_t>(std::min<std::uint64_t>(v, maxval) * 65535 / maxval);
        else
            out.picture.pixels.data()[i] = static_cast<std::uint8_t>(std::min<std::uint64_t>(v, maxval) * 255 / maxval);
    };
    const CodecError short_data = fail("PNM", "the pixel data is cut short");
    if (kind == '4') {
        const std::size_t stride = (std::size_t(w) + 7) / 8;
        if (pos > d.size() || (d.size() - pos) / stride < h) return std::unexpected(short_data);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                out.picture.pixels.data()[y * w + x] = (d[pos + y * stride + x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    } else if (ascii) {
        for (std::size_t i = 0; i < samples; ++i) {
            std::uint64_t v = 0;
            if (bitmap) {
                skip_space();
                if (pos >= d.size()) return std::unexpected(short_data);
                v = d[pos++] == '1' ? 0 : 1;
            } else if (!number(v)) {
                return std::unexpected(short_data);
            }
            store(i, v);
        }
    } else {
        const std::size_t bytes = wide ? 2 : 1;
        if (pos > d.size() || (d.size() - pos) / bytes < samples) return std::unexpected(short_data);
        for (std::size_t i = 0; i < samples; ++i)
            store(i, wide ? (std::uint64_t(d[pos + 2 * i]) << 8) | d[pos + 2 * i + 1] : d[pos + i]);
    }
    return out;
}

CodecResult<Decoded> decode_farbfeld(Bytes d) {
    if (d.size() < 16) return std::unexpected(fail("farbfeld", "the header is cut short"));
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) | (std::uint32_t(d[at + 2]) << 8) |
               d[at + 3];
    };
    const std::uint32_t w = be32(8), h = be32(12);
    if (auto ok = check_decode_size(w, h, 8); !ok) return std::unexpected(ok.error());
    const std::size_t samples = std::size_t(w) * h * 4;
    if ((d.size() - 16) / 2 < samples) return std::unexpected(fail("farbfeld", "the pixel data is cut short"));
    Decoded out;
    out.picture = Picture::allocate(w, h, 4, SampleType::U16);
    auto* p = reinterpret_cast<std::uint16_t*>(out.picture.pixels.data());
    for (std::size_t i = 0; i < samples; ++i) p[i] = static_cast<std::uint16_t>((d[16 + 2 * i] << 8) | d[17 + 2 * i]);
    return out;
}

namespace {

class MemoryStream : public Imf::IStream {
public:
    explicit MemoryStream(Bytes d) : Imf::IStream("picture"), d_(d) {}
    bool read(char c[], int n) override {
        if (n < 0 || pos_ + std::size_t(n) > d_.size()) throw std::runtime_error("unexpected end of file");
        std::memcpy(c, d_.data() + pos_, std::size_t(n));
        pos_ += std::size_t(n);
        return pos_ < d_.size();
    }
    uint64_t tellg() override { return pos_; }
    void seekg(uint64_t pos) override { pos_ = pos; }

private:
    Bytes d_;
    std::size_t pos_ = 0;
};

}  // namespace

CodecResult<Decoded> decode_exr(Bytes d) {
    try {
        MemoryStream stream(d);
        Imf::RgbaInputFile file(stream, 1);
        const Imath::Box2i dw = file.dataWindow();
        const long w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
        if (auto ok = check_decode_size(w > 0 ? w : 0, h > 0 ? h : 0, 16); !ok) return std::unexpected(ok.error());
        Imf::Array2D<Imf::Rgba> px(h, w);
        file.setFrameBuffer(&px[0][0] - dw.min.x - dw.min.y * w, 1, w);
        file.readPixels(dw.min.y, dw.max.y);
        Decoded out;
        out.picture = Picture::allocate(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 4, SampleType::F32);
        auto* f = reinterpret_cast<float*>(out.picture.pixels.data());
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x, f += 4) {
                const Imf::Rgba& p = px[y][x];
                f[0] = p.r, f[1] = p.g, f[2] = p.b, f[3] = p.a;
            }
        return out;
    } catch (const std::exception& e) {
        return std::unexpected(fail("OpenEXR", e.what()));
    } catch (...) {
        return std::unexpected(fail("OpenEXR", "unreadable file"));
    }
}

CodecResult<Decoded> decode_avif(Bytes d) {
    avifDecoder* dec = avifDecoderCreate();
    if (!dec) return std::unexpected(fail("AVIF", "out of memory"));
    avifResult r = avifDecoderSetIOMemory(dec, d.data(), d.size());
    if (r == AVIF_RESULT_OK) r = avifDecoderParse(dec);
    if (r == AVIF_RESULT_OK) r = avifDecoderNextImage(dec);
    if (r != AVIF_RESULT_OK) {
        avifDecoderDestroy(dec);
        return std::unexpected(fail("AVIF", avifResultToString(r)));
    }
    avifImage* img = dec->image;
    const bool wide = img->depth > 8;
    if (auto ok = check_decode_size(img->width, img->height, wide ? 8 : 4); !ok) {
        avifDecoderDestroy(dec);
        return std::unexpected(ok.error());
    }
    Decoded out;
    out.picture = Picture::allocate(img->width, img->height, 4, wide ? SampleType::U16 : SampleType::U8);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, img);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = wide ? 16 : 8;
    rgb.pixels = out.picture.pixels.data();
    rgb.rowBytes = static_cast<std::uint32_t>(out.picture.row_bytes());
    r = avifImageYUVToRGB(img, &rgb);
    if (img->exif.size) out.exif_orientation = exif_orientation_of(Bytes(img->exif.data, img->exif.size));
    avifDecoderDestroy(dec);
    if (r != AVIF_RESULT_OK) return std::unexpected(fail("AVIF", avifResultToString(r)));
    return out;
}

}  // namespace zk::codec_detail
