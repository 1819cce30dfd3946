// PNG: read through libpng. libpng reports errors by longjmp, so the state
// that must survive one lives behind a pointer and no C++ object is created
// between setjmp and the calls that may jump.
#include <png.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "codec/formats.hpp"
#include "codec/parallel_rows.hpp"
#include "codec/strips.hpp"
#include "codec/zlib_strips.hpp"
#include "platform/io.hpp"
#include "platform/try.hpp"

namespace zk::codec_detail {

namespace {

struct PngRead {
    Bytes data;
    std::size_t pos = 0;
    std::string error;
    Decoded out;
    std::vector<png_bytep> rows;
    bool size_refused = false;
    CodecError refusal;
};

void png_error_cb(png_structp png, png_const_charp msg) {
    auto* s = static_cast<std::string*>(png_get_error_ptr(png));
    *s = msg ? msg : "error";
    png_longjmp(png, 1);
}
void png_warning_cb(png_structp, png_const_charp) {}

void png_read_cb(png_structp png, png_bytep out, size_t n) {
    auto* s = static_cast<PngRead*>(png_get_io_ptr(png));
    if (s->data.size() - s->pos < n) png_error(png, "unexpected end of file");
    std::memcpy(out, s->data.data() + s->pos, n);
    s->pos += n;
}

std::uint32_t png_exif(png_structp png, png_infop info) {
    png_uint_32 len = 0;
    png_bytep exif = nullptr;
    if (info && png_get_eXIf_1(png, info, &len, &exif) && exif && len)
        return exif_orientation_of(Bytes(exif, len));
    return 1;
}

// Returns false when libpng jumped out; the message is in s.error.
// The header read and the output set up as the pictures take it: palettes
// and small depths expanded, 16-bit samples in host order.
void png_begin(png_structp png, png_infop info) {
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_WARN_USE);
    png_read_info(png, info);
    png_set_expand(png);
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

bool read_png(PngRead& s, png_structp png, png_infop info, png_infop end) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &s, png_read_cb);
    png_begin(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int channels = png_get_channels(png, info);
    const int depth = png_get_bit_depth(png, info);
    const std::uint64_t pixel_bytes = std::uint64_t(channels) * (depth == 16 ? 2 : 1);
    if (auto ok = check_decode_size(w, h, pixel_bytes); !ok) {
        s.size_refused = true;
        s.refusal = ok.error();
        return false;
    }
    s.out.picture = Picture::allocate(w, h, static_cast<std::uint8_t>(channels),
                                      depth == 16 ? SampleType::U16 : SampleType::U8);
    s.rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) s.rows[y] = s.out.picture.row(y);
    png_read_image(png, s.rows.data());
    s.out.exif_orientation = png_exif(png, info);
    png_read_end(png, end);
    if (s.out.exif_orientation == 1) s.out.exif_orientation = png_exif(png, end);
    return true;
}

// The frame count of an animated PNG: libpng reads only its first picture,
// so the animation control chunk ahead of the picture data is looked up here.
std::uint32_t png_frame_count(Bytes data) {
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) |
               (std::uint32_t(data[at + 2]) << 8) | data[at + 3];
    };
    for (std::size_t at = 8; at + 8 <= data.size();) {
        const std::uint32_t length = be32(at);
        const std::string_view type(reinterpret_cast<const char*>(data.data()) + at + 4, 4);
        if (type == "IDAT") break;
        if (type == "acTL" && length >= 8 && at + 16 <= data.size()) return std::max<std::uint32_t>(be32(at + 8), 1);
        if (length > data.size() - at - 8) break;
        at += std::size_t(length) + 12;
    }
    return 1;
}

}  // namespace

std::uint32_t png_orientation(Bytes data) {
    // As the decoder reads it: the eXIf ahead of the picture data, else the
    // one after it.
    std::uint32_t before = 1, after = 1;
    bool in_data = false, seen_before = false, seen_after = false;
    for (std::size_t at = 8; at + 8 <= data.size();) {
        const std::uint32_t length = get_be32(data.data() + at);
        const std::string_view type(reinterpret_cast<const char*>(data.data()) + at + 4, 4);
        if (length > data.size() - at - 8) break;
        if (type == "IDAT") in_data = true;
        // libpng drops an ancillary chunk whose check sum is wrong.
        if (type == "eXIf" && at + 12 + length <= data.size() &&
            crc32(0, data.data() + at + 4, length + 4) == get_be32(data.data() + at + 8 + length)) {
            const Bytes exif = data.subspan(at + 8, length);
            if (!in_data && !seen_before) before = exif_orientation_of(exif), seen_before = true;
            if (in_data && !seen_after) after = exif_orientation_of(exif), seen_after = true;
        }
        if (type == "IEND") break;
        at += std::size_t(length) + 12;
    }
    return before != 1 ? before : after;
}

