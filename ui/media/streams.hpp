#pragma once
// The two reader threads of the previews: BMP pictures written back to back
// by FFmpeg become timed frames, raw little-endian floats become fixed-size
// sample chunks. Each reader owns its byte source and its sending end; any
// failure ends the stream quietly, and the consumer sees the channel close.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/picture.hpp"
#include "platform/io.hpp"
#include "ui/media/stream_channel.hpp"

namespace zk {

// Where a reader's bytes come from: read() gives the count read, 0 at the
// end and -1 on an error.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual ssize_t read(std::uint8_t* data, std::size_t size) = 0;
};

// A child's pipe; closed with the source.
class FdByteSource final : public ByteSource {
public:
    explicit FdByteSource(UniqueFd fd) : fd_(std::move(fd)) {}
    ssize_t read(std::uint8_t* data, std::size_t size) override;

private:
    UniqueFd fd_;
};

// Bytes held in memory, handed out at most `piece` at a time.
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::string bytes, std::size_t piece = SIZE_MAX)
        : bytes_(std::move(bytes)), piece_(piece == 0 ? 1 : piece) {}
    ssize_t read(std::uint8_t* data, std::size_t size) override;

private:
    std::string bytes_;
    std::size_t at_ = 0;
    std::size_t piece_;
};

struct TimedFrame {
    double time = 0.0;  // seconds from the start of the file
    Picture picture;    // 8-bit RGBA
};

using SampleChunk = std::vector<float>;

inline constexpr std::size_t FRAME_CHANNEL_CAPACITY = 4;
inline constexpr std::size_t SAMPLE_CHANNEL_CAPACITY = 8;

// Frame n of the stream is shown at start + n / rate.
void frame_stream_reader(std::unique_ptr<ByteSource> pipe, double start, double rate,
                         StreamSender<TimedFrame> sender);

// Chunks of chunk_bytes / 4 floats; the last may be shorter, and the 1 to 3
// bytes of a cut last float are dropped.
void sample_stream_reader(std::unique_ptr<ByteSource> pipe, std::size_t chunk_bytes,
                          StreamSender<SampleChunk> sender);

}  // namespace zk
