#pragma once
// One zlib stream deflated in strips of rows on several threads: each strip
// but the last ends on a byte boundary (sync flush), so the raw strips join
// into one stream, and their checksums are combined.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zk::codec_detail {

// Strips of about 4 MiB each, at most one per core (and at most 8).
inline std::uint32_t strip_count(std::uint32_t rows, std::size_t row_len) {
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const std::size_t total = row_len * rows;
    return static_cast<std::uint32_t>(
        std::clamp<std::size_t>(total / (4u << 20), 1, std::max<std::size_t>(1, std::min<std::size_t>(cores, rows))));
}

// A zlib stream held as its compressed strips, in order, between a header
// and a checksum, so it can be written out without first being joined.
struct DeflatedStrips {
    struct Strip {
        std::unique_ptr<char[]> data;  // not zero-filled: deflate writes it
        std::size_t size = 0;
        uLong adler = 1;
        std::size_t raw = 0;
        int error = Z_OK;
    };
    std::vector<Strip> strips;
    char header[2] = {};
    char checksum[4] = {};
    int error = Z_OK;
    std::size_t size = 0;  // of the whole stream

    // Calls `emit(std::string_view)` with each piece of the stream in order.
    template <class Emit>
    void for_each_piece(Emit emit) const {
        emit(std::string_view(header, 2));
        for (const Strip& s : strips) emit(std::string_view(s.data.get(), s.size));
        emit(std::string_view(checksum, 4));
    }
};

// Deflates rows [y0, y1) into one raw strip: the last strip of a stream
// finishes it, any other ends on a byte boundary. `cursor(y)` returns the
// bytes of each row in turn.
template <class Cursor>
void deflate_strip(DeflatedStrips::Strip& s, std::uint32_t y0, std::uint32_t y1, bool last, std::size_t row_len,
                   int level, Cursor&& cursor) {
    z_stream z{};
    s.error = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (s.error != Z_OK) return;
    const std::size_t capacity = deflateBound(&z, static_cast<uLong>(row_len * (y1 - y0))) + 64;
    s.data = std::make_unique_for_overwrite<char[]>(capacity);
    z.next_out = reinterpret_cast<Bytef*>(s.data.get());
    z.avail_out = static_cast<uInt>(capacity);
    for (std::uint32_t y = y0; y < y1; ++y) {
        const std::span<const std::uint8_t> row = cursor(y);
        s.adler = adler32(s.adler, row.data(), static_cast<uInt>(row.size()));
        s.raw += row.size();
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 < y1 ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        const int rc = deflate(&z, flush);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            s.error = rc;
            break;
        }
    }
    if (y0 == y1 && last) deflate(&z, Z_FINISH);
    s.size = z.total_out;
    deflateEnd(&z);
}

// The two bytes that open a zlib stream: deflate with a 32 KiB window, the
// level class in FLEVEL.
inline void zlib_header(int level, char out[2]) {
    const int flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 || level < 0 ? 2 : 3;
    const unsigned header = (0x78u << 8) | (unsigned(flevel) << 6);
    out[0] = static_cast<char>(header >> 8);
    out[1] = static_cast<char>((header | (31 - header % 31)) & 0xFF);
}

// The Adler-32 checksum that closes a zlib stream, big-endian.
inline void zlib_checksum(uLong adler, char out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((adler >> (24 - 8 * i)) & 0xFF);
}

// The zlib stream of all rows. `make_cursor(first_row)` gives a per-strip
// callable returning the bytes of each following row. `error` is Z_OK or
// the first zlib error.
template <class MakeCursor>
DeflatedStrips deflate_strips(std::uint32_t rows, std::size_t row_len, int level, MakeCursor make_cursor) {
    using Strip = DeflatedStrips::Strip;
    DeflatedStrips result;
    const std::uint32_t count = strip_count(rows, row_len);
    std::vector<Strip>& strips = result.strips;
    strips.resize(count);
    auto first = [&](std::uint32_t i) { return static_cast<std::uint32_t>(std::uint64_t(rows) * i / count); };
    auto run = [&](std::uint32_t i) {
        deflate_strip(strips[i], first(i), first(i + 1), i + 1 == count, row_len, level, make_cursor(first(i)));
    };
    if (count == 1) {
        run(0);
    } else {
        std::vector<std::jthread> pool;
        for (std::uint32_t i = 0; i < count; ++i) pool.emplace_back(run, i);
    }
    uLong adler = 1;
    result.size = 6;
    for (const Strip& s : strips) {
        if (s.error != Z_OK) {
            result.error = s.error;
            return result;
        }
        adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.raw));
        result.size += s.size;
    }
    zlib_header(level, result.header);
    zlib_checksum(adler, result.checksum);
    return result;
}

// Appends the zlib stream of all rows to `out`; returns Z_OK or the first
// zlib error.
template <class MakeCursor>
int deflate_rows(std::string& out, std::uint32_t rows, std::size_t row_len, int level, MakeCursor make_cursor) {
    const DeflatedStrips stream = deflate_strips(rows, row_len, level, make_cursor);
    if (stream.error != Z_OK) return stream.error;
    out.reserve(out.size() + stream.size);
    stream.for_each_piece([&](std::string_view piece) { out.append(piece); });
    return Z_OK;
}

}  // namespace zk::codec_detail