CodecResult<Decoded> decode_png(Bytes data) {
    PngRead s;
    s.data = data;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.error, png_error_cb, png_warning_cb);
    if (!png) return std::unexpected(CodecError::image("out of memory"));
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    const bool ok = info && end && read_png(s, png, info, end);
    png_destroy_read_struct(&png, &info, &end);
    if (s.size_refused) return std::unexpected(s.refusal);
    if (!ok) return std::unexpected(CodecError::image("PNG: " + s.error));
    s.out.frames = png_frame_count(data);
    return std::move(s.out);
}

namespace {

// The libpng state for reading rows as they are asked for, read from the
// file through a buffer of its own.
struct PngIn {
    int fd = -1;
    std::string error;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(65536);
    std::size_t at = 0, filled = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;
};

void png_in_read(png_structp png, png_bytep out, size_t n) {
    auto* in = static_cast<PngIn*>(png_get_io_ptr(png));
    while (n > 0) {
        if (in->at == in->filled) {
            ssize_t got;
            do got = ::read(in->fd, in->buffer.data(), in->buffer.size());
            while (got < 0 && errno == EINTR);
            if (got <= 0) png_error(png, "unexpected end of file");
            in->at = 0;
            in->filled = static_cast<std::size_t>(got);
        }
        const std::size_t k = std::min(n, in->filled - in->at);
        std::memcpy(out, in->buffer.data() + in->at, k);
        in->at += k, out += k, n -= k;
    }
}

bool png_in_open(PngIn& in) {
    if (setjmp(png_jmpbuf(in.png))) return false;
    png_set_read_fn(in.png, &in, png_in_read);
    png_begin(in.png, in.info);
    return true;
}

bool png_in_rows(PngIn& in, std::uint8_t* into, std::size_t stride, std::uint32_t count, bool last) {
    if (setjmp(png_jmpbuf(in.png))) return false;
    for (std::uint32_t i = 0; i < count; ++i) png_read_row(in.png, into + stride * i, nullptr);
    if (last) png_read_end(in.png, in.end);
    return true;
}

// Whether an eXIf chunk comes anywhere in the file, walking the chunk
// headers only.
bool png_has_exif(int fd) {
    std::uint64_t at = 8;
    for (;;) {
        std::uint8_t head[8];
        if (::pread(fd, head, 8, static_cast<off_t>(at)) != 8) return false;
        if (std::memcmp(head + 4, "eXIf", 4) == 0) return true;
        if (std::memcmp(head + 4, "IEND", 4) == 0) return false;
        at += 12 + std::uint64_t(get_be32(head));
    }
}

class PngRowReader final : public DecoderRows {
public:
    explicit PngRowReader(UniqueFd fd) : fd_(std::move(fd)) {
        in_.fd = fd_.get();
        in_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &in_.error, png_error_cb, png_warning_cb);
        if (in_.png) {
            in_.info = png_create_info_struct(in_.png);
            in_.end = png_create_info_struct(in_.png);
        }
    }
    ~PngRowReader() override {
        stop_decoding();
        png_destroy_read_struct(&in_.png, &in_.info, &in_.end);
    }
    PngRowReader(const PngRowReader&) = delete;
    PngRowReader& operator=(const PngRowReader&) = delete;

    // False when the whole decode is to take the file: interlaced, turned
    // by EXIF, or a header that does not read.
    bool open() {
        if (!in_.info || !in_.end || png_has_exif(in_.fd) || !png_in_open(in_)) return false;
        if (png_get_interlace_type(in_.png, in_.info) != PNG_INTERLACE_NONE) return false;
        width = png_get_image_width(in_.png, in_.info);
        height = png_get_image_height(in_.png, in_.info);
        channels = static_cast<std::uint8_t>(png_get_channels(in_.png, in_.info));
        type = png_get_bit_depth(in_.png, in_.info) == 16 ? SampleType::U16 : SampleType::U8;
        return true;
    }

private:
    CodecResult<void> decode_rows(std::uint32_t count, std::uint8_t* into, std::size_t stride) override {
        if (read_ == 0)
            if (auto ok = check_decode_size(width, height, pixel_bytes()); !ok) return ok;
        read_ += count;
        if (!png_in_rows(in_, into, stride, count, read_ == height))
            return std::unexpected(CodecError::image("PNG: " + in_.error));
        return {};
    }

