// JPEG straight from and into memory.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>
#include <cerrno>

#include <jpeglib.h>
#include <jerror.h>
#include <turbojpeg.h>

#include <fmt/format.h>

#include "codec/formats.hpp"
#include "codec/parallel_rows.hpp"
#include "codec/strips.hpp"
#include "platform/try.hpp"

namespace zk::codec_detail {

namespace {

struct TjHandle {
    tjhandle h;
    explicit TjHandle(tjhandle handle) : h(handle) {}
    ~TjHandle() {
        if (h) tjDestroy(h);
    }
    TjHandle(const TjHandle&) = delete;
    TjHandle& operator=(const TjHandle&) = delete;
};

CodecError tj_error(tjhandle h) { return CodecError::image(fmt::format("JPEG: {}", tjGetErrorStr2(h))); }

// The EXIF block of the first APP1 "Exif" segment before the scan data.
Bytes jpeg_exif(Bytes d) {
    std::size_t pos = 2;
    while (pos + 4 <= d.size() && d[pos] == 0xFF) {
        const std::uint8_t marker = d[pos + 1];
        if (marker == 0xDA || marker == 0xD9) break;
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        const std::size_t len = (std::size_t(d[pos + 2]) << 8) | d[pos + 3];
        if (len < 2 || pos + 2 + len > d.size()) break;
        if (marker == 0xE1 && len >= 8 && std::equal(d.begin() + pos + 4, d.begin() + pos + 10, "Exif\0\0"))
            return d.subspan(pos + 4, len - 2);
        pos += 2 + len;
    }
    return {};
}

struct Header {
    int width, height, subsampling, colourspace;
};

// Whether any coded picture follows the first scan header: a file cut
// before it (its headers alone) holds nothing to show.
bool has_scan_data(Bytes d) {
    std::size_t pos = 2;
    while (pos + 4 <= d.size() && d[pos] == 0xFF) {
        const std::uint8_t marker = d[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9) return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const std::size_t len = (std::size_t(d[pos + 2]) << 8) | d[pos + 3];
        if (len < 2) return true;  // damaged segments: the decoder tells
        const std::size_t data = pos + 2 + len;
        if (marker == 0xDA) return data < d.size() && !(d[data] == 0xFF && data + 1 < d.size() && d[data + 1] == 0xD9);
        pos = data;
    }
    return pos + 4 <= d.size();  // not a segment: left to the decoder
}

CodecResult<Header> read_header(const TjHandle& tj, Bytes data) {
    if (!tj.h) return std::unexpected(CodecError::image("JPEG: could not start the decoder"));
    if (data.size() >= 2 && !has_scan_data(data)) return std::unexpected(CodecError::no_picture_data());
    Header h{};
    if (tjDecompressHeader3(tj.h, const_cast<unsigned char*>(data.data()), static_cast<unsigned long>(data.size()),
                            &h.width, &h.height, &h.subsampling, &h.colourspace) != 0)
        return std::unexpected(tj_error(tj.h));
    return h;
}

bool said_ended_early(const TjHandle& tj) {
    return std::string_view(tjGetErrorStr2(tj.h)).find("remature end") != std::string_view::npos;
}

// A stream that ends early decodes with its missing blocks at the middle
// value: the rows at the bottom that are that grey throughout are the lost
// ones. Other warnings (stray bytes between segments, common in camera
// files) change nothing that shows.
// The note for a stream that ended early whose rows from `first_grey` (0-based) on are grey.
std::string ended_early_note(std::uint32_t first_grey, std::uint32_t height) {
    if (first_grey == height) return "the picture ends early: its last part may be missing";
    if (first_grey + 1 == height) return fmt::format("the picture ends early: row {} is grey", height);
    return fmt::format("the picture ends early: rows {}\u2013{} are grey", first_grey + 1, height);
}

bool all_grey(const std::uint8_t* row, std::size_t n) {
    return std::all_of(row, row + n, [](std::uint8_t v) { return v == 128; });
}

// The first of the grey rows at the bottom (the height when none is).
std::uint32_t first_grey_row(const Picture& picture) {
    std::uint32_t first = picture.height;
    while (first > 0 && all_grey(picture.row(first - 1), picture.row_bytes())) --first;
    return first;
}

// What a stream that ended early lost, told in rows of a picture
// `full_height` high (the decoded one may be a reduced copy).
std::string jpeg_damage(const TjHandle& tj, const Picture& picture, int out_channels, std::uint32_t full_height) {
    if (!said_ended_early(tj)) return std::string();
    const std::uint32_t first_grey = out_channels == 4 ? picture.height : first_grey_row(picture);
    const auto full_row = static_cast<std::uint32_t>(std::uint64_t(first_grey) * full_height / picture.height);
    return ended_early_note(std::min(full_row, full_height), full_height);
}

}  // namespace

CodecResult<Decoded> decode_jpeg(Bytes data) {
    TjHandle tj(tjInitDecompress());
    auto header = TRY(read_header(tj, data));
    const auto [w, h, subsamp, colourspace] = header;
    auto* buf = const_cast<unsigned char*>(data.data());
    const bool grey = colourspace == TJCS_GRAY;
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    const int out_channels = grey ? 1 : cmyk ? 4 : 3;
    TRY(check_decode_size(w, h, out_channels));
    Decoded out;
    out.picture = Picture::allocate(w, h, grey ? 1 : cmyk ? 4 : 3);
    const int format = grey ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
    if (tjDecompress2(tj.h, buf, static_cast<unsigned long>(data.size()), out.picture.pixels.data(), w,
                      static_cast<int>(out.picture.row_bytes()), h, format, 0) != 0) {
        if (tjGetErrorCode(tj.h) != TJERR_WARNING) return std::unexpected(tj_error(tj.h));
        out.damage = jpeg_damage(tj, out.picture, out_channels, out.picture.height);
    }
    if (cmyk) {
        // Adobe CMYK JPEGs store inverted inks, so multiplying by K gives RGB.
        Picture rgb = Picture::allocate(w, h, 3);
        const std::uint8_t* s = out.picture.pixels.data();
        std::uint8_t* d = rgb.pixels.data();
        for (std::size_t i = 0, n = std::size_t(w) * h; i < n; ++i, s += 4, d += 3) {
            const unsigned k = s[3];
            d[0] = static_cast<std::uint8_t>((s[0] * k + 127) / 255);
            d[1] = static_cast<std::uint8_t>((s[1] * k + 127) / 255);
            d[2] = static_cast<std::uint8_t>((s[2] * k + 127) / 255);
        }
        out.picture = std::move(rgb);
    }
    if (Bytes exif = jpeg_exif(data); !exif.empty()) out.exif_orientation = exif_orientation_of(exif);
    return out;
}

CodecResult<Decoded> decode_jpeg_reduced(Bytes data, std::uint32_t least_side, std::uint32_t& full_w,
                                         std::uint32_t& full_h) {
    TjHandle tj(tjInitDecompress());
    auto header = TRY(read_header(tj, data));
    const auto [w, h, subsamp, colourspace] = header;
    full_w = static_cast<std::uint32_t>(w);
    full_h = static_cast<std::uint32_t>(h);
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    // The smallest of the decoder's own scales that keeps the longer side.
    int sw = w, sh = h;
    for (int i = 0; !cmyk && factors && i < count; ++i) {
        const int fw = TJSCALED(w, factors[i]), fh = TJSCALED(h, factors[i]);
        if (factors[i].num > factors[i].denom) continue;
        if (std::uint32_t(std::max(fw, fh)) >= std::min<std::uint32_t>(least_side, std::max(w, h)) && fw * fh < sw * sh) {
            sw = fw;
            sh = fh;
        }
    }
    if (sw == w && sh == h) return decode_jpeg(data);
    const bool grey = colourspace == TJCS_GRAY;
    Decoded out;
    out.picture = Picture::allocate(sw, sh, grey ? 1 : 3);
    if (tjDecompress2(tj.h, const_cast<unsigned char*>(data.data()), static_cast<unsigned long>(data.size()),
                      out.picture.pixels.data(), sw, static_cast<int>(out.picture.row_bytes()), sh,
                      grey ? TJPF_GRAY : TJPF_RGB, 0) != 0) {
        if (tjGetErrorCode(tj.h) != TJERR_WARNING) return std::unexpected(tj_error(tj.h));
        out.damage = jpeg_damage(tj, out.picture, grey ? 1 : 3, full_h);
    }
    if (Bytes exif = jpeg_exif(data); !exif.empty()) out.exif_orientation = exif_orientation_of(exif);
    return out;
}

CodecResult<std::optional<Yuv420>> decode_jpeg_yuv420(Bytes data) {
    TjHandle tj(tjInitDecompress());
    auto header = TRY(read_header(tj, data));
    const auto [w, h, subsamp, colourspace] = header;
    auto* buf = const_cast<unsigned char*>(data.data());
    if (colourspace != TJCS_YCbCr || subsamp != TJSAMP_420) return std::nullopt;
    if (Bytes exif = jpeg_exif(data); !exif.empty() && exif_orientation_of(exif) != 1) return std::nullopt;
    // One and a half bytes a pixel: two is the bound that is checked.
    TRY(check_decode_size(w, h, 2));
    Yuv420 out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    // The decoder fills whole blocks of two rows and two columns.
    out.y_stride = static_cast<std::uint32_t>(tjPlaneWidth(0, w, TJSAMP_420));
    out.y = PixelBuffer(std::size_t(out.y_stride) * static_cast<std::size_t>(tjPlaneHeight(0, h, TJSAMP_420)));
    const std::size_t chroma = std::size_t(out.chroma_width()) * out.chroma_height();
    out.u = PixelBuffer(chroma);
    out.v = PixelBuffer(chroma);
    unsigned char* planes[3] = {out.y.data(), out.u.data(), out.v.data()};
    int strides[3] = {static_cast<int>(out.y_stride), static_cast<int>(out.chroma_width()),
                      static_cast<int>(out.chroma_width())};
    if (tjDecompressToYUVPlanes(tj.h, buf, static_cast<unsigned long>(data.size()), planes, w, strides, h, 0) != 0) {
        if (tjGetErrorCode(tj.h) != TJERR_WARNING) return std::unexpected(tj_error(tj.h));
        // A damaged stream takes the whole decode, which tells what was lost.
        if (said_ended_early(tj)) return std::nullopt;
    }
    return out;
}

std::uint32_t jpeg_orientation(Bytes data) {
    const Bytes exif = jpeg_exif(data);
    return exif.empty() ? 1 : exif_orientation_of(exif);
}

namespace {

// The decoder's state for reading rows as they are asked for; libjpeg
// leaves by longjmp on an error, so only plain C state is in it.
struct JpegIn {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_source_mgr src;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int fd;
    bool ended_early;
    JOCTET buffer[65536];
};

JpegIn& jpeg_in_of(j_common_ptr c) {
    return *reinterpret_cast<JpegIn*>(reinterpret_cast<char*>(c->err) - offsetof(JpegIn, err));
}

[[noreturn]] void jpeg_in_abort(j_common_ptr c) {
    JpegIn& in = jpeg_in_of(c);
    c->err->format_message(c, in.message);
    std::longjmp(in.jump, 1);
}

void jpeg_in_warning(j_common_ptr c, int level) {
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) jpeg_in_of(c).ended_early = true;
}

void jpeg_in_start(j_decompress_ptr) {}
void jpeg_in_end(j_decompress_ptr) {}

boolean jpeg_in_fill(j_decompress_ptr c) {
    JpegIn& in = *reinterpret_cast<JpegIn*>(reinterpret_cast<char*>(c->src) - offsetof(JpegIn, src));
    ssize_t got;
    do got = ::read(in.fd, in.buffer, sizeof in.buffer);
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // As the memory source does: a warning and an end marker.
        WARNMS(c, JWRN_JPEG_EOF);
        in.buffer[0] = 0xFF;
        in.buffer[1] = JPEG_EOI;
        got = 2;
    }
    in.src.next_input_byte = in.buffer;
    in.src.bytes_in_buffer = static_cast<std::size_t>(got);
    return TRUE;
}

