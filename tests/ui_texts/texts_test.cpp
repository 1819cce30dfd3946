// The text table: languages from settings and environment, the filling
// helpers, sample texts, and a walk over every key of every language.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "tests/support/env.hpp"
#include "ui/texts/texts.hpp"
#include "ui/texts/tool_texts.hpp"

namespace {

using zk::Language;
using zk::LanguageSetting;

constexpr const char* LOCALE_VARIABLES[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

std::vector<Language> all_languages() {
    std::vector<Language> out;
    for (std::size_t i = 0; i < zk::LANGUAGE_COUNT; ++i) out.push_back(static_cast<Language>(i));
    return out;
}

TEST(UiLanguage, ASettingNamesItsLanguageWhateverTheDesktopSays) {
    zk::test::EnvGuard env;
    env.set("LANGUAGE", "de");
    EXPECT_EQ(zk::ui_language(LanguageSetting::En), Language::English);
    EXPECT_EQ(zk::ui_language(static_cast<LanguageSetting>(4)), Language::Spanish);
    EXPECT_EQ(zk::ui_language(LanguageSetting::Zh), Language::SimplifiedChinese);
    EXPECT_EQ(zk::ui_language(LanguageSetting::System), Language::German);
}

TEST(UiLanguage, SystemDefaultTakesTheFirstLocaleVariableThatIsSetAndNotEmpty) {
    struct Case {
        const char* language;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        Language want;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, nullptr, Language::English},
        {"ja:en", "de_DE.UTF-8", "fr_FR", "it_IT", Language::Japanese},
        {"", "de_DE.UTF-8", "fr_FR", "it_IT", Language::German},
        {nullptr, "", "fr_FR.UTF-8", "it_IT", Language::French},
        {nullptr, nullptr, "", "it_IT.UTF-8", Language::Italian},
        {nullptr, "C", nullptr, "ru_RU.UTF-8", Language::English},
        {nullptr, nullptr, nullptr, "POSIX", Language::English},
        {nullptr, nullptr, nullptr, "C.UTF-8", Language::English},
    };
    for (const auto& c : cases) {
        zk::test::EnvGuard env;
        const char* values[] = {c.language, c.lc_all, c.lc_messages, c.lang};
        for (int i = 0; i < 4; ++i)
            env.set(LOCALE_VARIABLES[i], values[i] ? std::optional<std::string>(values[i]) : std::nullopt);
        EXPECT_EQ(zk::ui_language(LanguageSetting::System), c.want)
            << (c.language ? c.language : "-") << " " << (c.lc_all ? c.lc_all : "-");
    }
}

TEST(UiLanguage, LocaleNamesMapToTheTableLanguages) {
    struct Case {
        const char* locale;
        Language want;
    };
    const std::vector<Case> cases = {
        {"en_GB.UTF-8", Language::English},     {"ru_RU.UTF-8", Language::Russian},
        {"tg_TJ", Language::Tajik},             {"es_MX", Language::Spanish},
        {"de_AT@euro", Language::German},       {"fr_CA.UTF-8", Language::French},
        {"it", Language::Italian},              {"pt_BR.UTF-8", Language::Portuguese},
        {"pt_PT", Language::Portuguese},        {"tr_TR.UTF-8", Language::Turkish},
        {"ja_JP.eucJP", Language::Japanese},    {"zh_CN.UTF-8", Language::SimplifiedChinese},
        {"zh_SG", Language::SimplifiedChinese}, {"zh", Language::SimplifiedChinese},
        {"zh-Hans", Language::SimplifiedChinese}, {"zh_TW.UTF-8", Language::English},
        {"zh_HK", Language::English},           {"zh_MO.UTF-8", Language::English},
        {"zh-Hant", Language::English},         {"zh_Hant_TW", Language::English},
        {"ko_KR.UTF-8", Language::English},     {"pl_PL", Language::English},
        {"ar_EG", Language::English},           {"DE_de", Language::German},
        {"", Language::English},
    };
    for (const auto& c : cases) EXPECT_EQ(zk::language_of_locale(c.locale), c.want) << c.locale;
}

TEST(UiLanguage, TheLatestCallSetsTheCurrentLanguage) {
    zk::ui_language(LanguageSetting::Ja);
    EXPECT_EQ(zk::current_ui_language(), Language::Japanese);
    EXPECT_EQ(zk::current_ui_language(), Language::Japanese);
    zk::ui_language(LanguageSetting::En);
    EXPECT_EQ(zk::current_ui_language(), Language::English);
}

TEST(FillingHelpers, PutTheValueInEveryPlaceholder) {
    const Language en = Language::English;
    EXPECT_EQ(zk::ui_text_n(en, 129, 3), "3 selected");
    EXPECT_EQ(zk::ui_text_n(en, 0, 3), "Convert");
    EXPECT_EQ(zk::ui_text_n(en, 129, 0), "0 selected");
    EXPECT_EQ(zk::ui_text_n(en, 129, std::numeric_limits<std::uint64_t>::max()), "18446744073709551615 selected");
    EXPECT_EQ(zk::ui_text_with(en, 343, std::uint64_t{2}), "Track 2");
    EXPECT_EQ(zk::ui_text_with(en, 238, 12), zk::ui_text_n(en, 238, 12));
    EXPECT_EQ(zk::ui_text_filled(en, 431, "{app}", "Zed"), "Zentaruko was removed from Zed. Restart Zed.");
    EXPECT_EQ(zk::ui_text_filled(en, 366, "{v}", "1.2.0"), "This version: 1.2.0");
    // A value that looks like a placeholder is not filled again.
    EXPECT_EQ(zk::ui_text_filled(en, 24, "{n}", "{n}.png"), "Saved as {n}.png");
}

TEST(SampleTexts, KeysInEveryLanguageAsGiven) {
    const std::vector<std::pair<zk::TextKey, std::vector<const char*>>> keys = {
        {0, {"Convert", "Конвертация", "Табдил", "Convertir", "Konvertieren", "Convertir", "Converti", "Converter",
             "Dönüştür", "変換", "转换"}},
        {22, {"Apply", "Применить", "Сабт кардан", "Aplicar", "Anwenden", "Appliquer", "Applica", "Aplicar", "Uygula",
              "適用", "应用"}},
        {442, {"System default", "Как в системе", "Мисли система", "Según el sistema", "Systemstandard",
               "Selon le système", "Predefinito di sistema", "Padrão do sistema", "Sistem varsayılanı",
               "システムの既定", "跟随系统"}},
    };
    for (const auto& [key, texts] : keys)
        for (std::size_t l = 0; l < zk::LANGUAGE_COUNT; ++l)
            EXPECT_EQ(zk::ui_text(static_cast<Language>(l), key), texts[l]) << key << " " << l;
    EXPECT_EQ(zk::tool_texts(Language::Russian, "edit.crop")->title, "Обрезать");
    EXPECT_EQ(zk::tool_texts(Language::Spanish, "edit.crop")->title, "Recortar imagen");
    EXPECT_EQ(zk::tool_texts(Language::Japanese, "edit.crop")->title, "切り抜き");
    EXPECT_EQ(zk::tool_texts(Language::SimplifiedChinese, "edit.crop")->title, "裁剪");
}

TEST(SampleTexts, EnglishKeysAsTheTableGivesThem) {
    const std::vector<std::pair<zk::TextKey, const char*>> keys = {
        {3, "Drop a file"},
        {26, "Loading…"},
        {45, "Drag on the photo to add an area, drag an area to move it. Delete removes the selected one."},
        {94, "Fill cells (crop edges)"},
        {129, "{n} selected"},
        {180, "−16 LUFS is a balanced default for speech and music. The true peak limit keeps the sound from clipping "
              "after encoding."},
        {200, "This file is not in UTF-8: save it as UTF-8 first."},
        {274, "Got it"},
        {292, "The file manager keeps files sorted by name, so the new one lands in its sorted place. Sort by date "
              "modified to see it at the top."},
        {309, "Problems recorded in the last 7 days: {n}. A report is ready to send."},
        {360, "Version {v} is available. Click to update."},
        {372, "Update"},
        {414, "The previous settings file is kept as {file}."},
        {434, "{app} was not found on this computer. The setting is written in advance: when you install {app}, "
              "Zentaruko will already be there."},
        {441, "{file} has comments, so Zentaruko does not rewrite it and they are kept. Add Zentaruko by hand: the text "
              "is under “By hand”."},
        {443, "Saved"},
        {501, "Connect Zentaruko to AI apps (MCP)"},
        {522, "Tap Shift (convert), Ctrl (tools) or Alt (actions): the wheel opens under the pointer."},
        {523, "Drop the file on a petal. The result appears next to the original."},
        {539, "Back"},
    };
    for (const auto& [key, text] : keys) EXPECT_EQ(zk::ui_text(Language::English, key), text) << key;
}

// "{n}", "{v}", "{app}", "{file}" and anything else in braces.
std::set<std::string> placeholders(std::string_view text) {
    static const std::regex brace(R"(\{[^{}]*\})");
    std::set<std::string> out;
    const std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), brace); it != std::sregex_iterator(); ++it)
        out.insert(it->str());
    return out;
}

