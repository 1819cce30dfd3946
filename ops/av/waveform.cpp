// The waveform of a sound as bars: the still picture and the two pictures
// of the waveform video.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec/codec.hpp"
#include "core/output/naming.hpp"
#include "ops/av/av_run.hpp"

namespace zk {

namespace {

float magnitude(const PeakPair& p) { return std::max(std::fabs(p.low), std::fabs(p.high)); }

std::uint32_t round_within(float v, std::uint32_t limit) {
    const float r = std::round(v);
    if (!(r > 0.0f)) return 0;
    return r >= static_cast<float>(limit) ? limit : static_cast<std::uint32_t>(r);
}

}  // namespace

Picture draw_waveform_bars(std::span<const PeakPair> peaks, std::uint32_t width, std::uint32_t height,
                           std::uint32_t bars, Rgb color, float brightness) {
    Picture picture = Picture::allocate(width, height, 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = picture.row(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0;
            row[4 * x + 3] = 255;
        }
    }
    if (peaks.empty() || bars == 0) return picture;

    auto channel = [&](std::uint8_t c) {
        return static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(c) * brightness), 0.0f, 255.0f));
    };
    const std::uint8_t bar[4] = {channel(color.r), channel(color.g), channel(color.b), 255};
    float greatest = 0.0001f;
    for (const auto& p : peaks) greatest = std::max(greatest, magnitude(p));

    const std::size_t m = peaks.size();
    const float slot = static_cast<float>(width) / static_cast<float>(bars);
    const float w = std::max(0.55f * slot, 2.0f);
    const float middle = static_cast<float>(height) / 2.0f;
    for (std::uint32_t k = 0; k < bars; ++k) {
        const float left = std::round(static_cast<float>(k) * slot + (slot - w) / 2.0f);
        const std::uint32_t x0 = round_within(left, width);
        const std::uint32_t x1 = round_within(left + w, width);
        const std::size_t from = m * k / bars;
        const std::size_t to = std::min(std::max(m * (k + 1) / bars, from + 1), m);
        float level = 0.0f;
        for (std::size_t i = from; i < to; ++i) level = std::max(level, magnitude(peaks[i]));
        const float half = std::max(level / greatest * 0.36f * static_cast<float>(height), w / 2.0f);
        const std::uint32_t y0 = round_within(middle - half, height);
        const std::uint32_t y1 = round_within(middle + half, height);
        for (std::uint32_t y = y0; y < y1; ++y) {
            std::uint8_t* row = picture.row(y);
            for (std::uint32_t x = x0; x < x1; ++x) std::memcpy(row + 4 * x, bar, 4);
        }
    }
    return picture;
}

EngineResult<void> write_png(Picture picture, const fs::path& path) {
    auto written = encode_image(std::move(picture), path, ImageFormat::Png, 90);
    if (!written) return std::unexpected(product_error(written.error().message()));
    return {};
}

EngineResult<fs::path> save_waveform_picture(const fs::path& input, const fs::path& out_folder,
                                             std::span<const PeakPair> peaks, std::uint32_t width,
                                             std::uint32_t height, Rgb color) {
    const std::uint32_t bars = width > 143 ? width / 16 : 8;
    return produce_output(out_folder, file_stem_or_file(input), " (waveform)", "png", [&](const fs::path& work) {
        return write_png(draw_waveform_bars(peaks, width, height, bars, color, 1.0f), work);
    });
}

}  // namespace zk
