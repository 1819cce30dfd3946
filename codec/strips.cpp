/*
 * Serves rows in strips, either straight from a picture in memory or from a decoding thread. That
 * thread starts with the first strip asked for, which also fixes the strip height and the rows
 * kept above. It queues finished strips in ready_, and strip() takes them out by their first row,
 * so each can be taken once. One mutex guards the queue and the flags, and one condition variable
 * signals every change in both directions.
 */
#include "codec/strips.hpp"

#include <algorithm>
#include <cstring>

#include "codec/parallel_rows.hpp"

namespace zk::codec_detail {

Picture StripRows::picture(std::uint32_t width, std::uint8_t channels, SampleType type) const {
    Picture p = Picture::allocate(width, y1 - y0, channels, type);
    for (std::uint32_t y = y0; y < y1; ++y) std::memcpy(p.row(y - y0), row(y), p.row_bytes());
    return p;
}

PictureRows::PictureRows(const Picture& picture) : picture_(picture) {
    width = picture.width;
    height = picture.height;
    channels = picture.channels;
    type = picture.type;
}

// The rows above need no work: they already lie before `first` in the same picture. The strip
// points into that picture, which must outlive it.
CodecResult<StripRows> PictureRows::strip(std::uint32_t y0, std::uint32_t y1, std::uint32_t) {
    StripRows s;
    s.first = picture_.pixels.data() + picture_.row_bytes() * y0;
    s.stride = picture_.row_bytes();
    s.y0 = y0;
    s.y1 = y1;
    return s;
}

DecoderRows::~DecoderRows() { stop_decoding(); }

// The lock is released before the join, since decode_all needs it to see stop_ and return. A
// second call is harmless: the thread is no longer joinable.
void DecoderRows::stop_decoding() {
    {
        std::lock_guard held(lock_);
        stop_ = true;
        changed_.notify_all();
    }
    if (decoder_.joinable()) decoder_.join();
}

CodecResult<StripRows> DecoderRows::strip(std::uint32_t y0, std::uint32_t y1, std::uint32_t above) {
    std::unique_lock held(lock_);
    // The first strip sets the height of all: a later, shorter last strip
    // asked for first by a quicker thread would set another.
    if (!started_ && y0 != 0) changed_.wait(held, [&] { return started_ || stop_; });
    if (!started_ && !stop_) {
        started_ = true;
        changed_.notify_all();
        strip_rows_ = std::max(1u, y1 - y0);
        above_ = above;
        decoder_ = std::jthread([this] { decode_all(); });
    }
    for (;;) {
        const auto at = std::find_if(ready_.begin(), ready_.end(), [&](const StripRows& s) { return s.y0 == y0; });
        if (at != ready_.end()) {
            if (at->y1 != y1) {
                // Fails every strip: the others wait for strips that will never come.
                failed_ = CodecError::image("the strips are not of one height");
                changed_.notify_all();
                return std::unexpected(*failed_);
            }
            StripRows s = std::move(*at);
            ready_.erase(at);
            changed_.notify_all();
            return s;
        }
        // Looked at only after the queue, so strips finished before a failure can still be taken.
        if (failed_) return std::unexpected(*failed_);
        if (stop_) return std::unexpected(CodecError::image("the decoding was stopped"));
        changed_.wait(held);
    }
}

void DecoderRows::decode_all() {
    const std::size_t n = row_bytes();
    // Bounds the memory: with 4 pixel threads, decoding pauses while 10 strips wait.
    const std::size_t waiting = 2 * std::size_t(pixel_threads()) + 2;
    std::vector<std::uint8_t> last;  // the rows kept for the next strip's `above`
    std::uint32_t last_rows = 0;
    for (std::uint32_t y0 = 0; y0 < height;) {
        {
            std::unique_lock held(lock_);
            changed_.wait(held, [&] { return stop_ || ready_.size() < waiting; });
            if (stop_) return;
        }
        const std::uint32_t y1 = std::min(height, y0 + strip_rows_);
        const std::uint32_t kept = std::min(above_, last_rows);
        StripRows s;
        s.owned = PixelBuffer(n * (kept + (y1 - y0)));
        s.stride = n;
        s.y0 = y0;
        s.y1 = y1;
        s.first = s.owned.data() + n * kept;
        if (kept) std::memcpy(s.owned.data(), last.data() + n * (last_rows - kept), n * kept);
        // Runs without the lock, so that finished strips can be taken meanwhile.
        auto decoded = decode_rows(y1 - y0, s.owned.data() + n * kept, n);
        std::lock_guard held(lock_);
        if (!decoded) {
            failed_ = decoded.error();
            changed_.notify_all();
            return;
        }
        // Counts the kept rows too, so `above` may exceed a strip's height: with strips of 2 rows
        // and above_ 3, it is 2 after the first and 3 after the second.
        last_rows = std::min(above_, y1 - y0 + kept);
        last.assign(s.owned.data() + n * (kept + (y1 - y0) - last_rows), s.owned.data() + n * (kept + (y1 - y0)));
        ready_.push_back(std::move(s));
        changed_.notify_all();
        y0 = y1;
    }
}

}  // namespace zk::codec_detail