void expect_like_english(std::string_view text, std::string_view english, const std::string& where) {
    EXPECT_FALSE(text.empty()) << where;
    EXPECT_EQ(placeholders(text), placeholders(english)) << where << ": " << text;
}

TEST(WholeTable, EveryKeyOfEveryLanguageHasATextWithTheEnglishPlaceholders) {
    const std::set<std::string> known = {"{n}", "{v}", "{app}", "{file}"};
    for (zk::TextKey key = 0; key < zk::TEXT_KEY_COUNT; ++key) {
        for (const auto& p : placeholders(zk::ui_text(Language::English, key))) EXPECT_TRUE(known.contains(p)) << key;
        for (Language l : all_languages())
            expect_like_english(zk::ui_text(l, key), zk::ui_text(Language::English, key),
                                std::string(zk::language_code(l)) + " key " + std::to_string(key));
    }
}

TEST(WholeTable, EveryEditorOfTheCatalogueHasItsTextsInEveryLanguage) {
    int editors = 0;
    for (const auto& action : zk::ACTION_CATALOGUE) {
        if (!action.open_editor()) continue;
        ++editors;
        const auto en_texts = zk::tool_texts(Language::English, action.id);
        const auto en_steps = zk::editor_steps(Language::English, action.id);
        ASSERT_TRUE(en_texts && en_steps) << action.id;
        EXPECT_GE(en_steps->size(), 2u) << action.id;
        EXPECT_LE(en_steps->size(), 4u) << action.id;
        for (Language l : all_languages()) {
            const std::string where = std::string(zk::language_code(l)) + " " + std::string(action.id);
            const auto texts = zk::tool_texts(l, action.id);
            ASSERT_TRUE(texts) << where;
            expect_like_english(texts->title, en_texts->title, where + " title");
            expect_like_english(texts->description, en_texts->description, where + " description");
            const auto highlights = zk::editor_highlights(l, action.id);
            ASSERT_EQ(highlights.size(), 2u) << where;
            for (std::size_t i = 0; i < 2; ++i)
                expect_like_english(highlights[i], zk::editor_highlights(Language::English, action.id)[i], where);
            const auto steps = zk::editor_steps(l, action.id);
            ASSERT_TRUE(steps) << where;
            ASSERT_EQ(steps->size(), en_steps->size()) << where;
            for (std::size_t i = 0; i < steps->size(); ++i) expect_like_english((*steps)[i], (*en_steps)[i], where);
        }
    }
    EXPECT_EQ(editors, 29);
}