void jpeg_in_skip(j_decompress_ptr c, long n) {
    jpeg_source_mgr& src = *c->src;
    while (n > static_cast<long>(src.bytes_in_buffer)) {
        n -= static_cast<long>(src.bytes_in_buffer);
        jpeg_in_fill(c);
    }
    src.next_input_byte += n;
    src.bytes_in_buffer -= static_cast<std::size_t>(n);
}

// False when the header cannot be read or the picture is one the whole decode takes (CMYK and the rarer spaces).
bool jpeg_in_open(JpegIn& in) {
    in.cinfo.err = jpeg_std_error(&in.err);
    in.err.error_exit = jpeg_in_abort;
    in.err.emit_message = jpeg_in_warning;
    if (setjmp(in.jump)) return false;
    jpeg_create_decompress(&in.cinfo);
    in.src.init_source = jpeg_in_start;
    in.src.fill_input_buffer = jpeg_in_fill;
    in.src.skip_input_data = jpeg_in_skip;
    in.src.resync_to_restart = jpeg_resync_to_restart;
    in.src.term_source = jpeg_in_end;
    in.src.bytes_in_buffer = 0;
    in.src.next_input_byte = nullptr;
    in.cinfo.src = &in.src;
    jpeg_save_markers(&in.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&in.cinfo, TRUE);
    // A file that ends with its scan header is left to the whole decode,
    // which refuses it.
    if (in.src.bytes_in_buffer == 0) jpeg_in_fill(&in.cinfo);
    const JOCTET* next = in.src.next_input_byte;
    if (in.ended_early || (in.src.bytes_in_buffer >= 2 && next[0] == 0xFF && next[1] == JPEG_EOI)) return false;
    const J_COLOR_SPACE cs = in.cinfo.jpeg_color_space;
    if (cs != JCS_YCbCr && cs != JCS_RGB && cs != JCS_GRAYSCALE) return false;
    in.cinfo.out_color_space = cs == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    in.cinfo.dct_method = JDCT_ISLOW;
    return true;
}

