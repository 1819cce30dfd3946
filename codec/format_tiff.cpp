// TIFF through libtiff: read from memory, written to the caller's descriptor.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "codec/formats.hpp"
#include "codec/parallel_rows.hpp"
#include "codec/strips.hpp"
#include "codec/tiff_library.hpp"
#include "platform/io.hpp"
#include "platform/try.hpp"

namespace zk::codec_detail {

namespace {

// The library's table, for code that runs once an entry below has opened it.
const TiffLibrary& tiff() { return opened_library(tiff_library()); }

// The error for an entry that cannot go on without libtiff; `why` is what the loader reported.
CodecError tiff_missing(const std::string& why) { return CodecError::image(fmt::format("TIFF: {}", why)); }

// Collects what libtiff reports for the handles opened with one Options. The handlers hold its
// address, so it has to outlive those handles.
struct TiffMessages {
    std::string first_error;
};

// Keeps the first message only, since later ones tend to follow from it. A text longer than the
// buffer is cut by vsnprintf. Returning 1 marks the error as handled, so libtiff does not pass it
// on to its global handler.
int tiff_error(TIFF*, void* user, const char* module, const char* fmt_text, va_list ap) {
    auto* m = static_cast<TiffMessages*>(user);
    if (m->first_error.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt_text, ap);
        m->first_error = module && *module ? fmt::format("{}: {}", module, buf) : std::string(buf);
    }
    return 1;
}
// Drops warnings; the 1 keeps them from the global handler, which would print them.
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Routes libtiff's messages into `m` for handles opened with these options. The allocation goes
// through tiff(), so the library must have been opened before one is constructed.
struct Options {
    TIFFOpenOptions* o = tiff().TIFFOpenOptionsAlloc();
    explicit Options(TiffMessages& m) {
        tiff().TIFFOpenOptionsSetErrorHandlerExtR(o, tiff_error, &m);
        tiff().TIFFOpenOptionsSetWarningHandlerExtR(o, tiff_warning, &m);
    }
    ~Options() { tiff().TIFFOpenOptionsFree(o); }
};

// A read position over bytes owned by the caller. Nothing is copied, so the bytes must stay in
// place until the handle is closed.
struct MemFile {
    Bytes data;
    toff_t pos = 0;
};

// A growing in-memory file for writing.
struct OutFile {
    std::string bytes;
    // May stand before the end, when libtiff goes back to fill in an offset, or past it after a
    // seek.
    toff_t pos = 0;
};

// Gives what is left when less than `n` remains: with 10 bytes held and the position at 8, a
// request for 4 copies 2. At or past the end it gives 0.
tmsize_t out_read(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<OutFile*>(h);
    if (f->pos >= f->bytes.size()) return 0;
    const tmsize_t k = std::min<tmsize_t>(n, static_cast<tmsize_t>(f->bytes.size() - f->pos));
    std::memcpy(buf, f->bytes.data() + f->pos, static_cast<std::size_t>(k));
    f->pos += static_cast<toff_t>(k);
    return k;
}
tmsize_t out_write(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<OutFile*>(h);
    if (f->pos == f->bytes.size()) {  // the usual case: bytes added at the end
        f->bytes.append(static_cast<const char*>(buf), static_cast<std::size_t>(n));
        f->pos = f->bytes.size();
        return n;
    }
    // An overwrite or a write past the end. With 100 bytes held, 8 bytes at position 4 end at 12
    // and change no size; 8 bytes at 120 grow the string to 128, and resize fills 100 to 119 with
    // zeros.
    const std::size_t end = f->pos + static_cast<std::size_t>(n);
    if (end > f->bytes.size()) f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->pos, buf, static_cast<std::size_t>(n));
    f->pos = end;
    return n;
}
// Only moves the position; the string grows when something is written there. toff_t is unsigned,
// so a negative offset arrives wrapped and the addition wraps back to the intended place.
toff_t out_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<OutFile*>(h);
    const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->bytes.size();
    f->pos = base + off;
    return f->pos;
}
toff_t out_size(thandle_t h) { return static_cast<OutFile*>(h)->bytes.size(); }
// Refuses mapping, so libtiff uses the read callback. The descriptor-backed handles use this one
// too.
int out_map(thandle_t, void**, toff_t*) { return 0; }

// A file being written, for libtiff: reads and writes at its own position.
struct FdFile {
    // Borrowed: closing the TIFF handle leaves it open, and its owner closes it later.
    int fd;
    toff_t pos = 0;
    // The end of the file as libtiff is to see it: given by the reader, or raised by fd_write as
    // bytes go out. Seeks from the end count from here.
    toff_t size = 0;
    // The errno value of a failed write, kept because libtiff passes on only that the write
    // failed.
    int error = 0;
};

