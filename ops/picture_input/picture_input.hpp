#pragma once
// Steps that edits of several families share: reading a colour text, the
// size arithmetic of resizing, and loading a picture file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/picture.hpp"
#include "core/catalog/catalog.hpp"
#include "core/runner/progress.hpp"
#include "ops/edit/edit_error.hpp"
#include "ops/params/shared_params.hpp"

namespace zk {

struct LoadedPicture;  // codec/codec.hpp

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// "rrggbb" or "rrggbbaa" in either case, after white space at both ends and
// any number of leading "#"; else the field error on `field`.
EditResult<Rgba> parse_color(std::string_view text, std::string_view field);

// A size in pixels is the same width-and-height pair the records hold.
using PixelSize = Size;

// The picture W x H scaled to fit the `width` and `height` asked (either or
// both, each within lowest..highest), the result at most `largest` a side.
EditResult<PixelSize> fit_size(std::uint32_t W, std::uint32_t H, std::optional<std::uint32_t> width,
                               std::optional<std::uint32_t> height, std::uint32_t lowest, std::uint32_t highest,
                               std::uint32_t largest);

// Each side times the scale, rounded half away from zero, at least 1 and
// at most `largest` (else the field error on `height`).
EditResult<PixelSize> scaled_size(std::uint32_t W, std::uint32_t H, double scale, std::uint32_t largest);

// The picture in the file, upright, in the layout its decoder gives: the
// picture codecs first, then FFmpeg's first frame. The path must name an
// existing regular file (it may come from the user's parameters). When
// neither reads it, the codecs' error is the result.
EditResult<Picture> load_picture(const std::filesystem::path& path, const ToolInventory& tools,
                                 const CancelFlag& cancel);

// The same with what the codecs learnt of the file: its format and the
// number of frames or pages (FFmpeg's first frame counts as a file of one).
EditResult<LoadedPicture> load_picture_file(const std::filesystem::path& path, const ToolInventory& tools,
                                            const CancelFlag& cancel);

// Each file in order as 8-bit RGBA; the first failure ends the loading.
// With `damage`, what each damaged file lost is added to it, after the
// file's name ("b.jpg: the picture ends early: …").
EditResult<std::vector<Picture>> load_pictures(std::span<const std::filesystem::path> paths,
                                               const ToolInventory& tools, const CancelFlag& cancel,
                                               std::vector<std::string>* damage = nullptr);

}  // namespace zk