bool jpeg_in_start_rows(JpegIn& in) {
    if (setjmp(in.jump)) return false;
    jpeg_start_decompress(&in.cinfo);
    return true;
}

bool jpeg_in_rows(JpegIn& in, std::uint8_t* into, std::size_t stride, std::uint32_t count) {
    if (setjmp(in.jump)) return false;
    for (std::uint32_t i = 0; i < count;) {
        JSAMPROW row = into + stride * i;
        i += jpeg_read_scanlines(&in.cinfo, &row, 1);
    }
    if (in.cinfo.output_scanline == in.cinfo.output_height) jpeg_finish_decompress(&in.cinfo);
    return true;
}

class JpegRowReader final : public DecoderRows {
public:
    explicit JpegRowReader(UniqueFd fd) : fd_(std::move(fd)), in_(std::make_unique<JpegIn>()) { in_->fd = fd_.get(); }
    ~JpegRowReader() override {
        stop_decoding();
        jpeg_destroy_decompress(&in_->cinfo);
    }
    JpegRowReader(const JpegRowReader&) = delete;
    JpegRowReader& operator=(const JpegRowReader&) = delete;

    // False when the whole decode is to take the file: its header does not
    // read, it is CMYK, or its EXIF turns it or flips it upside down (the
    // rows come top first). A mirror image is turned row by row.
    bool open() {
        if (!jpeg_in_open(*in_)) return false;
        for (jpeg_saved_marker_ptr m = in_->cinfo.marker_list; m; m = m->next)
            if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
                const std::uint32_t orientation = exif_orientation_of(Bytes(m->data, m->data_length));
                if (orientation != 1 && orientation != 2) return false;
                mirrored_ = orientation == 2;
                break;
            }
        width = in_->cinfo.image_width;
        height = in_->cinfo.image_height;
        channels = in_->cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
        return true;
    }
    std::string damage() const override {
        return in_->ended_early ? ended_early_note(height - grey_rows_, height) : std::string();
    }

