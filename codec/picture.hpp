#pragma once
// A decoded picture in memory and the pixel work shared by the formats:
// layout conversions, flattening, EXIF orientation and Lanczos scaling.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "codec/memory.hpp"

namespace zk {

enum class SampleType : std::uint8_t { U8, U16, F32 };

// Pixel storage that is never zero-filled: decoders write every byte. Large
// pictures take the memory of codec/memory.hpp.
class PixelBuffer {
public:
    PixelBuffer() = default;
    explicit PixelBuffer(std::size_t size)
        : data_(static_cast<std::uint8_t*>(allocate_plane_bytes(size)), Release{size}), size_(size) {}
    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    struct Release {
        std::size_t bytes;
        void operator()(std::uint8_t* p) const noexcept { free_plane_bytes(p, bytes); }
    };
    std::unique_ptr<std::uint8_t[], Release> data_;
    std::size_t size_ = 0;
};

// channels: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA. 16-bit and float
// samples are in host byte order; rows follow each other without padding.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 4;
    SampleType type = SampleType::U8;
    PixelBuffer pixels;

    static Picture allocate(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                            SampleType type = SampleType::U8);
    // A deep copy; pictures are otherwise only moved.
    Picture clone() const;
    std::size_t sample_bytes() const { return type == SampleType::U8 ? 1 : type == SampleType::U16 ? 2 : 4; }
    std::size_t pixel_bytes() const { return sample_bytes() * channels; }
    std::size_t row_bytes() const { return pixel_bytes() * width; }
    std::uint8_t* row(std::uint32_t y) { return pixels.data() + row_bytes() * y; }
    const std::uint8_t* row(std::uint32_t y) const { return pixels.data() + row_bytes() * y; }
    bool has_alpha_channel() const { return channels == 2 || channels == 4; }
};

// Bytes the decoded pixels of a picture may take.
inline constexpr std::uint64_t DECODE_MEMORY_LIMIT = 536'870'912;

// EXIF orientation values 2 to 8; 1 (or anything else) needs no change.
enum class Orientation : std::uint8_t {
    FlipHorizontal = 2,
    Rotate180 = 3,
    FlipVertical = 4,
    Transpose = 5,
    Rotate90 = 6,
    Transverse = 7,
    Rotate270 = 8,
};

std::optional<Orientation> orientation_from_exif_value(std::uint32_t value);
// Whether the orientation swaps width and height (5 to 8).
constexpr bool swaps_sides(Orientation o) { return static_cast<std::uint8_t>(o) >= 5; }

// Converts to 8-bit with the given channel count (1 to 4). A picture that
// already has that layout is moved through unchanged.
Picture convert_layout(Picture picture, std::uint8_t channels);
// The same conversion into a new buffer, leaving the source as it is.
Picture converted_layout(const Picture& picture, std::uint8_t channels);
// The picture as 8-bit RGB, or RGBA when it has alpha: itself when it is
// one already, else converted into `storage`.
const Picture& as_rgb8(const Picture& picture, Picture& storage);
inline Picture to_rgba8(Picture picture) { return convert_layout(std::move(picture), 4); }

// True when some pixel is not fully opaque (alpha below 255 in 8-bit terms).
bool has_transparent_pixel(const Picture& picture);

// The picture composed over opaque white, as 8-bit RGB.
Picture flatten_on_white(Picture picture);

Picture apply_orientation(Picture picture, Orientation orientation);
// A quarter turn clockwise.
Picture rotate_clockwise(const Picture& picture);

// Lanczos (radius 3) scaling to exactly width x height; codec/resample.hpp
// has the other filters.
Picture resize_lanczos3(const Picture& picture, std::uint32_t width, std::uint32_t height);
// A colour value as a byte: rounded half away from zero, held to 0..255 (NaN
// gives 0).
inline std::uint8_t round_to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    const int whole = static_cast<int>(v);
    return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f));
}

// Largest size within max_w x max_h keeping the aspect ratio; sides rounded to
// the nearest integer (halves away from zero) and at least 1.
void fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t max_w, std::uint32_t max_h,
                std::uint32_t& out_w, std::uint32_t& out_h);

}  // namespace zk
