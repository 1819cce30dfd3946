// The TOML editor against golden files: each NAME.toml connected must read
// as NAME.connected.toml byte for byte, and the entry removed again as
// NAME.removed.toml (the original itself when there is none).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/ai_apps/toml_edit.hpp"
#include "tests/ai_apps/server_entry.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

fs::path golden(const std::string& name) { return fs::path(ZK_SOURCE_DIR) / "tests/ai_apps/golden" / name; }

class TomlGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(TomlGolden, ConnectAndRemoveChangeOnlyTheEntry) {
    const std::string name = GetParam();
    const std::string input = test::read_text(golden(name + ".toml"));
    auto connected = toml_set_entry(input, test::SERVER_ENTRY);
    ASSERT_TRUE(connected) << name << ": " << connected.error().text;
    const fs::path want_connected = golden(name + ".connected.toml");
    // ZK_WRITE_GOLDEN=1 writes the files anew, to be read before committing.
    const bool write = std::getenv("ZK_WRITE_GOLDEN") != nullptr;
    if (write) test::write_text(want_connected, *connected);
    EXPECT_EQ(*connected, fs::exists(want_connected) ? test::read_text(want_connected) : input) << name;
    // A second connect changes nothing.
    auto again = toml_set_entry(*connected, test::SERVER_ENTRY);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *connected) << name;

    auto removed = toml_remove_entry(*connected, test::SERVER_ENTRY.command);
    ASSERT_TRUE(removed) << name;
    const fs::path want_removed = golden(name + ".removed.toml");
    if (write) {
        std::error_code ec;
        if (*removed == input) fs::remove(want_removed, ec);
        else test::write_text(want_removed, *removed);
    }
    EXPECT_EQ(*removed, fs::exists(want_removed) ? test::read_text(want_removed) : input) << name;
}

INSTANTIATE_TEST_SUITE_P(Files, TomlGolden,
                         ::testing::Values("empty", "comments", "crlf_bom", "dotted", "inline_servers", "inline_entry",
                                           "arrays_of_tables", "missing_args", "sub_table_only", "dotted_entry",
                                           "entry_last", "non_ascii", "inline_servers_entry", "quoted_keys",
                                           "equal_literal_no_newline", "last_line_no_newline", "leading_blank_lines",
                                           "inline_server_names", "sub_table_after_other", "args_not_strings",
                                           "bare_and_escaped_keys"));

TEST(TomlEdit, ANewDocumentHoldsOnlyTheEntryTable) {
    EXPECT_EQ(toml_entry_text(test::SERVER_ENTRY), "[mcp_servers.zentaruko]\ncommand = \"/opt/zk/zentaruko-cli\"\nargs = [\"mcp\"]\n");
    // Quotes and backslashes in the path are escaped, and read back the same.
    const McpServerSpec odd{"/home/a \"b\"\\c/zentaruko-cli", {"mcp"}};
    auto text = toml_set_entry("", odd);
    ASSERT_TRUE(text);
    EXPECT_TRUE(toml_entry_command_matches(*text, odd.command));
}

TEST(TomlEdit, RefusesWhatIsNotATableOrNotTOML) {
    for (const char* text : {"mcp_servers = 1\n", "mcp_servers = [1]\n", "[[mcp_servers]]\nx = 1\n"}) {
        auto r = toml_set_entry(text, test::SERVER_ENTRY);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().kind, TomlEditError::NotTable) << text;
    }
    // A command or args that is a table of its own cannot take our value
    // without losing what it holds: the file is left for the user.
    for (const char* text : {"mcp_servers.zentaruko.command.command = \"c\"\n",
                             "[mcp_servers.zentaruko.args]\nfirst = \"mcp\"\n",
                             "[mcp_servers.zentaruko]\nenv = { A = \"1\" }\n[mcp_servers.zentaruko.command]\nx = 1\n"}) {
        auto r = toml_set_entry(text, test::SERVER_ENTRY);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().kind, TomlEditError::Unsafe) << text;
    }
    // The library reads a bare key with a plus sign, which is not TOML and
    // which our own reading of the file cannot follow: the file is left
    // alone, by a connect and by a removal alike.
    for (const char* text : {"a+b = 1\n", "a+b = 1\n[mcp_servers.zentaruko]\ncommand = \"c\"\n"}) {
        auto set = toml_set_entry(text, test::SERVER_ENTRY);
        ASSERT_FALSE(set) << text;
        EXPECT_EQ(set.error().kind, TomlEditError::Unsafe) << text;
        auto removed = toml_remove_entry(text, std::nullopt);
        ASSERT_FALSE(removed) << text;
        EXPECT_EQ(removed.error().kind, TomlEditError::Unsafe) << text;
    }
    auto bad = toml_set_entry("[mcp_servers\n", test::SERVER_ENTRY);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, TomlEditError::Parse);
    EXPECT_FALSE(bad.error().text.empty());
}