// pread leaves the descriptor's own offset alone, so `pos` is the one position that counts. An
// interrupted call is repeated; at the end of the file the result is 0.
tmsize_t fd_read(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<FdFile*>(h);
    for (;;) {
        const ssize_t got = ::pread(f->fd, buf, static_cast<std::size_t>(n), static_cast<off_t>(f->pos));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        f->pos += static_cast<toff_t>(got);
        return got;
    }
}
// Position and size move only after the whole block has been written. On failure the system's
// error is stored for write_tiff, which prefers it to libtiff's message.
tmsize_t fd_write(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<FdFile*>(h);
    if (auto w = write_all_at(f->fd, std::string_view(static_cast<const char*>(buf), static_cast<std::size_t>(n)), f->pos);
        !w) {
        f->error = w.error().code.value();
        return -1;
    }
    f->pos += static_cast<toff_t>(n);
    f->size = std::max(f->size, f->pos);
    return n;
}
toff_t fd_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<FdFile*>(h);
    const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->size;
    f->pos = base + off;
    return f->pos;
}
toff_t fd_size(thandle_t h) { return static_cast<FdFile*>(h)->size; }

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    if (f->pos >= f->data.size()) return 0;
    const tmsize_t avail = static_cast<tmsize_t>(f->data.size() - f->pos);
    const tmsize_t k = std::min(n, avail);
    std::memcpy(buf, f->data.data() + f->pos, static_cast<std::size_t>(k));
    f->pos += static_cast<toff_t>(k);
    return k;
}
// The in-memory source is read-only, so a write is reported as failed.
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->data.size();
    f->pos = base + off;
    return f->pos;
}
// Nothing to release: the buffers and descriptors behind the handles belong to the callers, who
// still need them after TIFFClose, to take the bytes or to close the file with its errors checked.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
int mem_map(thandle_t h, void** base, toff_t* size) {
    auto* f = static_cast<MemFile*>(h);
    *base = const_cast<std::uint8_t*>(f->data.data());
    *size = f->data.size();
    return 1;
}
void mem_unmap(thandle_t, void*, toff_t) {}

// Closing a handle opened for writing may still write through its callbacks, so the file object
// and the messages must be alive at that moment. Declaring them before the TiffPtr gives that
// order.
struct TiffCloser {
    void operator()(TIFF* t) const { tiff().TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The `m` in the mode turns libtiff's memory mapping off, so data comes through mem_read. The
// handle keeps the address of `file`, which must outlive it.
TiffPtr open_in_memory(MemFile& file, const Options& opts) {
    return TiffPtr(tiff().TIFFClientOpenExt("picture", "rm", &file, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map,
                                     mem_unmap, opts.o));
}

// `fallback` is used when a call failed without libtiff having reported a message.
CodecError tiff_failure(const TiffMessages& m, const char* fallback) {
    return CodecError::image(fmt::format("TIFF: {}", m.first_error.empty() ? fallback : m.first_error));
}

// Pages after the current directory; reduced-resolution copies (previews)
// are not pages. libtiff stops at a directory chain that loops.
std::uint32_t page_count(TIFF* tif) {
    // The current directory counts as the first page, whatever its kind. A file with a page, a
    // preview and another page gives 2.
    std::uint32_t pages = 1;
    // This moves the handle to other directories, so the pixels and fields of the first page must
    // have been read before. The limit bounds the work on very long chains.
    while (pages < 65536 && tiff().TIFFReadDirectory(tif)) {
        std::uint32_t kind = 0;
        tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_SUBFILETYPE, &kind);
        if (!(kind & FILETYPE_REDUCEDIMAGE)) ++pages;
    }
    return pages;
}

// The fields of the current directory that tell how its pixels are laid out.
struct TiffLayout {
    std::uint32_t w = 0, h = 0;
    // These values stand where a lookup finds nothing. That matters for photometric, which is read
    // without libtiff's defaults and then stays at grey.
    std::uint16_t bits = 8, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISBLACK,
                  format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE;
    bool tiled = false;

    // Reads the directory that is current at construction; the values do not follow the handle
    // when it moves on.
    explicit TiffLayout(TIFF* tif) : tiled(tiff().TIFFIsTiled(tif) != 0) {
        tiff().TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        tiff().TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
        tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
        tiff().TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    }
    // Rows of grey or RGB samples, with or without alpha, that read as they are.
    bool plain() const {
        // Grey takes one or two samples, RGB three or four. A 16-bit RGB file in strips passes;
        // palette, white-is-zero, YCbCr or 1-bit pictures do not, as their samples need converting
        // first.
        return !tiled && planar == PLANARCONFIG_CONTIG && samples >= 1 && samples <= 4 &&
               ((photometric == PHOTOMETRIC_MINISBLACK && samples <= 2) ||
                (photometric == PHOTOMETRIC_RGB && samples >= 3)) &&
               compression != COMPRESSION_OJPEG &&
               ((format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16)) ||
                (format == SAMPLEFORMAT_IEEEFP && bits == 32));
    }
    // Meaningful only when plain() holds: any depth other than 8 and 16 comes out as F32, which is
    // right for the 32-bit floats plain() lets through.
    SampleType type() const { return bits == 8 ? SampleType::U8 : bits == 16 ? SampleType::U16 : SampleType::F32; }
};

}  // namespace

