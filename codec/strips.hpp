#pragma once
// A picture's rows as the encoders take them: strip by strip, top to
// bottom, from a whole picture in memory or from a decoder that keeps only
// a few strips ahead of them, so that a conversion holds the strips in
// flight instead of the whole picture.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/codec.hpp"

namespace zk::codec_detail {

// Rows [y0, y1) of a strip and the rows above it that were asked for.
struct StripRows {
    const std::uint8_t* first = nullptr;  // row y0
    std::size_t stride = 0;
    std::uint32_t y0 = 0, y1 = 0;
    PixelBuffer owned;
    // y may go above y0 by the rows asked for.
    const std::uint8_t* row(std::uint32_t y) const {
        return first + (static_cast<std::ptrdiff_t>(y) - static_cast<std::ptrdiff_t>(y0)) * static_cast<std::ptrdiff_t>(stride);
    }
    // The strip's rows as a picture of their own (a copy).
    Picture picture(std::uint32_t width, std::uint8_t channels, SampleType type) const;
};

class RowSource {
public:
    virtual ~RowSource() = default;
    std::uint32_t width = 0, height = 0;
    std::uint8_t channels = 3;
    SampleType type = SampleType::U8;
    std::size_t pixel_bytes() const { return (type == SampleType::U8 ? 1 : type == SampleType::U16 ? 2 : 4) * channels; }
    std::size_t row_bytes() const { return pixel_bytes() * width; }
    bool has_alpha_channel() const { return channels == 2 || channels == 4; }
    // Rows [y0, y1) and the `above` rows before y0 (as far as there are
    // any). Safe from several threads; a decoder's strip waits until it is
    // decoded.
    virtual CodecResult<StripRows> strip(std::uint32_t y0, std::uint32_t y1, std::uint32_t above) = 0;
};

// A picture held whole: its own rows, nothing copied.
class PictureRows final : public RowSource {
public:
    explicit PictureRows(const Picture& picture);
    CodecResult<StripRows> strip(std::uint32_t y0, std::uint32_t y1, std::uint32_t above) override;

private:
    const Picture& picture_;
};

// A decoder that makes rows top to bottom on a thread of its own, a few
// strips ahead of the encoder, so that no strip waits for a thread to be
// woken for its turn. Strips are asked for from the top, all of one
// height but the last.
class DecoderRows : public RowSource {
public:
    ~DecoderRows() override;
    CodecResult<StripRows> strip(std::uint32_t y0, std::uint32_t y1, std::uint32_t above) final;
    // What the decoder had to make up, once all rows are taken.
    virtual std::string damage() const { return {}; }

protected:
    // The next `count` rows into `into`, rows `stride` apart.
    virtual CodecResult<void> decode_rows(std::uint32_t count, std::uint8_t* into, std::size_t stride) = 0;
    // Ends the decoding thread; a decoder calls it before its own state goes.
    void stop_decoding();

private:
    void decode_all();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<StripRows> ready_;
    std::optional<CodecError> failed_;
    bool started_ = false, stop_ = false;
    std::uint32_t strip_rows_ = 1, above_ = 0;
    std::jthread decoder_;
};

}  // namespace zk::codec_detail
