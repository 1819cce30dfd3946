// Mutation drivers for the JSON-with-comments reader and the TOML editor:
// samples with bytes flipped, cut and repeated under a fixed seed. Every
// result is a value or an error, never a crash, and every edit the TOML
// editor accepts reads back with the entry set (or gone) and is stable.
#include <gtest/gtest.h>

#include <random>

#include "core/ai_apps/json_config.hpp"
#include "core/ai_apps/toml_edit.hpp"
#include "tests/ai_apps/server_entry.hpp"
#include "tests/support/mutation.hpp"

namespace zk {
namespace {

TEST(AiConfigMutation, JsonReaderGivesAValueOrAnError) {
    const std::string samples[] = {
        "{\n  // note\n  \"mcpServers\": {\"zentaruko\": {\"command\": \"/x\", \"args\": [\"mcp\",],},},\n}\n",
        "\xEF\xBB\xBF{\"a\": \"b // not a comment\", /* c */ \"d\": [1, 2.5e3, null, true]}",
        "{\"context_servers\": {\"x\": {\"env\": {\"K\": \"\\u00e9\\\"\"}}}, \"a\": {\"a\": 1, \"a\": 2}}",
        "{\"n\": [-0, 1E+2, 1.50, 12345678901234567890123, -9223372036854775808], \"mcpServers\": {\"zentaruko\": {}}}",
    };
    const std::string tokens[] = {"//", "/*", "*/", ",", "\"", "\\", "{", "}", "[", "]", "\n", ":", "\xEF\xBB\xBF",
                                  "-0", "e", "1e400", "99999999999999999999", ".5", "-"};
    const std::vector<std::string> servers = {"mcpServers"};
    std::mt19937 rng(69);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = test::mutate(samples[i % std::size(samples)], rng, tokens);
        auto doc = read_json_config(text);
        const bool comments = config_has_comments(text);
        if (doc && !comments && !is_blank_text(text)) {
            // What reads without comments writes and reads back the same.
            const std::string written = pretty_json(*doc);
            auto again = read_json_config(written);
            ASSERT_TRUE(again) << text;
            EXPECT_TRUE(json_equal(*again, *doc)) << text;
            // Numbers keep their text, so writing again changes nothing.
            EXPECT_EQ(pretty_json(*again), written) << text;
        }
        (void)json_holds_only_entry(text, servers);
        if (!doc) {
            EXPECT_FALSE(doc.error().empty());
        }
    }
}

TEST(AiConfigMutation, TomlEditsReadBackOrAreRefused) {
    const std::string samples[] = {
        "# top\nmodel = \"x\"\n\n[mcp_servers.other]\ncommand = \"o\" # c\nargs = [\n  \"a\",\n]\n\n[[profiles]]\nname = 'p'\n",
        "mcp_servers = { other = { command = \"o\" }, zentaruko = { command = \"old\", env = { K = \"v\" } } }\n[t]\nx = 1\r\n",
        "[mcp_servers]\nzentaruko.command = \"/opt/zk/zentaruko-cli\"\n\"quoted key\".a = 1\n[mcp_servers.zentaruko.env]\ns = \"\"\"\n[fake]\n\"\"\"\n",
        "# é\n\"é\" = \"\"\"a \\\n  日\"\"\"\n[mcp_servers.\"ключ\"]\ncommand = '\uFEFE'\n",
    };
    // Characters the library cannot test for white space are among the
    // tokens, so that they land at line starts, after backslashes and in keys.
    const std::string tokens[] = {"[", "]", "[[", "]]", "=", "\"", "'''", "\"\"\"", ".", "\n", "\r\n", "#", "{", "}", ",",
                                  "mcp_servers", "zentaruko", "command", "args", "é", "\uFEFE", "к", "\\", "\\\n", " "};
    std::mt19937 rng(69);
    for (int i = 0; i < 6000; ++i) {
        const std::string text = test::mutate(samples[i % std::size(samples)], rng, tokens);
        auto set = toml_set_entry(text, test::SERVER_ENTRY);
        if (!set) continue;
        ASSERT_TRUE(toml_entry_command_matches(*set, test::SERVER_ENTRY.command)) << text;
        auto twice = toml_set_entry(*set, test::SERVER_ENTRY);
        ASSERT_TRUE(twice) << *set;
        EXPECT_EQ(*twice, *set) << text;
        auto removed = toml_remove_entry(*set, test::SERVER_ENTRY.command);
        ASSERT_TRUE(removed) << *set;
        EXPECT_FALSE(toml_entry_command_matches(*removed, test::SERVER_ENTRY.command)) << *set;
        (void)toml_remove_entry(text, std::nullopt);
    }
}

}  // namespace
}  // namespace zk