// Has to agree with the orientation decode_tiff reports for a picture it can read. A missing
// library or an unreadable file gives 1, no turn; the reason comes from the decoder.
std::uint32_t tiff_orientation(Bytes data) {
    if (!tiff_library()) return 1;
    TiffMessages messages;
    Options opts(messages);
    MemFile file{data, 0};
    TiffPtr tif = open_in_memory(file, opts);
    if (!tif) return 1;
    const TiffLayout layout(tif.get());
    // The RGBA reader takes the turns of 5 to 8 as no turn.
    if (layout.orientation > 4 && !layout.plain()) return 1;
    // Values outside 1 to 8, such as 0 or 9, count as upright.
    return layout.orientation >= 1 && layout.orientation <= 8 ? layout.orientation : 1;
}

// Takes one of two ways: plain layouts are read row by row in their own sample type, the others
// become 8-bit RGBA through libtiff. In both the pages are counted last, because counting leaves
// the first directory.
CodecResult<Decoded> decode_tiff(Bytes data) {
    if (auto opened = tiff_library(); !opened) return std::unexpected(tiff_missing(opened.error()));
    TiffMessages messages;
    Options opts(messages);
    MemFile file{data, 0};
    TiffPtr tif = open_in_memory(file, opts);
    if (!tif) return std::unexpected(tiff_failure(messages, "the file could not be opened"));
    const TiffLayout layout(tif.get());
    const auto [w, h, bits, samples, planar, photometric, format, orientation, compression, tiled] = layout;

    Decoded out;
    out.exif_orientation = orientation;
    const bool plain = layout.plain();
    if (plain) {
        const SampleType type = layout.type();
        // Checked before the allocation, with the bytes of one pixel: 16-bit RGB gives 3 * 16 / 8
        // = 6.
        TRY(check_decode_size(w, h, std::uint64_t(samples) * bits / 8));
        out.picture = Picture::allocate(w, h, static_cast<std::uint8_t>(samples), type);
        // TIFFReadScanline fills a whole scanline by libtiff's own reckoning, straight into the
        // picture's row. If the two sizes differed, it would write past the row or leave part of
        // it unset.
        if (static_cast<std::size_t>(tiff().TIFFScanlineSize64(tif.get())) != out.picture.row_bytes())
            return std::unexpected(tiff_failure(messages, "unexpected scanline size"));
        // Rows are taken in rising order because a compressed strip can only be decoded from its
        // start onwards.
        for (std::uint32_t y = 0; y < h; ++y)
            if (tiff().TIFFReadScanline(tif.get(), out.picture.row(y), y, 0) < 0)
                return std::unexpected(tiff_failure(messages, "damaged picture data"));
        out.frames = page_count(tif.get());
        return out;
    }
    // Every other layout (palette, CMYK, YCbCr, tiles, planes, odd depths)
    // goes through libtiff's own RGBA reader.
    TRY(check_decode_size(w, h, 4));
    // TIFFRGBAImageOK puts its reason in this buffer, not through the error handler, so
    // tiff_failure would not have it.
    char emsg[1024] = "";
    if (!tiff().TIFFRGBAImageOK(tif.get(), emsg)) return std::unexpected(CodecError::image(fmt::format("TIFF: {}", emsg)));
    out.picture = Picture::allocate(w, h, 4);
    // The picture's own memory serves as the raster, one 32-bit word per pixel. The final 0 in the
    // call below asks libtiff to carry on after damaged data where it can.
    auto* raster = reinterpret_cast<std::uint32_t*>(out.picture.pixels.data());
    // Read in the stored orientation; the EXIF-style turn is applied later.
    if (!tiff().TIFFReadRGBAImageOriented(tif.get(), w, h, raster, orientation <= 4 ? orientation : ORIENTATION_TOPLEFT, 0))
        return std::unexpected(tiff_failure(messages, "damaged picture data"));
    // Orientations 5 to 8 were requested as top-left above, so no further turn is reported;
    // tiff_orientation answers 1 for the same case.
    if (orientation > 4) out.exif_orientation = 1;
    // Unpacks in place: a pixel's word is loaded before its four bytes are overwritten. The word
    // 0xFF030201 becomes the bytes 1, 2, 3, 255, whatever the byte order of the machine.
    for (std::size_t i = 0, n = std::size_t(w) * h; i < n; ++i) {
        const std::uint32_t v = raster[i];
        std::uint8_t* p = out.picture.pixels.data() + i * 4;
        p[0] = static_cast<std::uint8_t>(TIFFGetR(v));
        p[1] = static_cast<std::uint8_t>(TIFFGetG(v));
        p[2] = static_cast<std::uint8_t>(TIFFGetB(v));
        p[3] = static_cast<std::uint8_t>(TIFFGetA(v));
    }
    out.frames = page_count(tif.get());
    return out;
}