private:
    CodecResult<void> decode_rows(std::uint32_t count, std::uint8_t* into, std::size_t stride) override {
        if (!started_) {
            if (auto ok = check_decode_size(width, height, channels); !ok) return ok;
            if (!jpeg_in_start_rows(*in_)) return std::unexpected(CodecError::image(fmt::format("JPEG: {}", in_->message)));
            started_ = true;
        }
        if (!jpeg_in_rows(*in_, into, stride, count))
            return std::unexpected(CodecError::image(fmt::format("JPEG: {}", in_->message)));
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t* row = into + stride * i;
            grey_rows_ = all_grey(row, row_bytes()) ? grey_rows_ + 1 : 0;
            if (mirrored_)
                for (std::uint32_t a = 0, b = width - 1; a < b; ++a, --b)
                    std::swap_ranges(row + std::size_t(a) * channels, row + std::size_t(a + 1) * channels,
                                     row + std::size_t(b) * channels);
        }
        return {};
    }

    UniqueFd fd_;
    std::unique_ptr<JpegIn> in_;
    bool started_ = false;
    bool mirrored_ = false;
    std::uint32_t grey_rows_ = 0;  // at the bottom so far
};

}  // namespace

std::unique_ptr<DecoderRows> jpeg_rows(UniqueFd fd) {
    auto reader = std::make_unique<JpegRowReader>(std::move(fd));
    if (!reader->open()) return nullptr;
    return reader;
}

