#pragma once
// The social-media size presets on the toolkit: a row of platform chips
// with letter marks and, for the chosen platform, its format cards.
#include <cstddef>
#include <optional>

#include "ui/canvas/presets.hpp"
#include "ui/kit/canvas_draw.hpp"
#include "ui/texts/texts.hpp"
#include "ui/theme/theme.hpp"

namespace zk {

// Gives the preset picked in this frame: a card's, or a clicked chip's
// first one. `chosen` follows the chips; `current` is the preset in use,
// marked on its card; `picture` fills the cards' thumbnails when given.
std::optional<std::size_t> social_presets_section(const Palette& palette, Language language,
                                                  std::optional<SocialPlatform>& chosen,
                                                  std::optional<std::size_t> current,
                                                  const std::optional<ShownTexture>& picture);

}  // namespace zk
