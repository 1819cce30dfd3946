#pragma once
// The rows of the lists the user puts in order (documents to merge, clips
// to join): place number, what the row is, and move up and down buttons
// that only record a swap request for the list's owner.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ui/canvas/reorder.hpp"
#include "ui/kit/canvas_draw.hpp"
#include "ui/texts/texts.hpp"
#include "ui/theme/theme.hpp"

namespace zk {

inline constexpr TextKey TEXT_MOVE_UP = 153;
inline constexpr TextKey TEXT_MOVE_DOWN = 154;

// Place i of n: number, document glyph, file name, detail (may be empty).
void document_row(std::size_t i, std::size_t n, const std::filesystem::path& path, std::string_view detail,
                  const Palette& palette, Language language, SwapRequest& request);

// Place i of n: number, thumbnail (an ellipsis until it arrives), file
// name, the clip's error text when it has one.
void clip_row(std::size_t i, std::size_t n, const std::filesystem::path& path,
              const std::optional<ShownTexture>& thumbnail, const std::optional<std::string_view>& error,
              const Palette& palette, Language language, SwapRequest& request);

}  // namespace zk
