#pragma once
// The constant tables the build makes from lang/*.txt (make-text-table);
// read only through texts.hpp and tool_texts.hpp.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zk::text_data {

inline constexpr std::size_t LANGUAGES = 11;
inline constexpr std::size_t KEYS = 549;
inline constexpr std::size_t EDITORS = 29;

// Per language: the texts by key, and their lengths in bytes.
extern const char* const TEXTS[LANGUAGES][KEYS];
extern const std::uint16_t LENGTHS[LANGUAGES][KEYS];

struct EditorTexts {
    std::string_view title;
    std::string_view description;
    std::string_view highlights[2];
    std::string_view steps[4];
    std::uint8_t step_count;
};

// The editors' text keys ("edit.crop"), in byte order, and per language
// their texts in the same order.
extern const std::string_view EDITOR_KEYS[EDITORS];
extern const EditorTexts EDITOR_TEXTS[LANGUAGES][EDITORS];

}  // namespace zk::text_data
