// Picture sizes from headers: the sources the readers take their bytes
// from, and the choice of reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "codec/formats.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

using namespace codec_detail;

namespace codec_detail {

// An offset at or past the end gives 0 bytes, not an error. That test comes first because
// data_.size() - offset would otherwise wrap round.
CodecResult<std::size_t> MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (offset >= data_.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(out.size(), data_.size() - offset);
    std::memcpy(out.data(), data_.data() + offset, n);
    return n;
}

// Both ends are held inside the base. With a base of 100 bytes, offset 90 and length 50 give a
// window of 10 bytes at 90, while offset 120 gives an empty one at 100. The length subtracts the
// clamped offset, so it can't wrap.
SubSource::SubSource(const ByteSource& base, std::uint64_t offset, std::uint64_t length)
    : base_(base),
      offset_(std::min(offset, base.size())),
      length_(std::min(length, base.size() - std::min(offset, base.size()))) {}

// Offsets count from the start of the window, and the read is cut at the window's end, so a reader
// can't run on into the base's bytes behind it.
CodecResult<std::size_t> SubSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (offset >= length_) return 0;
    const std::size_t n = std::min<std::uint64_t>(out.size(), length_ - offset);
    return base_.read_at(offset_ + offset, out.first(n));
}

// For fields that must be there whole: a short read, which read_at reports as a plain count,
// becomes an error here, with `format` opening its message.
CodecResult<void> read_exact(const ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> out,
                             std::string_view format) {
    auto n = TRY(source.read_at(offset, out));
    if (n != out.size()) return std::unexpected(CodecError::image(fmt::format("{}: the file is cut short", format)));
    return {};
}

// A source shorter than `limit` is no error: the result just has fewer bytes, so callers must look
// at its size.
CodecResult<std::vector<std::uint8_t>> read_head(const ByteSource& source, std::size_t limit) {
    std::vector<std::uint8_t> head(std::min<std::uint64_t>(source.size(), limit));
    auto n = TRY(source.read_at(0, head));
    head.resize(n);
    return head;
}

}  // namespace codec_detail

namespace {

// A file read through one block kept in memory, so that a reader's many
// small reads (segment by segment, chunk by chunk) cost few system calls.
class FileSource final : public ByteSource {
public:
    FileSource(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    std::uint64_t size() const override { return size_; }

    // A miss loads the block from the requested offset itself, not from a multiple of BLOCK.
    // Reading 8 bytes at 0 loads bytes 0 to 16383; 8 bytes at 16380 then end at 16388, past the
    // block, so it is loaded again from 16380.
    CodecResult<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        if (offset >= size_) return 0;
        const std::size_t want = std::min<std::uint64_t>(out.size(), size_ - offset);
        // The block could not hold this much, so the bytes go straight to the caller and the block
        // keeps what it has.
        if (want > BLOCK) return read_direct(offset, out.first(want));
        if (offset < block_at_ || offset + want > block_at_ + block_len_) {
            auto n = read_direct(offset, std::span(block_.data(), std::min<std::uint64_t>(BLOCK, size_ - offset)));
            if (!n) return n;
            block_at_ = offset;
            block_len_ = *n;
        }
        // The block may hold less than `want` if the file has shrunk since its size was taken; the
        // caller then gets a short count.
        const std::size_t n = std::min<std::uint64_t>(want, block_at_ + block_len_ - offset);
        std::memcpy(out.data(), block_.data() + (offset - block_at_), n);
        return n;
    }

private:
    static constexpr std::size_t BLOCK = 16384;

    // pread may return fewer bytes than asked, so it is repeated until `out` is full or the file
    // ends (0). A call interrupted by a signal is made again.
    CodecResult<std::size_t> read_direct(std::uint64_t offset, std::span<std::uint8_t> out) const {
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(CodecError::from_io(IoError::from_errno(errno)));
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    UniqueFd fd_;
    std::uint64_t size_;
    // Mutable because read_at is const yet refills the block; one FileSource must therefore not be
    // read by two threads at once.
    mutable std::array<std::uint8_t, BLOCK> block_{};
    mutable std::uint64_t block_at_ = 0;
    mutable std::size_t block_len_ = 0;
};

// The content decides before the name: a PNG called x.jpg goes to png_size. The extension counts
// only when the first 16 bytes are not recognised.
CodecResult<PictureSize> size_from(const ByteSource& source, std::string_view extension) {
    std::array<std::uint8_t, 16> head{};
    auto n = TRY(source.read_at(0, head));
    // Only the n bytes really read are passed on, so the zeros filling up a shorter file are not
    // taken for content.
    SourceFormat format = sniff_format(std::span<const std::uint8_t>(head.data(), n));
    if (format == SourceFormat::Unknown) format = source_format_of_extension(extension);
    switch (format) {
        case SourceFormat::Png: return png_size(source);
        case SourceFormat::Jpeg: return jpeg_size(source);
        case SourceFormat::WebP: return webp_size(source);
        case SourceFormat::Bmp: return bmp_size(source);
        case SourceFormat::Tiff: return tiff_size(source);
        case SourceFormat::Gif: return gif_size(source);
        case SourceFormat::Ico: return ico_size(source);
        case SourceFormat::Tga: return tga_size(source);
        case SourceFormat::Pnm: return pnm_size(source);
        case SourceFormat::Farbfeld: return farbfeld_size(source);
        case SourceFormat::Exr: return exr_size(source);
        case SourceFormat::Avif: return avif_size(source);
        case SourceFormat::Unknown: break;
    }
    return std::unexpected(CodecError::image("the image format could not be determined"));
}

}  // namespace

CodecResult<PictureSize> read_picture_size(const std::filesystem::path& path) {
    // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before the file type
    // can be checked below.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return std::unexpected(CodecError::from_io(IoError::from_errno(errno)));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(CodecError::from_io(IoError::from_errno(errno)));
    // A pipe or a device has no header to read and may never end.
    if (!S_ISREG(st.st_mode)) return std::unexpected(CodecError::from_io(IoError::from_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL)));
    const FileSource source(std::move(fd), static_cast<std::uint64_t>(st.st_size));
    return size_from(source, ascii_lower(extension_of(path)));
}

CodecResult<PictureSize> picture_size_of(std::span<const std::uint8_t> bytes, std::string_view extension) {
    const MemorySource source(bytes);
    return size_from(source, ascii_lower(extension));
}

}  // namespace zk
