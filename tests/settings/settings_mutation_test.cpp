// Mutation driver for the settings reader: the written defaults and a few
// hand-written files with bytes flipped, cut and repeated under a fixed seed;
// every result is settings or an error text, never a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "core/settings/settings.hpp"
#include "tests/support/mutation.hpp"

namespace zk {
namespace {

TEST(SettingsMutation, EveryMutantIsSettingsOrAnError) {
    auto defaults = serialize_settings(default_settings());
    ASSERT_TRUE(defaults);
    const std::string samples[] = {
        *defaults,
        "version = 2\n[output]\nlocation = \"folder\"\nfolder = '/tmp/a.b'\n[modifiers]\ntools = \"alt\"\n",
        "appearance = { accent = \"#A0B0C0\", wheel_scale = 1.25 }\ntrigger.mode = \"modifier\"\n",
    };
    const std::string tokens[] = {".", "[", "]", "{", "}", "\"", "'''", "=", ",", "\n", "#", "a.b.c", "[[x]]", "1e400", "nan"};
    std::mt19937 rng(27);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = test::mutate(samples[i % std::size(samples)], rng, tokens);
        auto r = deserialize_settings_text(text);
        if (!r) {
            EXPECT_FALSE(r.error().empty());
        }
    }
}

// The setup's in-place change of two values over mutated files: a file that
// does not load gives its error; any other gives a text that loads with the
// two values set and every other field as the file had it.
TEST(SettingsMutation, InPlaceChangesReadBackAsAsked) {
    const std::string samples[] = {
        "# mine\nversion = 2\nlanguage = 'fr' # x\nlaunch_at_login = false\nkeep = 1\n[trigger]\nmode = \"manual\"\n",
        "\xEF\xBB\xBFlaunch_at_login=true\r\n\"language\" = \"\"\"ja\"\"\"\r\n[appearance]\r\ntheme = \"dark\"\r\n",
        "appearance = { theme = \"light\" }\nname = \"日本\" # 中\n",
    };
    const std::string tokens[] = {"language", "launch_at_login", "=", "\"", "'", "\n", "\r\n", "#", "[", "]", "true",
                                  "\"de\"", "version = 1", " ", "\"\"\"", "{", "}"};
    std::mt19937 rng(90);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; i < 6000 && std::chrono::steady_clock::now() < deadline; ++i) {
        const std::string text = test::mutate(samples[i % std::size(samples)], rng, tokens);
        const auto language = static_cast<LanguageSetting>(i % 12);
        const bool login = i % 3 == 0;
        auto old = settings_from_bytes(text);
        auto out = set_language_and_login(text, language, login);
        ASSERT_EQ(old.has_value(), out.has_value()) << text;
        if (!out) continue;
        auto back = settings_from_bytes(*out);
        ASSERT_TRUE(back) << text << "\n---\n" << *out;
        Settings want = *old;
        want.language = language;
        want.launch_at_login = login;
        EXPECT_EQ(*back, want) << text << "\n---\n" << *out;
    }
}

// Deep keys hidden behind strings of every form, mutated with quotes and
// escapes: the depth check and the reader agree on where strings end, so
// no mutant reaches the library deeper than it can take.
TEST(SettingsMutation, HiddenDeepKeysNeverReachTheLibrary) {
    std::string deep = "a";
    for (int i = 0; i < 100000; ++i) deep += ".a";
    const std::string samples[] = {
        "t = { s = \"\"\"x\"\"\"\", " + deep + " = 1 }\n",
        "t = { s = '''x''''', " + deep + " = 1 }\n",
        "t = { s = \"a\\\"b\", " + deep + " = 1 }\n",
        "# \"\"\"\n" + deep + " = 1\n",
        "s = \"\"\"\n\\\n\"\"\"\n[" + deep + "]\n",
    };
    const std::string tokens[] = {"\"", "'", "\"\"\"", "'''", "\\", "\\\"", "\n", "#", "{", "[", ","};
    std::mt19937 rng(78);
    for (int i = 0; i < 1500; ++i) {
        const std::string text = test::mutate(samples[i % std::size(samples)], rng, tokens);
        auto r = deserialize_settings_text(text);
        if (!r) EXPECT_FALSE(r.error().empty());
    }
}

}  // namespace
}  // namespace zk