TEST(ToolTexts, EditorKeysOnly) {
    const auto crop = zk::tool_texts(Language::English, "edit.crop");
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->title, "Crop");
    EXPECT_EQ(crop->description, "Keep exactly the part of the picture you want.");
    const auto steps = zk::editor_steps(Language::English, "edit.resize");
    ASSERT_TRUE(steps);
    EXPECT_EQ(std::vector<std::string_view>(steps->begin(), steps->end()),
              (std::vector<std::string_view>{"Choose a share, or type the width or the height: the other follows.",
                                             "Press Apply: the copy appears next to the original."}));
    EXPECT_EQ(zk::editor_highlights(Language::English, "edit.crop_video")[1], "Quarter turns while cropping");
    for (const char* key : {"act.zip", "tool.denoise", "edit.crp", "edit.Crop", "edit.crop ", "edit", ""}) {
        EXPECT_FALSE(zk::tool_texts(Language::German, key)) << key;
        EXPECT_TRUE(zk::editor_highlights(Language::German, key).empty()) << key;
        EXPECT_FALSE(zk::editor_steps(Language::German, key)) << key;
    }
}

TEST(ActionLabel, OwnLabelThenKeyThenQuestionMark) {
    const Language en = Language::English;
    EXPECT_EQ(zk::action_label(en, "edit.crop", "X"), "X");
    EXPECT_EQ(zk::action_label(en, "img.png", "PNG"), "PNG");
    EXPECT_EQ(zk::action_label(en, "edit.crop", std::nullopt), "Crop");
    EXPECT_EQ(zk::action_label(en, "edit.crop", ""), "Crop");
    EXPECT_EQ(zk::action_label(en, "act.reveal", std::nullopt), "Show");
    EXPECT_EQ(zk::action_label(en, "edit.compress", std::nullopt), "Compress");
    EXPECT_EQ(zk::action_label(Language::German, "tool.rotate_cw", std::nullopt),
              zk::ui_text(Language::German, 6));
    for (const char* key : {"tool.compress", "", "edit.CROP", "act.zip2"})
        EXPECT_EQ(zk::action_label(en, key, std::nullopt), "?") << key;
    // Every row of the catalogue has a label.
    for (const auto& action : zk::ACTION_CATALOGUE)
        EXPECT_NE(zk::action_label(en, action.id, action.label), "?") << action.id;
}