CodecResult<PictureSize> jpeg_size(const ByteSource& source) {
    auto fail = [](std::string_view what) { return std::unexpected(CodecError::image(fmt::format("JPEG: {}", what))); };
    std::uint8_t b[8];
    TRY(read_exact(source, 0, std::span(b, 2), "JPEG"));
    if (b[0] != 0xFF || b[1] != 0xD8) return fail("not a JPEG file");
    // Segment by segment up to the frame header, reading only the markers
    // and lengths on the way.
    std::uint64_t pos = 2;
    for (;;) {
        TRY(read_exact(source, pos, std::span(b, 2), "JPEG"));
        if (b[0] != 0xFF) return fail("the segments are damaged");
        const std::uint8_t marker = b[1];
        if (marker == 0xFF) {  // a fill byte
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length follows
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return fail("no frame header before the picture data");
        TRY(read_exact(source, pos, std::span(b, 2), "JPEG"));
        const std::uint16_t length = get_be16(b);
        if (length < 2) return fail("the segments are damaged");
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 8) return fail("the frame header is cut short");
            TRY(read_exact(source, pos + 2, std::span(b, 6), "JPEG"));
            const std::uint16_t height = get_be16(b + 1), width = get_be16(b + 3);
            if (width == 0 || height == 0 || b[5] == 0) return fail("the frame header gives no picture size");
            return PictureSize{width, height};
        }
        pos += length;
    }
}

namespace {

// The writer goes through the full library interface, which alone can build Huffman tables fitted to each
// picture (smaller files at the same quality, same pixels). The settings otherwise match the quick interface
// the reader uses, so a picture decodes exactly as it did with the standard tables.
struct JpegWrite {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    unsigned char* out;
    unsigned long size;
};

[[noreturn]] void jpeg_write_abort(j_common_ptr c) {
    // err is the second member, so step back to the whole record.
    auto* w = reinterpret_cast<JpegWrite*>(reinterpret_cast<char*>(c->err) - offsetof(JpegWrite, err));
    c->err->format_message(c, w->message);
    std::longjmp(w->jump, 1);
}

void jpeg_write_quiet(j_common_ptr, int) {}

// The rows to write, 8-bit RGB or grey, each call the next few of them;
// false when they cannot be had.
struct JpegRows {
    std::uint32_t width = 0, height = 0;
    bool grey = false;
    bool (*next)(void* self, std::uint32_t y, const std::uint8_t** row) = nullptr;
    void* self = nullptr;
};

// Only plain C state lives in this frame, so the jump back out of the library skips no destructor.
bool jpeg_write(JpegWrite& w, const JpegRows& rgb, int quality) {
    w.cinfo.err = jpeg_std_error(&w.err);
    w.err.error_exit = jpeg_write_abort;
    w.err.emit_message = jpeg_write_quiet;
    if (setjmp(w.jump)) return false;
    jpeg_create_compress(&w.cinfo);
    jpeg_mem_dest(&w.cinfo, &w.out, &w.size);
    const bool grey = rgb.grey;
    w.cinfo.image_width = rgb.width;
    w.cinfo.image_height = rgb.height;
    w.cinfo.input_components = grey ? 1 : 3;
    w.cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&w.cinfo);
    w.cinfo.optimize_coding = TRUE;
    jpeg_set_quality(&w.cinfo, quality, TRUE);
    w.cinfo.dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_IFAST;
    jpeg_set_colorspace(&w.cinfo, grey ? JCS_GRAYSCALE : JCS_YCbCr);
    // Full colour resolution only where the quality asked for is near the top.
    const int luma = grey || quality >= 95 ? 1 : 2;
    for (int i = 0; i < w.cinfo.num_components; ++i)
        w.cinfo.comp_info[i].h_samp_factor = w.cinfo.comp_info[i].v_samp_factor = i == 0 ? luma : 1;
    jpeg_start_compress(&w.cinfo, TRUE);
    while (w.cinfo.next_scanline < w.cinfo.image_height) {
        const std::uint8_t* from = nullptr;
        if (!rgb.next(rgb.self, w.cinfo.next_scanline, &from)) {
            std::snprintf(w.message, sizeof w.message, "the picture could not be read");
            return false;
        }
        JSAMPROW row = const_cast<JSAMPLE*>(from);
        jpeg_write_scanlines(&w.cinfo, &row, 1);
    }
    jpeg_finish_compress(&w.cinfo);
    return true;
}

