#pragma once
// Decoders and encoders by format, shared inside the codec only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "codec/codec.hpp"

namespace zk::codec_detail {

using Bytes = std::span<const std::uint8_t>;

// Formats the codec reads; those past Ico are read but not written.
enum class SourceFormat : std::uint8_t { Png, Jpeg, WebP, Bmp, Tiff, Gif, Ico, Tga, Pnm, Farbfeld, Exr, Avif, Unknown };

SourceFormat sniff_format(Bytes head);
SourceFormat source_format_of_extension(std::string_view extension);
ImageFormat image_format_of_source(SourceFormat format);

struct Decoded {
    Picture picture;
    std::uint32_t exif_orientation = 1;
    std::uint32_t frames = 1;  // of an animation, or pages; the picture is the first
};

// Fails with the limit error when the decoded pixels would pass the limit.
CodecResult<void> check_decode_size(std::uint64_t width, std::uint64_t height, std::uint64_t pixel_bytes);

CodecResult<Decoded> decode_png(Bytes data);
CodecResult<Decoded> decode_jpeg(Bytes data);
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
CodecResult<std::string> encode_jpeg(const Picture& rgb8, std::uint8_t quality);
// Lossless unless a lossy quality is given.
CodecResult<std::string> encode_webp(const Picture& picture, std::optional<std::uint8_t> lossy_quality = std::nullopt);
CodecResult<std::string> encode_gif(const Picture& picture);
CodecResult<std::string> encode_bmp(const Picture& rgb8);
CodecResult<std::string> encode_ico(const Picture& picture);
CodecResult<std::string> encode_tiff(const Picture& picture);

// EXIF orientation (1 to 8) of an EXIF block, with or without its
// "Exif\0\0" header; 1 when there is none.
std::uint32_t exif_orientation_of(Bytes exif);

}  // namespace zk::codec_detail