TEST(UpdateNotices, TextsInTheSettingsLanguageWithTheVersion) {
    zk::test::EnvGuard env;
    for (const char* name : LOCALE_VARIABLES) env.set(name, std::nullopt);
    env.set("LANG", "en_US.UTF-8");
    const auto en = zk::update_notice_texts(LanguageSetting::System, "1.2.0");
    EXPECT_EQ(en.available, "Version 1.2.0 is available. Click to update.");
    EXPECT_EQ(en.updated, "Zentaruko has been updated to version 1.2.0.");
    EXPECT_EQ(en.title, "Update");
    const auto de = zk::update_notice_texts(LanguageSetting::De, "2.0.1");
    EXPECT_EQ(zk::current_ui_language(), Language::German);
    EXPECT_EQ(de.available, zk::ui_text_filled(Language::German, 360, "{v}", "2.0.1"));
    EXPECT_NE(de.available.find("2.0.1"), std::string::npos);
    EXPECT_EQ(de.title, zk::ui_text(Language::German, 372));
    zk::ui_language(LanguageSetting::En);
}

TEST(Languages, CodesAndNames) {
    EXPECT_EQ(zk::language_code(Language::SimplifiedChinese), "zh-Hans");
    EXPECT_EQ(zk::language_name(Language::Tajik), "Тоҷикӣ");
    EXPECT_EQ(zk::language_name(Language::Turkish), "Türkçe");
}

}  // namespace
