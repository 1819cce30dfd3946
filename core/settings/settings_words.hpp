#pragma once
// The lower-case words that stand for each enumeration in settings.toml, in
// the order of the enumeration's values.
#include <array>
#include <string_view>

#include "core/settings/settings.hpp"

namespace zk::settings_words {

inline constexpr std::array<std::string_view, 12> LANGUAGE = {"system", "en", "ru", "tg", "es", "de",
                                                               "fr",     "it", "pt", "tr", "ja", "zh"};
inline constexpr std::array<std::string_view, 4> TRIGGER_MODE = {"modifier", "drag_start", "screen_edge", "manual"};
inline constexpr std::array<std::string_view, 4> SCREEN_EDGE = {"top", "right", "bottom", "left"};
inline constexpr std::array<std::string_view, 4> MODIFIER_KEY = {"shift", "ctrl", "alt", "cmd"};
inline constexpr std::array<std::string_view, 2> OUTPUT_LOCATION = {"next_to_source", "folder"};
inline constexpr std::array<std::string_view, 3> THEME = {"system", "light", "dark"};
inline constexpr std::array<std::string_view, 2> OVERLAY_STYLE = {"floating", "solid"};

template <class E, std::size_t N>
std::string_view word_of(const std::array<std::string_view, N>& words, E value) {
    return words[static_cast<std::size_t>(value)];
}

}  // namespace zk::settings_words
