#include "codec/strips.hpp"

#include <algorithm>
#include <cstring>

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

CodecResult<StripRows> PictureRows::strip(std::uint32_t y0, std::uint32_t y1, std::uint32_t) {
    StripRows s;
    s.first = picture_.pixels.data() + picture_.row_bytes() * y0;
    s.stride = picture_.row_bytes();
    s.y0 = y0;
    s.y1 = y1;
    return s;
}

CodecResult<StripRows> DecoderRows::strip(std::uint32_t y0, std::uint32_t y1, std::uint32_t above) {
    std::unique_lock held(lock_);
    turn_.wait(held, [&] { return failed_ || next_ == y0; });
    if (failed_) return std::unexpected(*failed_);
    const std::size_t n = row_bytes();
    const std::uint32_t kept = std::min({above, last_rows_, y0});
    StripRows s;
    s.owned = PixelBuffer(n * (kept + (y1 - y0)));
    s.stride = n;
    s.y0 = y0;
    s.y1 = y1;
    s.first = s.owned.data() + n * kept;
    if (kept) std::memcpy(s.owned.data(), last_.data() + n * (last_rows_ - kept), n * kept);
    if (auto r = decode_rows(y1 - y0, s.owned.data() + n * kept, n); !r) {
        failed_ = r.error();
        turn_.notify_all();
        return std::unexpected(r.error());
    }
    // The strip's last rows are the next one's rows above.
    last_rows_ = std::min(above, y1 - y0 + kept);
    last_.assign(s.owned.data() + n * (kept + (y1 - y0) - last_rows_), s.owned.data() + n * (kept + (y1 - y0)));
    next_ = y1;
    turn_.notify_all();
    return s;
}

}  // namespace zk::codec_detail
