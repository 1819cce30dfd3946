#pragma once
// Decoders and encoders by format, shared inside the codec only.
#include <cstdint>
#include <string>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.hpp"

namespace zk::codec_detail {

using Bytes = std::span<const std::uint8_t>;

class RowSource;
class DecoderRows;

// Formats the codec reads; those past Ico are read but not written.
enum class SourceFormat : std::uint8_t { Png, Jpeg, WebP, Bmp, Tiff, Gif, Ico, Tga, Pnm, Farbfeld, Exr, Avif, Unknown };

// The extension without its point, as written; "" when none.
std::string extension_of(const std::filesystem::path& path);

SourceFormat sniff_format(Bytes head);
SourceFormat source_format_of_extension(std::string_view extension);
ImageFormat image_format_of_source(SourceFormat format);

struct Decoded {
    Picture picture;
    std::uint32_t exif_orientation = 1;
    std::uint32_t frames = 1;  // of an animation, or pages; the picture is the first
    std::string damage;        // what the decoder had to make up, in the user's words; empty when whole
};

// Fails with the limit error when the decoded pixels would pass the limit.
CodecResult<void> check_decode_size(std::uint64_t width, std::uint64_t height, std::uint64_t pixel_bytes);

CodecResult<Decoded> decode_png(Bytes data);
CodecResult<Decoded> decode_jpeg(Bytes data);
// Decoded at the smallest of the decoder's own scales (1/2, 1/4, 1/8 ...)
// whose longer side is still at least `least_side`; the stored size of the
// whole picture goes to full_w and full_h.
CodecResult<Decoded> decode_jpeg_reduced(Bytes data, std::uint32_t least_side, std::uint32_t& full_w,
                                         std::uint32_t& full_h);

// A colour JPEG's own 4:2:0 planes, full range as the file holds them;
// the brightness plane rows are `y_stride` apart (rounded up to even),
// each chroma plane is half the size, rounded up.
struct Yuv420 {
    std::uint32_t width = 0, height = 0, y_stride = 0;
    PixelBuffer y, u, v;  // not zero-filled: the decoder writes every byte
    std::uint32_t chroma_width() const { return (width + 1) / 2; }
    std::uint32_t chroma_height() const { return (height + 1) / 2; }
};
// The planes of a 4:2:0 colour JPEG that its EXIF leaves upright; nothing
// for any other JPEG, which is decoded to pixels instead.
CodecResult<std::optional<Yuv420>> decode_jpeg_yuv420(Bytes data);
// Rows of the JPEG, PNG or TIFF file open at `fd`, decoded as they are taken;
// nothing when the file is one the whole decode is to take (a layout or an
// EXIF turn that rows cannot give, or a header that does not read).
std::unique_ptr<DecoderRows> jpeg_rows(UniqueFd fd);
std::unique_ptr<DecoderRows> png_rows(UniqueFd fd);
std::unique_ptr<DecoderRows> tiff_rows(UniqueFd fd, std::uint64_t size);
CodecResult<Decoded> decode_webp(Bytes data);
CodecResult<Decoded> decode_tiff(Bytes data);
CodecResult<Decoded> decode_gif(Bytes data);
CodecResult<Decoded> decode_bmp(Bytes data);
CodecResult<Decoded> decode_ico(Bytes data);
CodecResult<Decoded> decode_tga(Bytes data);
CodecResult<Decoded> decode_pnm(Bytes data);
CodecResult<Decoded> decode_farbfeld(Bytes data);
CodecResult<Decoded> decode_exr(Bytes data);
CodecResult<Decoded> decode_avif(Bytes data);

// In-memory encoders; the caller writes the bytes in one pass.
CodecResult<std::string> encode_png(const Picture& picture);
// The same written straight to a file, without the whole file in memory at once.
CodecResult<void> write_png(const Picture& picture, const std::filesystem::path& path);
CodecResult<void> write_png(RowSource& rows, const std::filesystem::path& path);
CodecResult<std::string> encode_jpeg(const Picture& rgb8, std::uint8_t quality);
// Any rows, flattened on white as encode_image flattens a picture.
CodecResult<std::string> encode_jpeg(RowSource& rows, std::uint8_t quality);
// Lossless unless a lossy quality is given.
CodecResult<std::string> encode_webp(const Picture& picture, std::optional<std::uint8_t> lossy_quality = std::nullopt);
// A lossy WebP of a JPEG's planes as they are: no round trip through RGB,
// which would blur the colour planes a second time.
// The planes are moved to the video range in place, on the pixel threads.
CodecResult<std::string> encode_webp_yuv420(Yuv420& planes, std::uint8_t quality);
CodecResult<std::string> encode_gif(const Picture& picture);
// A still AVIF at the quality of the FFmpeg row; an alpha plane is kept, lossless.
// A picture larger than decoders commonly take is written as a grid of tiles.
CodecResult<std::string> encode_avif(const Picture& picture);
// The tiles of an AVIF picture: equal ones, the last column and row cut to the
// picture's edge; one tile when the picture needs no grid.
struct AvifGrid {
    std::uint32_t columns = 1, rows = 1, tile_width = 0, tile_height = 0;
};
AvifGrid avif_grid_for(std::uint32_t width, std::uint32_t height);
CodecResult<std::string> encode_bmp(const Picture& rgb8);
CodecResult<std::string> encode_ico(const Picture& picture);
CodecResult<std::string> encode_tiff(const Picture& picture);

// A smaller copy of an animated WebP (every frame lossy at the quality, its
// times and loop count kept) and of a TIFF's pages (JPEG at the quality, or
// Deflate for a page with transparency). `fit` gives a frame's new size.
CodecResult<std::string> recompress_webp_animation(Bytes data, std::uint8_t quality, const FrameFit& fit);
CodecResult<std::string> recompress_tiff_pages(Bytes data, std::uint8_t quality, const FrameFit& fit);
// The same written straight to a file as its strips are made.
CodecResult<void> write_tiff(const Picture& picture, const std::filesystem::path& path);
CodecResult<void> write_tiff(RowSource& rows, const std::filesystem::path& path);

// Random reads from a file or from memory, so that a header reader takes
// only the bytes it needs.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Up to out.size() bytes from `offset`; fewer only at the end.
    virtual CodecResult<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(Bytes data) : data_(data) {}
    std::uint64_t size() const override { return data_.size(); }
    CodecResult<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    Bytes data_;
};