CodecResult<std::string> encode_jpeg_with(const JpegRows& rows, std::uint8_t quality) {
    if (rows.width < 1 || rows.height < 1 || rows.width > 65535 || rows.height > 65535)
        return std::unexpected(CodecError::image(
            fmt::format("JPEG: the writer takes 1 to 65535 pixels on each side, not {}x{}", rows.width, rows.height)));
    JpegWrite w{};
    const bool ok = jpeg_write(w, rows, quality);
    std::string bytes = ok ? std::string(reinterpret_cast<const char*>(w.out), w.size) : std::string();
    jpeg_destroy_compress(&w.cinfo);
    std::free(w.out);
    if (!ok) return std::unexpected(CodecError::image(fmt::format("JPEG: {}", w.message)));
    return bytes;
}

}  // namespace

CodecResult<std::string> encode_jpeg(const Picture& rgb, std::uint8_t quality) {
    JpegRows rows{rgb.width, rgb.height, rgb.channels == 1,
                  [](void* self, std::uint32_t y, const std::uint8_t** row) {
                      *row = static_cast<const Picture*>(self)->row(y);
                      return true;
                  },
                  const_cast<Picture*>(&rgb)};
    return encode_jpeg_with(rows, quality);
}

CodecResult<std::string> encode_jpeg(RowSource& source, std::uint8_t quality) {
    // Strips of 16 rows are decoded and flattened on white on the pixel
    // threads while this thread encodes the ones before them.
    constexpr std::uint32_t STRIP = 16;
    constexpr std::size_t WAITING = 4;
    const std::uint32_t strips = (source.height + STRIP - 1) / STRIP;
    struct Feed {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<CodecResult<Picture>> ready;
        bool stop = false;
        Picture strip;
        std::uint32_t y0 = 0;
        std::optional<CodecError> failed;
    } feed;
    std::jthread feeder([&] {
        std::vector<CodecResult<Picture>> made(strips);
        for_pieces_in_order(
            strips, 2 * pixel_threads(),
            [&](std::uint32_t i) {
                const std::uint32_t y0 = i * STRIP;
                auto taken = source.strip(y0, std::min(source.height, y0 + STRIP), 0);
                if (!taken) made[i] = std::unexpected(taken.error());
                else made[i] = flatten_on_white(taken->picture(source.width, source.channels, source.type));
            },
            [&](std::uint32_t i) {
                std::unique_lock held(feed.lock);
                feed.changed.wait(held, [&] { return feed.stop || feed.ready.size() < WAITING; });
                if (feed.stop) return false;
                const bool ok = made[i].has_value();
                feed.ready.push_back(std::move(made[i]));
                feed.changed.notify_all();
                return ok;
            });
    });
    JpegRows rows{source.width, source.height, false,
                  [](void* self, std::uint32_t y, const std::uint8_t** row) {
                      auto& f = *static_cast<Feed*>(self);
                      if (!f.strip.pixels.data() || y >= f.y0 + f.strip.height) {
                          std::unique_lock held(f.lock);
                          f.changed.wait(held, [&] { return !f.ready.empty(); });
                          CodecResult<Picture> next = std::move(f.ready.front());
                          f.ready.pop_front();
                          f.changed.notify_all();
                          if (!next) {
                              f.failed = next.error();
                              return false;
                          }
                          f.strip = std::move(*next);
                          f.y0 = y;
                      }
                      *row = f.strip.row(y - f.y0);
                      return true;
                  },
                  &feed};
    auto bytes = encode_jpeg_with(rows, quality);
    {
        std::lock_guard held(feed.lock);
        feed.stop = true;
        feed.changed.notify_all();
    }
    feeder.join();
    if (feed.failed) return std::unexpected(*feed.failed);
    return bytes;
}

}  // namespace zk::codec_detail
