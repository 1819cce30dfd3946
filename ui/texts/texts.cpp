#include "ui/texts/texts.hpp"

#include <array>
#include <atomic>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/text.hpp"
#include "ui/texts/text_data.hpp"

namespace zk {
namespace {

static_assert(text_data::LANGUAGES == LANGUAGE_COUNT && text_data::KEYS == TEXT_KEY_COUNT);

struct LanguageInfo {
    std::string_view code;
    std::string_view name;
};
constexpr std::array<LanguageInfo, LANGUAGE_COUNT> LANGUAGES = {{
    {"en", "English"},
    {"ru", "Русский"},
    {"tg", "Тоҷикӣ"},
    {"es", "Español"},
    {"de", "Deutsch"},
    {"fr", "Français"},
    {"it", "Italiano"},
    {"pt", "Português"},
    {"tr", "Türkçe"},
    {"ja", "日本語"},
    {"zh-Hans", "简体中文"},
}};

std::atomic<Language> g_current{Language::English};

std::size_t index_of(Language language) {
    const auto i = static_cast<std::size_t>(language);
    // Languages come from our own enumeration: anything else is a fault.
    if (i >= LANGUAGE_COUNT) std::abort();
    return i;
}

}  // namespace

std::string_view language_code(Language language) { return LANGUAGES[index_of(language)].code; }

std::string_view language_name(Language language) { return LANGUAGES[index_of(language)].name; }

std::string_view ui_text(Language language, TextKey key) {
    const std::size_t l = index_of(language);
    // Keys are constants in the calling code: one out of range is a fault.
    if (key >= TEXT_KEY_COUNT) std::abort();
    return {text_data::TEXTS[l][key], text_data::LENGTHS[l][key]};
}

std::string ui_text_filled(Language language, TextKey key, std::string_view placeholder, std::string_view value) {
    return replace_all(std::string(ui_text(language, key)), placeholder, value);
}

std::string ui_text_n(Language language, TextKey key, std::uint64_t n) {
    return ui_text_filled(language, key, "{n}", std::to_string(n));
}

Language language_of_locale(std::string_view locale) {
    // LANGUAGE lists several, most wanted first.
    locale = locale.substr(0, locale.find(':'));
    // "pt_BR.UTF-8@euro": the codeset and the modifier say nothing here.
    const std::string name = replace_all(ascii_lower(locale.substr(0, locale.find_first_of(".@"))), "-", "_");
    const std::vector<std::string_view> parts = split_at(name, '_');
    const std::string_view lang = parts.front();
    if (lang == "zh") {
        // Traditional Chinese, by its script or by the regions that write it.
        for (std::string_view part : parts)
            if (part == "hant" || part == "tw" || part == "hk" || part == "mo") return Language::English;
        return Language::SimplifiedChinese;
    }
    static constexpr std::pair<std::string_view, Language> TABLE[] = {
        {"ru", Language::Russian},   {"tg", Language::Tajik},    {"es", Language::Spanish},
        {"de", Language::German},    {"fr", Language::French},   {"it", Language::Italian},
        {"pt", Language::Portuguese}, {"tr", Language::Turkish}, {"ja", Language::Japanese},
    };
    for (const auto& [code, language] : TABLE)
        if (lang == code) return language;
    // English itself, "C", "POSIX" and every language the table lacks.
    return Language::English;
}

Language system_language() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return language_of_locale(value);
    }
    return Language::English;
}

Language ui_language(LanguageSetting setting) {
    const auto n = static_cast<std::size_t>(setting);
    const Language result = n >= 1 && n <= LANGUAGE_COUNT ? static_cast<Language>(n - 1) : system_language();
    g_current.store(result);
    return result;
}

Language current_ui_language() { return g_current.load(); }

}  // namespace zk
