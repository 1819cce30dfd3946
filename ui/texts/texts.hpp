#pragma once
// Every text the desktop and setup windows show is a key into one table that
// holds it in eleven languages. Code holds keys, never the English words;
// the table is constant data the build makes from lang/<code>.txt.
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/settings/settings.hpp"

namespace zk {

// The order of the table's columns, of the language picker and of the
// values of `LanguageSetting` (which counts from 1).
enum class Language : std::uint8_t {
    English,
    Russian,
    Tajik,
    Spanish,
    German,
    French,
    Italian,
    Portuguese,
    Turkish,
    Japanese,
    SimplifiedChinese,
};
inline constexpr std::size_t LANGUAGE_COUNT = 11;

// A key of the table, 0 to 548; keys are stable numbers.
using TextKey = std::uint16_t;
inline constexpr std::size_t TEXT_KEY_COUNT = 549;

// "en", "ru", ... "zh-Hans".
std::string_view language_code(Language language);
// The language's name in itself: "English", "Русский", ... "简体中文".
std::string_view language_name(Language language);

// The constant text; two array reads, no allocation.
std::string_view ui_text(Language language, TextKey key);
// The text with every "{n}" replaced by the decimal digits of n.
std::string ui_text_n(Language language, TextKey key, std::uint64_t n);
// The text with every occurrence of `placeholder` ("{v}", "{app}",
// "{file}") replaced by `value`.
std::string ui_text_filled(Language language, TextKey key, std::string_view placeholder, std::string_view value);
// The text with every "{n}" replaced by the value's ordinary display form.
template <class T>
std::string ui_text_with(Language language, TextKey key, const T& value) {
    return ui_text_filled(language, key, "{n}", fmt::format("{}", value));
}

// The language to show for the setting: the one it names, or for the
// system default the desktop's language. Also becomes the current UI
// language of the process.
Language ui_language(LanguageSetting setting);
// English until the first `ui_language`, then the result of the latest one.
Language current_ui_language();

// The desktop's language from the environment: the first of LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG that is set and not empty.
Language system_language();
// A locale or language name as those variables hold it ("pt_BR.UTF-8",
// "de:en", "zh-Hant", "C"): its language when the table has it, else
// English; Traditional Chinese is English too.
Language language_of_locale(std::string_view locale);

}  // namespace zk