    UniqueFd fd_;
    PngIn in_;
    std::uint32_t read_ = 0;
};

}  // namespace

std::unique_ptr<DecoderRows> png_rows(UniqueFd fd) {
    auto reader = std::make_unique<PngRowReader>(std::move(fd));
    if (!reader->open()) return nullptr;
    return reader;
}

CodecResult<PictureSize> png_size(const ByteSource& source) {
    // Signature, then IHDR: length, type, width, height, depth, colour
    // type, compression, filter, interlace and the chunk's CRC.
    std::array<std::uint8_t, 33> h{};
    TRY(read_exact(source, 0, h, "PNG"));
    auto fail = [](std::string_view what) { return std::unexpected(CodecError::image(fmt::format("PNG: {}", what))); };
    if (std::memcmp(h.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return fail("not a PNG file");
    if (get_be32(&h[8]) != 13 || std::memcmp(&h[12], "IHDR", 4) != 0) return fail("the header chunk is missing");
    // A damaged header chunk stops the decoder too.
    if (crc32(0, &h[12], 17) != get_be32(&h[29])) return fail("the header chunk is damaged");
    const std::uint32_t w = get_be32(&h[16]), ht = get_be32(&h[20]);
    if (w == 0 || ht == 0 || w > 0x7FFFFFFF || ht > 0x7FFFFFFF) return fail("the picture size is not valid");
    const unsigned depth = h[24], colour = h[25];
    const bool depth_ok = (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                          (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                          ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
    if (!depth_ok) return fail("the colour type and bit depth do not fit together");
    if (h[26] != 0 || h[27] != 0 || h[28] > 1) return fail("unknown compression, filter or interlace method");
    return PictureSize{w, ht};
}

namespace {

// PNG writing is ours on top of zlib, so that rows are filtered and
// deflated in strips on several threads.

void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void put_chunk(std::string& out, const char* type, std::string_view data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out.append(data);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(out.size() - start));
    put_be32(out, static_cast<std::uint32_t>(crc));
}

inline std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Sum of the filtered bytes read as signed values, the usual measure of how
// well a filter did.
std::uint64_t signed_sum(const std::uint8_t* v, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<std::uint32_t>(std::abs(static_cast<std::int8_t>(v[i])));
    return sum;
}

// Filters one row (bytes already in PNG order) with the type whose output
// has the smallest signed sum. Each filter is its own simple loop so that
// the compiler can vectorise it.
void filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                std::uint8_t* out, std::vector<std::uint8_t>& scratch) {
    scratch.resize(4 * n);
    std::uint8_t* sub = scratch.data();
    std::uint8_t* up = sub + n;
    std::uint8_t* avg = up + n;
    std::uint8_t* pth = avg + n;
    const std::size_t head = std::min(bpp, n);
    for (std::size_t i = 0; i < head; ++i) sub[i] = row[i];
    for (std::size_t i = bpp; i < n; ++i) sub[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
    if (prev) {
        for (std::size_t i = 0; i < n; ++i) up[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
        for (std::size_t i = 0; i < head; ++i) avg[i] = static_cast<std::uint8_t>(row[i] - (prev[i] >> 1));
        for (std::size_t i = bpp; i < n; ++i)
            avg[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + prev[i]) >> 1));
        for (std::size_t i = 0; i < head; ++i) pth[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
        for (std::size_t i = bpp; i < n; ++i)
            pth[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - bpp], prev[i], prev[i - bpp]));
    }
    const std::uint8_t* candidate[5] = {row, sub, up, avg, pth};
    const int kinds = prev ? 5 : 2;  // on the first row Up, Average and Paeth add nothing
    int best = 0;
    std::uint64_t best_sum = signed_sum(row, n);
    for (int k = 1; k < kinds; ++k) {
        const std::uint64_t sum = signed_sum(candidate[k], n);
        if (sum < best_sum) best = k, best_sum = sum;
    }
    out[0] = static_cast<std::uint8_t>(best);
    std::memcpy(out + 1, candidate[best], n);
}

// Per strip: the current and previous row in PNG byte order and the
// filtered row handed to the compressor.
class FilterCursor {
public:
    FilterCursor(const StripRows& rows, const RowSource& p)
        : rows_(rows), n_(p.row_bytes()), bpp_(p.pixel_bytes()), wide_(p.type == SampleType::U16), cur_(n_),
          prev_(n_), out_(n_ + 1) {
        if (rows.y0 > 0) load(rows.y0 - 1, prev_);
    }
    std::span<const std::uint8_t> operator()(std::uint32_t y) {
        load(y, cur_);
        filter_row(cur_.data(), y > 0 ? prev_.data() : nullptr, n_, bpp_, out_.data(), scratch_);
        std::swap(cur_, prev_);
        return out_;
    }

private:
    void load(std::uint32_t y, std::vector<std::uint8_t>& into) const {
        const std::uint8_t* r = rows_.row(y);
        if (!wide_) {
            std::memcpy(into.data(), r, n_);
            return;
        }
        for (std::size_t i = 0; i < n_; i += 2) into[i] = r[i + 1], into[i + 1] = r[i];  // to big-endian
    }
    const StripRows& rows_;
    std::size_t n_, bpp_;
    bool wide_;
    std::vector<std::uint8_t> cur_, prev_, out_, scratch_;
};

}  // namespace

namespace {

// Where a PNG goes as it is made: bytes in order, and the IDAT length
// written over its place once the compressed size is known.
class PngOut {
public:
    virtual ~PngOut() = default;
    virtual IoResult<void> put(std::string_view bytes) = 0;
    virtual IoResult<void> patch(std::size_t at, std::string_view bytes) = 0;
};

class StringOut final : public PngOut {
public:
    std::string bytes;
    IoResult<void> put(std::string_view b) override {
        bytes.append(b);
        return {};
    }
    IoResult<void> patch(std::size_t at, std::string_view b) override {
        bytes.replace(at, b.size(), b);
        return {};
    }
};

// The file is created with the first bytes, so a picture refused before
// any is written leaves none behind.
// The file is created with the first bytes, so a picture refused before
// any is written leaves none behind.
class FileOut final : public PngOut {
public:
    explicit FileOut(const std::filesystem::path& path) : path_(path) {}
    IoResult<void> put(std::string_view b) override {
        if (!fd_.valid()) {
            fd_ = TRY(create_file(path_));
        }
        return write_all(fd_.get(), b);
    }
    IoResult<void> patch(std::size_t at, std::string_view b) override { return write_all_at(fd_.get(), b, at); }
    IoResult<void> close() { return close_written(std::move(fd_)); }
    void discard() { discard_written(std::move(fd_), path_); }

private:
    const std::filesystem::path& path_;
    UniqueFd fd_;
};

// Rows per strip: about 1 MiB of filtered rows, so that the strips in
// flight stay small next to the picture and every core has strips to take.
std::uint32_t png_strip_rows(std::size_t row_len) {
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, (std::size_t(1) << 20) / row_len));
}