namespace {

// The rows of a plain, upright first page, read from the file as they are asked for.
class TiffRowReader final : public DecoderRows {
public:
    // `size` comes from the caller because fd_size and seeks from the end answer from file_.size
    // and do not ask the descriptor.
    TiffRowReader(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), opts_(messages_) {
        file_.fd = fd_.get();
        file_.size = size;
    }

    // decode_rows works on the members of this class, which are destroyed before the base class
    // destructor runs, so decoding has to be stopped here.
    ~TiffRowReader() override { stop_decoding(); }
    TiffRowReader(const TiffRowReader&) = delete;
    TiffRowReader& operator=(const TiffRowReader&) = delete;

    // False when the whole decode is to take the file.
    bool open() {
        // The same callbacks as for writing; the mode is what makes the handle read-only.
        // mem_close leaves the descriptor to fd_, and out_map keeps the file unmapped.
        tif_.reset(tiff().TIFFClientOpenExt("picture", "rm", &file_, fd_read, fd_write, fd_seek, mem_close, fd_size, out_map,
                                     mem_unmap, opts_.o));
        if (!tif_) return false;
        const TiffLayout layout(tif_.get());
        // Float samples and turned pictures are left to the whole decode.
        if (!layout.plain() || layout.type() == SampleType::F32 || layout.orientation != ORIENTATION_TOPLEFT)
            return false;
        width = layout.w;
        height = layout.h;
        channels = static_cast<std::uint8_t>(layout.samples);
        type = layout.type();
        // decode_rows lets libtiff write scanlines directly into the caller's rows, so the row
        // size derived from the fields just set must match libtiff's.
        return width > 0 && height > 0 && static_cast<std::size_t>(tiff().TIFFScanlineSize64(tif_.get())) == row_bytes();
    }

private:
    CodecResult<void> decode_rows(std::uint32_t count, std::uint8_t* into, std::size_t stride) override {
        // The limit is checked on the first call and not in open(), which can only answer false;
        // here the reason for the refusal reaches the caller.
        if (next_ == 0)
            if (auto ok = check_decode_size(width, height, pixel_bytes()); !ok) return ok;
        // next_ runs on across calls while `i` restarts: after a call for 16 rows, the next one
        // reads row 16 into the start of its own buffer.
        for (std::uint32_t i = 0; i < count; ++i, ++next_)
            if (tiff().TIFFReadScanline(tif_.get(), into + stride * i, next_, 0) < 0)
                return std::unexpected(tiff_failure(messages_, "damaged picture data"));
        return {};
    }

    // The order of the members matters, as they are destroyed from the last to the first: tif_
    // closes while the file state, the options, the messages and the descriptor still exist. opts_
    // also needs messages_ to be constructed before it.
    UniqueFd fd_;
    TiffMessages messages_;
    Options opts_;
    FdFile file_{-1};
    TiffPtr tif_;
    std::uint32_t next_ = 0;
};

}  // namespace

// Takes over the descriptor even when it returns null. Null means that the file needs decode_tiff,
// not that it is damaged.
std::unique_ptr<DecoderRows> tiff_rows(UniqueFd fd, std::uint64_t size) {
    if (!tiff_library()) return nullptr;  // the whole decode then says why
    auto reader = std::make_unique<TiffRowReader>(std::move(fd), size);
    if (!reader->open()) return nullptr;
    return reader;
}