// `length` bytes of another source from `offset` on (an icon's entry).
class SubSource final : public ByteSource {
public:
    SubSource(const ByteSource& base, std::uint64_t offset, std::uint64_t length);
    std::uint64_t size() const override { return length_; }
    CodecResult<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    const ByteSource& base_;
    std::uint64_t offset_;
    std::uint64_t length_;
};

// Exactly out.size() bytes, else "FORMAT: the file is cut short".
CodecResult<void> read_exact(const ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> out,
                             std::string_view format);
// The first min(size, limit) bytes.
CodecResult<std::vector<std::uint8_t>> read_head(const ByteSource& source, std::size_t limit);

inline std::uint16_t get_le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t get_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint64_t get_le64(const std::uint8_t* p) { return get_le32(p) | (std::uint64_t(get_le32(p + 4)) << 32); }
inline std::uint16_t get_be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t get_be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline std::uint64_t get_be64(const std::uint8_t* p) { return (std::uint64_t(get_be32(p)) << 32) | get_be32(p + 4); }

// Header readers: the stored width and height, or why they cannot be read.
CodecResult<PictureSize> png_size(const ByteSource& source);
CodecResult<PictureSize> jpeg_size(const ByteSource& source);
CodecResult<PictureSize> webp_size(const ByteSource& source);
CodecResult<PictureSize> tiff_size(const ByteSource& source);
CodecResult<PictureSize> gif_size(const ByteSource& source);
CodecResult<PictureSize> bmp_size(const ByteSource& source);
CodecResult<PictureSize> ico_size(const ByteSource& source);
CodecResult<PictureSize> tga_size(const ByteSource& source);
CodecResult<PictureSize> pnm_size(const ByteSource& source);
CodecResult<PictureSize> farbfeld_size(const ByteSource& source);
CodecResult<PictureSize> exr_size(const ByteSource& source);
CodecResult<PictureSize> avif_size(const ByteSource& source);

// The EXIF orientation (1 to 8) each decoder applies, read without the
// pixels; 1 when there is none or the file does not read.
std::uint32_t jpeg_orientation(Bytes data);
std::uint32_t png_orientation(Bytes data);
std::uint32_t webp_orientation(Bytes data);
std::uint32_t tiff_orientation(Bytes data);
std::uint32_t avif_orientation(Bytes data);

// EXIF orientation (1 to 8) of an EXIF block, with or without its
// "Exif\0\0" header; 1 when there is none.
std::uint32_t exif_orientation_of(Bytes exif);

}  // namespace zk::codec_detail