// Writes the PNG while its rows are filtered and deflated, strip by strip
// on the pixel threads; each strip goes out as soon as it and those before
// it are done. One IDAT chunk holds the whole stream.
CodecResult<void> emit_png(RowSource& rows, PngOut& out) {
    RowSource* p = &rows;
    if (p->width == 0 || p->height == 0 || p->width > 0x7FFFFFFF || p->height > 0x7FFFFFFF)
        return std::unexpected(CodecError::image("PNG: the picture size cannot be written"));
    static const std::uint8_t colour_types[] = {0, 4, 2, 6};
    std::string head("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put_be32(ihdr, p->width);
    put_be32(ihdr, p->height);
    ihdr += static_cast<char>(p->type == SampleType::U16 ? 16 : 8);
    ihdr += static_cast<char>(colour_types[p->channels - 1]);
    ihdr.append("\0\0\0", 3);
    put_chunk(head, "IHDR", ihdr);
    const std::size_t length_at = head.size();
    put_be32(head, 0);  // the IDAT length, written over at the end
    head.append("IDAT", 4);
    // Fastest deflate level: photos gain little from more effort, and the
    // adaptive filters do most of the work.
    constexpr int LEVEL = 1;
    char zhead[2];
    zlib_header(LEVEL, zhead);
    head.append(zhead, 2);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data() + length_at + 4), 6);
    if (auto put = out.put(head); !put) return std::unexpected(CodecError::from_io(put.error()));

    const std::size_t row_len = p->row_bytes() + 1;
    const std::uint32_t strip_rows = png_strip_rows(row_len);
    const std::uint32_t strips = (p->height + strip_rows - 1) / strip_rows;
    struct Made {
        DeflatedStrips::Strip strip;
        uLong crc = 0;
        std::optional<CodecError> failed;
    };
    std::vector<Made> made(strips);
    uLong adler = 1;
    std::uint64_t length = 2;
    int zlib_error = Z_OK;
    std::optional<IoError> io_error;
    std::optional<CodecError> read_error;
    const bool all = for_pieces_in_order(
        strips, 2 * pixel_threads(),
        [&](std::uint32_t i) {
            const std::uint32_t y0 = i * strip_rows, y1 = std::min(p->height, y0 + strip_rows);
            Made& m = made[i];
            auto taken = p->strip(y0, y1, 1);
            if (!taken) {
                m.failed = taken.error();
                return;
            }
            deflate_strip(m.strip, y0, y1, i + 1 == strips, row_len, LEVEL, FilterCursor(*taken, *p));
            if (m.strip.error == Z_OK)
                m.crc = crc32(0, reinterpret_cast<const Bytef*>(m.strip.data.get()), static_cast<uInt>(m.strip.size));
        },
        [&](std::uint32_t i) {
            Made m = std::move(made[i]);
            if (m.failed) {
                read_error = m.failed;
                return false;
            }
            if (m.strip.error != Z_OK) {
                zlib_error = m.strip.error;
                return false;
            }
            if (auto put = out.put(std::string_view(m.strip.data.get(), m.strip.size)); !put) {
                io_error = put.error();
                return false;
            }
            adler = adler32_combine(adler, m.strip.adler, static_cast<z_off_t>(m.strip.raw));
            crc = crc32_combine(crc, m.crc, static_cast<z_off_t>(m.strip.size));
            length += m.strip.size;
            return true;
        });
    if (read_error) return std::unexpected(*read_error);
    if (io_error) return std::unexpected(CodecError::from_io(*io_error));
    if (!all || zlib_error != Z_OK)
        return std::unexpected(CodecError::image(fmt::format("PNG: compression failed ({})", zlib_error)));
    length += 4;
    if (length > 0x7FFFFFFF) return std::unexpected(CodecError::image("PNG: the compressed picture is too large"));

    std::string tail(4, '\0');
    zlib_checksum(adler, tail.data());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(tail.data()), 4);
    put_be32(tail, static_cast<std::uint32_t>(crc));
    put_chunk(tail, "IEND", {});
    std::string length_bytes;
    put_be32(length_bytes, static_cast<std::uint32_t>(length));
    if (auto put = out.put(tail); !put) return std::unexpected(CodecError::from_io(put.error()));
    if (auto put = out.patch(length_at, length_bytes); !put) return std::unexpected(CodecError::from_io(put.error()));
    return {};
}

// Float samples are written as 8-bit ones.
const Picture& png_samples(const Picture& picture, Picture& converted) {
    if (picture.type != SampleType::F32) return picture;
    converted = converted_layout(picture, picture.channels);
    return converted;
}

}  // namespace

CodecResult<std::string> encode_png(const Picture& picture) {
    Picture converted;
    PictureRows rows(png_samples(picture, converted));
    StringOut out;
    TRY(emit_png(rows, out));
    return std::move(out.bytes);
}

CodecResult<void> write_png(RowSource& rows, const std::filesystem::path& path) {
    FileOut out(path);
    if (auto made = emit_png(rows, out); !made) {
        out.discard();
        return std::unexpected(made.error());
    }
    if (auto closed = out.close(); !closed) return std::unexpected(CodecError::from_io(closed.error()));
    return {};
}

CodecResult<void> write_png(const Picture& picture, const std::filesystem::path& path) {
    Picture converted;
    PictureRows rows(png_samples(picture, converted));
    return write_png(rows, path);
}

}  // namespace zk::codec_detail