// Walks the header and the first directory by itself, so it works without libtiff and reads a few
// bytes at a time instead of the whole file.
CodecResult<PictureSize> tiff_size(const ByteSource& source) {
    auto fail = [](std::string_view what) { return std::unexpected(CodecError::image(fmt::format("TIFF: {}", what))); };
    std::uint8_t h[16];
    TRY(read_exact(source, 0, std::span(h, 8), "TIFF"));
    const bool little = h[0] == 'I' && h[1] == 'I';
    if (!little && !(h[0] == 'M' && h[1] == 'M')) return fail("not a TIFF file");
    // The first two bytes, II or MM, set the byte order of the numbers that follow.
    auto u16 = [&](const std::uint8_t* p) { return little ? get_le16(p) : get_be16(p); };
    auto u32 = [&](const std::uint8_t* p) { return little ? get_le32(p) : get_be32(p); };
    auto u64 = [&](const std::uint8_t* p) { return little ? get_le64(p) : get_be64(p); };
    // The first directory's ImageWidth and ImageLength, in classic TIFF or
    // BigTIFF (64-bit offsets and counts).
    const std::uint16_t version = u16(h + 2);
    const bool big = version == 43;
    std::uint64_t dir = 0;
    if (version == 42) {
        dir = u32(h + 4);
    } else if (big) {
        // Read again from the start, now with the 8 further bytes of the BigTIFF header. The first
        // read asks for no more than the classic header has.
        TRY(read_exact(source, 0, std::span(h, 16), "TIFF"));
        // BigTIFF states its offset size, which must be 8, followed by a zero field.
        if (u16(h + 4) != 8 || u16(h + 6) != 0) return fail("not a TIFF file");
        dir = u64(h + 8);
    } else {
        return fail("not a TIFF file");
    }
    // Reuses `h` for the directory's entry count, 2 bytes in classic TIFF and 8 in BigTIFF. The
    // header values needed later are already in `dir` and `big`.
    TRY(read_exact(source, dir, std::span(h, big ? 8 : 2), "TIFF"));
    const std::uint64_t count = big ? u64(h) : u16(h);
    // Tag and type take 2 bytes each; count and value take 4 each in the classic form (12 in all)
    // and 8 each in BigTIFF (20).
    const std::size_t entry_size = big ? 20 : 12;
    std::optional<std::uint64_t> width, height;
    // Ends as soon as both sizes are known. An absurd count costs little, since the first entry
    // that cannot be read ends the loop.
    for (std::uint64_t i = 0; i < count && !(width && height); ++i) {
        std::uint8_t e[20];
        // In a classic file with the directory at 8, entry 1 lies at 8 + 2 + 12 = 22. A sum
        // smaller than `dir` has wrapped around and ends the walk.
        const std::uint64_t at = dir + (big ? 8 : 2) + i * entry_size;
        if (at < dir || !read_exact(source, at, std::span(e, entry_size), "TIFF")) break;
        const std::uint16_t tag = u16(e), type = u16(e + 2);
        if (tag != 256 && tag != 257) continue;
        const std::uint64_t n = big ? u64(e + 4) : u32(e + 4);
        const std::uint8_t* value = e + (big ? 12 : 8);
        // Types 1, 3, 4 and 16 are BYTE, SHORT, LONG and LONG8. Short values sit at the start of
        // the field in either byte order, so a SHORT 640 is 02 80 00 00 in an MM file and is read
        // from the first two bytes. Another type or count leaves `v` empty, and the size then
        // counts as not found.
        std::optional<std::uint64_t> v;
        // Only a value held in the entry itself: one number.
        if (n == 1 && type == 1) v = value[0];
        else if (n == 1 && type == 3) v = u16(value);
        else if (n == 1 && type == 4) v = u32(value);
        else if (n == 1 && type == 16 && big) v = u64(value);
        (tag == 256 ? width : height) = v;
    }
    // BigTIFF can state 64-bit sizes, which must fit the 32-bit result.
    if (!width || !height || *width == 0 || *height == 0 || *width > UINT32_MAX || *height > UINT32_MAX)
        return fail("the first directory gives no picture size");
    return PictureSize{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
}

namespace {

// Every field of the written picture but the strip layout.
void set_picture_fields(TIFF* t, const RowSource& p, std::uint32_t height) {
    // Bits of one sample: 16-bit RGB has 6 bytes per pixel, so 6 / 3 * 8 = 16.
    const std::uint16_t bits = static_cast<std::uint16_t>(p.pixel_bytes() / p.channels * 8);
    tiff().TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    tiff().TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    tiff().TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    tiff().TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(p.channels));
    tiff().TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, p.type == SampleType::F32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    tiff().TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    tiff().TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    tiff().TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Without this tag a reader would not know that the last sample is alpha; unassociated means
    // that the colours are not multiplied by it.
    if (p.has_alpha_channel()) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        tiff().TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // The compression is set before the predictor because libtiff knows the predictor tag only
    // once the codec is chosen. The bands and the final file both get their fields here, so the
    // strips copied between them match the tags that describe them.
    tiff().TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    tiff().TIFFSetField(t, TIFFTAG_PREDICTOR, p.type == SampleType::F32 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
}

// The compressed strips [first, end) of `rows_per_strip` rows each, written
// into a file of their own. The coder starts afresh on every strip, so each
// has the very bytes it would have in the whole file; bands of strips can
// thus be made on several threads.
struct StripBand {
    // Must stay unchanged once `strips` is filled. compress_strips reserves at least 4096 bytes,
    // which puts the text on the heap, so moving the band hands over the same buffer and the views
    // still hold.
    std::string bytes;
    std::vector<std::string_view> strips;  // into `bytes`
};

CodecResult<void> compress_strips(RowSource& p, std::uint32_t rows_per_strip, std::uint32_t first,
                                  std::uint32_t end, StripBand& into) {
    TiffMessages messages;
    Options opts(messages);
    OutFile file;
    // The last strip may be short: with 1000 rows, 300 per strip and strips 2 to 4, the rows are
    // 600 to min(1000, 1200) = 1000.
    const std::uint32_t y0 = first * rows_per_strip, y1 = std::min(p.height, end * rows_per_strip);
    // The PNG writer passes 1 here, as its filters look at the row above; the TIFF predictors stay
    // within a row, so 0 is enough.
    auto rows = TRY(p.strip(y0, y1, 0));
    // Half as much again as the raw rows, since LZW can make noisy data larger, plus room for the
    // header and directory.
    file.bytes.reserve(std::size_t(y1 - y0) * p.row_bytes() / 2 * 3 + 4096);
    TIFF* raw = tiff().TIFFClientOpenExt("strips", "w", &file, out_read, out_write, out_seek, mem_close, out_size, out_map,
                                  mem_unmap, opts.o);
    if (!raw) return std::unexpected(tiff_failure(messages, "the encoder could not start"));
    TiffPtr tif(raw);
    // The band is a picture of its own with only its rows, so they are numbered from 0 when
    // written below.
    set_picture_fields(raw, p, y1 - y0);
    tiff().TIFFSetField(raw, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    // The predictor works in place, so each row goes through a scratch copy.
    std::vector<std::uint8_t> line(p.row_bytes());
    for (std::uint32_t y = y0; y < y1; ++y) {
        std::memcpy(line.data(), rows.row(y), line.size());
        if (tiff().TIFFWriteScanline(raw, line.data(), y - y0, 0) < 0)
            return std::unexpected(tiff_failure(messages, "writing failed"));
    }
    // Only the strips are kept; what closing writes after them is dropped.
    if (!tiff().TIFFFlushData(raw)) return std::unexpected(tiff_failure(messages, "writing failed"));
    // These arrays belong to the handle and go when it closes, so their values are copied into
    // `spans` first. The flush above has to come earlier still: a short last strip has no final
    // place until then.
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    if (!tiff().TIFFGetField(raw, TIFFTAG_STRIPOFFSETS, &offsets) || !tiff().TIFFGetField(raw, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        !offsets || !counts || tiff().TIFFNumberOfStrips(raw) != end - first)
        return std::unexpected(tiff_failure(messages, "writing failed"));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (std::uint32_t i = 0; i < end - first; ++i) {
        // The ranges are checked here because the views made from them below are handed on without
        // another check.
        if (offsets[i] + counts[i] > file.bytes.size()) return std::unexpected(tiff_failure(messages, "writing failed"));
        spans.emplace_back(offsets[i], counts[i]);
    }
    // Closing still writes into file.bytes, so it must come before the string is moved away. The
    // views are made last, over the string in its final home.
    tif.reset();
    into.bytes = std::move(file.bytes);
    for (auto [at, size] : spans)
        into.strips.push_back(std::string_view(into.bytes).substr(static_cast<std::size_t>(at), static_cast<std::size_t>(size)));
    return {};
}

// The picture written through an open encoder: bands of strips of about
// 1 MiB of rows are compressed on the pixel threads and written in order as
// soon as each and those before it are done, so only the bands in flight
// are held besides the picture.
CodecResult<void> write_tiff_strips(TIFF* raw, RowSource& p, const TiffMessages& messages) {
    // Set first, because the default strip size depends on the width, depth and channels.
    set_picture_fields(raw, p, p.height);
    const std::uint32_t rows_per_strip = std::max<std::uint32_t>(1, tiff().TIFFDefaultStripSize(raw, 0));
    tiff().TIFFSetField(raw, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    // Rounded up: 1000 rows at 300 per strip make (1000 + 299) / 300 = 4 strips.
    const std::uint32_t strips = (p.height + rows_per_strip - 1) / rows_per_strip;
    const std::uint64_t strip_raw = std::uint64_t(rows_per_strip) * p.row_bytes();
    // With rows of 3000 bytes and 2 rows per strip, a strip is 6000 bytes and a band takes 1048576
    // / 6000 = 174 strips. A strip larger than 1 MiB makes a band by itself.
    const std::uint32_t per_band = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (1u << 20) / strip_raw));
    const std::uint32_t bands = (strips + per_band - 1) / per_band;
    // One slot per band in both vectors, so the threads write to separate elements and need no
    // lock.
    std::vector<StripBand> done(bands);
    std::vector<std::optional<CodecError>> failed(bands);
    std::optional<CodecError> error;
    for_pieces_in_order(
        bands, 2 * pixel_threads(),
        [&](std::uint32_t b) {
            // With 174 strips per band and 500 strips, band 2 starts at 348 and ends at min(500,
            // 522) = 500.
            const std::uint32_t first = b * per_band;
            if (auto r = compress_strips(p, rows_per_strip, first, std::min(strips, first + per_band), done[b]); !r)
                failed[b] = r.error();
        },
        [&](std::uint32_t b) {
            // Moved into a local so that the band's memory is released when this call returns.
            StripBand band = std::move(done[b]);
            if (failed[b]) {
                error = failed[b];
                return false;
            }
            for (std::uint32_t i = 0; i < band.strips.size(); ++i) {
                const std::string_view strip = band.strips[i];
                // Stores the bytes as they are, with no second compression. Strips are numbered
                // over the whole picture: strip 5 of band 2, at 174 per band, is 353.
                if (tiff().TIFFWriteRawStrip(raw, b * per_band + i, const_cast<char*>(strip.data()),
                                      static_cast<tmsize_t>(strip.size())) < 0) {
                    error = tiff_failure(messages, "writing failed");
                    return false;
                }
            }
            return true;
        });
    // Both early ends of the writing step set `error` before returning false, so it alone tells
    // whether the run was complete.
    if (error) return std::unexpected(*error);
    // TIFFClose returns no result, so pending data is flushed here, where a failure can still be
    // reported.
    if (!tiff().TIFFFlush(raw)) return std::unexpected(tiff_failure(messages, "writing failed"));
    return {};
}

}  // namespace

CodecResult<std::string> encode_tiff(const Picture& p) {
    if (auto opened = tiff_library(); !opened) return std::unexpected(tiff_missing(opened.error()));
    TiffMessages messages;
    Options opts(messages);
    OutFile file;
    // A first guess at the compressed size; the string grows if it is too small.
    file.bytes.reserve(p.pixels.size() / 2 + 4096);
    TIFF* raw = tiff().TIFFClientOpenExt("picture", "w", &file, out_read, out_write, out_seek, mem_close, out_size, out_map,
                                  mem_unmap, opts.o);
    if (!raw) return std::unexpected(tiff_failure(messages, "the encoder could not start"));
    TiffPtr tif(raw);
    PictureRows rows(p);
    TRY(write_tiff_strips(raw, rows, messages));
    // Closing may still write to file.bytes, so the handle goes before the bytes are taken.
    tif.reset();
    return std::move(file.bytes);
}

CodecResult<void> write_tiff(const Picture& p, const std::filesystem::path& path) {
    PictureRows rows(p);
    return write_tiff(rows, path);
}

CodecResult<void> write_tiff(RowSource& p, const std::filesystem::path& path) {
    // Asked before the file is created, so a missing library leaves no empty file.
    if (auto opened = tiff_library(); !opened) return std::unexpected(tiff_missing(opened.error()));
    auto fd = create_file(path);
    if (!fd) return std::unexpected(CodecError::from_io(fd.error()));
    TiffMessages messages;
    Options opts(messages);
    // Only the number is lent; `fd` keeps ownership until the handle is closed and the file is
    // either finished or discarded.
    FdFile file{fd->get()};
    CodecResult<void> written;
    if (TIFF* raw = tiff().TIFFClientOpenExt("picture", "w", &file, fd_read, fd_write, fd_seek, mem_close, fd_size, out_map,
                                      mem_unmap, opts.o)) {
        TiffPtr tif(raw);
        written = write_tiff_strips(raw, p, messages);
        tif.reset();  // closing writes the directory
    } else {
        written = std::unexpected(tiff_failure(messages, "the encoder could not start"));
    }
    // Checked after the handle is closed, since closing writes too. A system error, such as a full
    // disk, replaces libtiff's more general message.
    if (file.error != 0) written = std::unexpected(CodecError::from_io(IoError::from_errno(file.error)));
    if (!written) {
        // A failed picture leaves no part of a file behind.
        discard_written(std::move(*fd), path);
        return written;
    }
    // Some write errors show only on closing, so its result decides whether the file counts as
    // written.
    if (auto closed = close_written(std::move(*fd)); !closed) return std::unexpected(CodecError::from_io(closed.error()));
    return {};
}

namespace {

// One page written to the open file: JPEG when opaque, else Deflate with
// its alpha.
CodecResult<void> write_page(TIFF* out, const Picture& page, std::uint8_t quality, TiffMessages& messages) {
    // The caller passes pages of three or four channels, and four means that some pixel is not
    // opaque.
    const bool alpha = page.channels == 4;
    tiff().TIFFSetField(out, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    tiff().TIFFSetField(out, TIFFTAG_IMAGEWIDTH, page.width);
    tiff().TIFFSetField(out, TIFFTAG_IMAGELENGTH, page.height);
    tiff().TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    tiff().TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, page.channels);
    tiff().TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    tiff().TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (alpha) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        tiff().TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        tiff().TIFFSetField(out, TIFFTAG_EXTRASAMPLES, 1, extra);
        tiff().TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        tiff().TIFFSetField(out, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    } else {
        // The compression comes first, as the colour mode and quality settings exist only once the
        // JPEG codec is chosen. The colour mode lets the rows be handed over as RGB while the
        // codec stores YCbCr.
        tiff().TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        tiff().TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        tiff().TIFFSetField(out, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        tiff().TIFFSetField(out, TIFFTAG_JPEGQUALITY, static_cast<int>(quality));
    }
    tiff().TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 64);  // whole blocks of 16 rows for JPEG
    // libtiff may change the row it is given, as the predictor does, and the page is const.
    std::vector<std::uint8_t> row(page.row_bytes());
    for (std::uint32_t y = 0; y < page.height; ++y) {
        std::memcpy(row.data(), page.row(y), row.size());
        if (tiff().TIFFWriteScanline(out, row.data(), y, 0) < 0) return std::unexpected(tiff_failure(messages, "writing failed"));
    }
    // Ends this page and starts an empty directory, which is why the fields are set afresh for
    // each page.
    if (!tiff().TIFFWriteDirectory(out)) return std::unexpected(tiff_failure(messages, "writing failed"));
    return {};
}

}  // namespace

// Reads page after page as RGBA, resizes those for which `fit` gives another size, and appends
// them to a new file in memory. Both handles share `messages`, so an error on either side fails
// the whole call.
CodecResult<std::string> recompress_tiff_pages(Bytes data, std::uint8_t quality, const FrameFit& fit) {
    if (auto opened = tiff_library(); !opened) return std::unexpected(tiff_missing(opened.error()));
    TiffMessages messages;
    Options opts(messages);
    MemFile in_file{data, 0};
    TiffPtr in = open_in_memory(in_file, opts);
    if (!in) return std::unexpected(tiff_failure(messages, "the file could not be opened"));
    OutFile out_file;
    TIFF* raw = tiff().TIFFClientOpenExt("pages", "w", &out_file, out_read, out_write, out_seek, mem_close, out_size, out_map,
                                  mem_unmap, opts.o);
    if (!raw) return std::unexpected(tiff_failure(messages, "the encoder could not start"));
    TiffPtr out(raw);
    std::uint32_t pages = 0;
    do {
        std::uint32_t kind = 0;
        tiff().TIFFGetFieldDefaulted(in.get(), TIFFTAG_SUBFILETYPE, &kind);
        // In a do-while loop `continue` goes to the condition, which moves on to the next
        // directory. Skipped previews do not count towards the page limit.
        if (kind & FILETYPE_REDUCEDIMAGE) continue;  // a preview, not a page
        std::uint32_t w = 0, h = 0;
        tiff().TIFFGetField(in.get(), TIFFTAG_IMAGEWIDTH, &w);
        tiff().TIFFGetField(in.get(), TIFFTAG_IMAGELENGTH, &h);
        TRY(check_decode_size(w, h, 8));
        Picture page = Picture::allocate(w, h, 4);
        // Packed as A B G R from the top bit: R, G, B, A in memory here.
        if (!tiff().TIFFReadRGBAImageOriented(in.get(), w, h, reinterpret_cast<std::uint32_t*>(page.pixels.data()),
                                       ORIENTATION_TOPLEFT, 0))
            return std::unexpected(tiff_failure(messages, "a page could not be read"));
        const auto [nw, nh] = fit(w, h);
        // Resampling is skipped when the size stays the same, so such pages keep their exact
        // pixels until they are compressed.
        if (nw != w || nh != h) page = resize_lanczos3(page, nw, nh);
        bool opaque = true;
        // Looks at the alpha bytes, 3, 7, 11 and so on, and stops at the first below 255. One such
        // pixel keeps the page at four channels, because the JPEG branch of write_page stores no
        // alpha.
        for (std::size_t i = 3; opaque && i < page.pixels.size(); i += 4) opaque = page.pixels.data()[i] == 255;
        if (opaque) page = convert_layout(std::move(page), 3);
        TRY(write_page(out.get(), page, quality, messages));
        ++pages;
    } while (pages < 65536 && tiff().TIFFReadDirectory(in.get()));
    out.reset();
    // Looked at after closing, which can report errors as well. It also catches errors that made
    // no call above fail, such as damage libtiff read past or a broken directory that ended the
    // loop early.
    if (!messages.first_error.empty()) return std::unexpected(tiff_failure(messages, "writing failed"));
    return std::move(out_file.bytes);
}

}  // namespace zk::codec_detail