// A key of a hundred thousand parts, hidden behind a multi-line string that
// ends in extra quotes, is refused before the library builds its tree.
TEST(TomlEdit, RefusesNestingPastTheLimit) {
    std::string deep = "a";
    for (int i = 0; i < 100000; ++i) deep += ".a";
    for (const std::string& text : {"t = { s = \"\"\"x\"\"\"\", " + deep + " = 1 }\n",
                                    "t = { s = '''x''''', " + deep + " = 1 }\n", "[" + deep + "]\n"}) {
        auto set = toml_set_entry(text, test::SERVER_ENTRY);
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error().kind, TomlEditError::Parse);
        EXPECT_FALSE(toml_remove_entry(text, test::SERVER_ENTRY.command));
        EXPECT_FALSE(toml_entry_command_matches(text, test::SERVER_ENTRY.command));
    }
}

// Characters beyond ASCII where TOML allows them read; where it does not
// (outside strings and comments), or where the library cannot test them
// without undefined behaviour, the file is refused with the place and why.
TEST(TomlEdit, CharactersBeyondAsciiReadOrAreRefusedWithTheirPlace) {
    const struct {
        std::string text;
        const char* error;  // nullptr: it reads
    } cases[] = {
        {"\"\\u00e9x\" = 1\n\"é\" = 'к'\n", nullptr},
        {"x = \"\uFEFE\"\n# \uFEFE\n", nullptr},
        {"x = '''\uFEFE'''\ny = \"\"\"a \\\n 日\"\"\"\n", nullptr},
        {"éx = 1\n", "the character \"é\" (U+00E9) can stand only in a string or a comment: a key that "
                     "holds it is written in quotes at line 1, column 1"},
        {"a = 1\nкл = 2\n", "(U+043A) can stand only in a string or a comment"},
        {"\uFEFE = 1\n", "(U+FEFE) can stand only"},
        {"x = 1 é\n", "at line 1, column 7"},
        {"[t.é]\n", "at line 1, column 4"},
        {"x = \"\"\"a \\\n  é\"\"\"\n",
         "cannot take \"é\" (U+00E9) first after a line-ending backslash: write it as \\u00E9 at line 2, column 3"},
        {"x = \"\"\"a \\  \uFEFE\"\"\"\n", "(U+FEFE) first after a line-ending backslash"},
        {"x = \"\"\"\\é\"\"\"\n", "\"\\é\" is not an escape sequence"},
    };
    for (const auto& c : cases) {
        auto set = toml_set_entry(c.text, test::SERVER_ENTRY);
        if (!c.error) {
            ASSERT_TRUE(set) << c.text << ": " << set.error().text;
            EXPECT_TRUE(set->starts_with(c.text)) << *set;
            continue;
        }
        ASSERT_FALSE(set) << c.text;
        EXPECT_EQ(set.error().kind, TomlEditError::Parse);
        EXPECT_NE(set.error().text.find(c.error), std::string::npos) << set.error().text;
        EXPECT_FALSE(toml_remove_entry(c.text, std::nullopt)) << c.text;
        EXPECT_FALSE(toml_entry_command_matches(c.text, test::SERVER_ENTRY.command));
    }
}

TEST(TomlEdit, RemoveLeavesAnEntryOfAnotherCommand) {
    const std::string text = "[mcp_servers.zentaruko]\ncommand = \"/elsewhere/zentaruko-cli\"\nargs = [\"mcp\"]\n";
    auto r = toml_remove_entry(text, test::SERVER_ENTRY.command);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, text);
    EXPECT_FALSE(toml_entry_command_matches(text, test::SERVER_ENTRY.command));
    // Without a command to match, any entry goes (the "only ours" check).
    auto any = toml_remove_entry(text, std::nullopt);
    ASSERT_TRUE(any);
    EXPECT_EQ(*any, "");
}

TEST(TomlEdit, RemoveFromAnInlineServersTableKeepsTheOthers) {
    const std::string text = "model = \"m\"\nmcp_servers = { zentaruko = { command = \"/opt/zk/zentaruko-cli\" }, b = { command = \"b\" } }\n";
    auto r = toml_remove_entry(text, test::SERVER_ENTRY.command);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "model = \"m\"\nmcp_servers = { b = { command = \"b\" } }\n");
    // An entry without a command is no entry of ours.
    const std::string bare = "[mcp_servers.zentaruko]\nargs = [\"mcp\"]\n";
    auto kept = toml_remove_entry(bare, test::SERVER_ENTRY.command);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, bare);
}

}  // namespace
}  // namespace zk
