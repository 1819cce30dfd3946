#include "ui/media/streams.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/media/frame_grab.hpp"

namespace zk {

namespace {

constexpr std::size_t READ_BUFFER = 8192;
constexpr std::size_t HEAD = 6;

// The buffered reader of the frame stream: exact reads through an 8 KiB
// buffer, large bodies straight into their destination.
class BufferedReader {
public:
    explicit BufferedReader(ByteSource& source) : source_(source), buffer_(READ_BUFFER) {}

    // False on a short stream or a read error.
    bool read_exact(std::uint8_t* out, std::size_t size) {
        while (size > 0) {
            if (at_ == end_) {
                if (size >= buffer_.size()) {
                    const ssize_t n = source_.read(out, size);
                    if (n <= 0) return false;
                    out += n, size -= static_cast<std::size_t>(n);
                    continue;
                }
                const ssize_t n = source_.read(buffer_.data(), buffer_.size());
                if (n <= 0) return false;
                at_ = 0, end_ = static_cast<std::size_t>(n);
            }
            const std::size_t take = std::min(size, end_ - at_);
            std::memcpy(out, buffer_.data() + at_, take);
            at_ += take, out += take, size -= take;
        }
        return true;
    }

private:
    ByteSource& source_;
    std::vector<std::uint8_t> buffer_;
    std::size_t at_ = 0, end_ = 0;
};

}  // namespace

ssize_t FdByteSource::read(std::uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_.get(), data, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

ssize_t MemoryByteSource::read(std::uint8_t* data, std::size_t size) {
    const std::size_t n = std::min({size, piece_, bytes_.size() - at_});
    std::memcpy(data, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
}

void frame_stream_reader(std::unique_ptr<ByteSource> pipe, double start, double rate,
                         StreamSender<TimedFrame> sender) {
    {
        BufferedReader reader(*pipe);
        for (std::uint32_t n = 0;; ++n) {
            std::uint8_t head[HEAD];
            if (!reader.read_exact(head, HEAD)) break;
            const std::uint32_t length = *bmp_stream_length(head);
            // A damaged header must not make the reader allocate gigabytes.
            if (length < HEAD || length > FRAME_BYTES_LIMIT) break;
            std::vector<std::uint8_t> frame(length);
            std::memcpy(frame.data(), head, HEAD);
            // A frame cut by the end of the pipe is never shown.
            if (!reader.read_exact(frame.data() + HEAD, length - HEAD)) break;
            auto picture = decode_frame_image(frame);
            if (!picture) break;
            const double time = start + static_cast<double>(n) / rate;
            if (!sender.send(TimedFrame{time, std::move(*picture)})) break;
        }
    }
    pipe.reset();
    sender.close();
}

void sample_stream_reader(std::unique_ptr<ByteSource> pipe, std::size_t chunk_bytes,
                          StreamSender<SampleChunk> sender) {
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(chunk_bytes, 4));
    for (;;) {
        std::size_t count = 0;
        while (count < buffer.size()) {
            const ssize_t n = pipe->read(buffer.data() + count, buffer.size() - count);
            if (n <= 0) break;
            count += static_cast<std::size_t>(n);
        }
        if (count == 0) break;
        if (count < 4) break;
        SampleChunk chunk(count / 4);
        std::memcpy(chunk.data(), buffer.data(), chunk.size() * 4);
        if (!sender.send(std::move(chunk))) break;
        if (count < buffer.size()) break;
    }
    pipe.reset();
    sender.close();
}

}  // namespace zk
