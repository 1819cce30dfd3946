// Reading JSON with comments, the pretty form, and merging the entry into
// one JSON file with its backups, modes, links and the check before the
// rename.
#include <gtest/gtest.h>

#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "core/ai_apps/config_edit.hpp"
#include "core/ai_apps/json_config.hpp"
#include "tests/ai_apps/ai_home.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

TEST(JsonConfig, CommentsAndTrailingCommasAreReadOutsideStrings) {
    const std::string text =
        "\xEF\xBB\xBF{\n  // a line comment\n  \"url\": \"http://x/*y*/\", /* block */\n"
        "  \"q\": \"a \\\" // b\",\n  \"list\": [1, 2,],\n  \"o\": {\"k\": true, /* c */ },\n}\n";
    auto doc = read_json_config(text);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ((*doc)["url"], "http://x/*y*/");
    EXPECT_EQ((*doc)["q"], "a \" // b");
    EXPECT_EQ((*doc)["list"].size(), 2u);
    EXPECT_EQ(doc->begin().key(), "url");
    EXPECT_TRUE(config_has_comments(text));
    EXPECT_FALSE(read_json_config("{\"a\": }"));
    EXPECT_FALSE(read_json_config("/* open"));
}

TEST(JsonConfig, WhatRewritingWouldLoseCountsAsComments) {
    EXPECT_FALSE(config_has_comments(""));
    EXPECT_FALSE(config_has_comments(" \n\t"));
    EXPECT_FALSE(config_has_comments("{\"a\": {\"b\": 1}}"));
    EXPECT_TRUE(config_has_comments("{\"a\": 1 // x\n}"));
    EXPECT_TRUE(config_has_comments("{\"a\": 1,}"));
    // Rewriting would drop one of the two members.
    EXPECT_TRUE(config_has_comments("{\"a\": {\"b\": 1, \"b\": 2}}"));
    EXPECT_FALSE(config_has_comments("{\"a\": {\"b\": 1}, \"c\": {\"b\": 2}}"));
}

TEST(JsonConfig, PrettyFormIsFixed) {
    auto doc = OrderedJson::parse(
        R"({"z": 1, "a": {"args": ["mcp"], "e": {}, "l": [], "s": "q\"\\/\b\f\n\r\t\u0001é"}, "n": [1.5, 1e20, -3, 0.1]})");
    doc["nan"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(pretty_json(doc),
              "{\n  \"z\": 1,\n  \"a\": {\n    \"args\": [\n      \"mcp\"\n    ],\n    \"e\": {},\n    \"l\": [],\n"
              "    \"s\": \"q\\\"\\\\/\\b\\f\\n\\r\\t\\u0001é\"\n  },\n  \"n\": [\n    1.5,\n    1e+20,\n    -3,\n    0.1\n"
              "  ],\n  \"nan\": null\n}");
}

TEST(JsonConfig, EqualityIgnoresMemberOrderButNotNumberKinds) {
    EXPECT_TRUE(json_equal(OrderedJson::parse(R"({"a":1,"b":[2]})"), OrderedJson::parse(R"({"b":[2],"a":1})")));
    EXPECT_FALSE(json_equal(OrderedJson::parse(R"({"a":2})"), OrderedJson::parse(R"({"a":2.0})")));
    EXPECT_TRUE(json_equal(OrderedJson::parse("5"), OrderedJson(5u)));
}

TEST(JsonConfig, NumbersKeepTheTextTheyWereReadWith) {
    // Integers past 64 bits, negative zero, exponents and trailing zeros all
    // read back the same in any reader, so each keeps its own text; numbers
    // that end the document, an array or an object count the same.
    const char* const texts[] = {"12345678901234567890123", "-98765432109876543210", "-0", "-0.0", "1E+2", "1e2",
                                 "1.50", "1.0e-7", "18446744073709551615", "-9223372036854775808", "0", "42"};
    for (const char* n : texts) {
        for (const std::string& text : {std::string(n), "[" + std::string(n) + "]", "[0, " + std::string(n) + " ]",
                                        "{\"a\":" + std::string(n) + "}", std::string(n) + "\n"}) {
            auto doc = read_json_config(text);
            ASSERT_TRUE(doc) << text << ": " << doc.error();
            const std::string written = pretty_json(*doc);
            EXPECT_NE(written.find(n), std::string::npos) << text << " became " << written;
            EXPECT_EQ(written.find("e+22"), std::string::npos) << written;
        }
    }
    // Which "0" is negative is told apart also inside long documents.
    auto doc = read_json_config("{\"z\": 0, \"m\": -0, \"l\": [0,-0,0], \"t\": \"-0\"}");
    ASSERT_TRUE(doc);
    EXPECT_EQ(pretty_json(*doc), "{\n  \"z\": 0,\n  \"m\": -0,\n  \"l\": [\n    0,\n    -0,\n    0\n  ],\n  \"t\": \"-0\"\n}");
    // Within 64 bits an integer is a plain number, so the entry's members
    // compare as numbers.
    EXPECT_TRUE((*doc)["z"].is_number_integer());
}

TEST(JsonConfig, LargeObjectsReadInOrderAndTheLaterOfTwoEqualKeysCounts) {
    std::string text = "{";
    for (int i = 0; i < 5000; ++i) text += fmt::format("{}\"k{}\": {}", i ? "," : "", i, i);
    text += ", \"k17\": \"again\", \"k4999\": [1]}";
    auto read = read_json_config_checked(text);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->lossy);
    ASSERT_EQ(read->value.size(), 5000u);
    EXPECT_EQ(std::next(read->value.begin(), 17).key(), "k17");
    EXPECT_EQ(read->value["k17"], "again");
    EXPECT_EQ(read->value["k4999"], OrderedJson::array({1}));
    EXPECT_EQ(std::next(read->value.begin(), 18).key(), "k18");
    // Small objects find a repeated key as well.
    auto small = read_json_config_checked(R"({"a": 1, "b": 2, "a": 3})");
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->lossy);
    EXPECT_EQ(pretty_json(small->value), "{\n  \"a\": 3,\n  \"b\": 2\n}");
    auto plain = read_json_config_checked(R"({"a": {"b": 1}, "c": {"b": 2}})");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->lossy);
}

TEST(JsonConfig, OnlyTheEntryIsToldWithoutReadingPastTheFirstOtherValue) {
    const std::vector<std::string> servers = {"mcpServers"};
    const struct {
        std::string text;
        bool only;
    } cases[] = {
        {"{}", true},
        {R"({"mcpServers": {}})", true},
        {R"({"mcpServers": {"zentaruko": {"command": "x", "args": ["mcp"], "env": {"A": 1}}}, "o": {"p": {}}})", true},
        {"\xEF\xBB\xBF{\"mcpServers\": {\"zentaruko\": 5}, // ours\n}", true},
        {R"({"mcpServers": {"zentaruko": {}, "other": {"command": "y"}}})", false},
        {R"({"zentaruko": {"command": "x"}})", false},
        {R"({"a": {"mcpServers": {"zentaruko": {"command": "x"}}}})", false},
        {R"({"mcpServers": {"zentaruko": {}}, "n": 0})", false},
        {R"({"l": []})", false},
        {"[]", false},
        {"5", false},
        {"", false},
        // Stopping early still needs a readable start; a broken end after
        // only objects is no file of ours.
        {R"({"n": 1, )", false},
        {R"({"mcpServers": {})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(json_holds_only_entry(c.text, servers), c.only) << c.text;
}

class JsonFile : public test::AiHomeTest {
protected:
    fs::path file() const { return home / "app" / "mcp.json"; }
    ConnectOutcome connect() { return update_json_config(file(), std::vector<std::string>{"mcpServers"}, mcp_entry_json(launch)); }
    std::string entry_text() const {
        return "{\n  \"mcpServers\": {\n    \"zentaruko\": {\n      \"command\": \"" + launch.command +
               "\",\n      \"args\": [\n        \"mcp\"\n      ]\n    }\n  }\n}\n";
    }
    std::vector<std::string> backups() const { return names_starting(file().parent_path(), "mcp.json.zentaruko-backup-"); }
};

TEST_F(JsonFile, AMissingFileIsCreatedPrivateWithoutBackupAndOnlyOnce) {
    auto first = connect();
    ASSERT_TRUE(std::holds_alternative<ConnectWritten>(first));
    EXPECT_FALSE(std::get<ConnectWritten>(first).backup);
    EXPECT_EQ(read_text(file()), entry_text());
    EXPECT_EQ(mode_of(file()), 0600u);
    EXPECT_TRUE(std::holds_alternative<ConnectUnchanged>(connect()));
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(test::folder_names(file().parent_path()), std::vector<std::string>{"mcp.json"});
}

TEST_F(JsonFile, BackupsFollowTheTextReadAndKeepTheMode) {
    write_text(file(), "");
    auto empty = connect();
    ASSERT_TRUE(std::holds_alternative<ConnectWritten>(empty));
    EXPECT_FALSE(std::get<ConnectWritten>(empty).backup);

    write_text(file(), " \n");
    fs::permissions(file(), fs::perms(0640));
    auto blank = connect();
    ASSERT_TRUE(std::holds_alternative<ConnectWritten>(blank));
    const auto backup = std::get<ConnectWritten>(blank).backup;
    ASSERT_TRUE(backup);
    EXPECT_EQ(read_text(*backup), " \n");
    EXPECT_EQ(mode_of(*backup), 0640u);
    EXPECT_EQ(mode_of(file()), 0640u);
}

TEST_F(JsonFile, OtherServersAndMembersStay) {
    write_text(file(), R"({"theme": "dark", "mcpServers": {"other": {"command": "x"},
        "zentaruko": {"env": {"KEY": "1"}, "command": "old"}}})");
    auto done = connect();
    ASSERT_TRUE(std::holds_alternative<ConnectWritten>(done));
    auto doc = OrderedJson::parse(read_text(file()));
    EXPECT_EQ(doc["theme"], "dark");
    EXPECT_EQ(doc["mcpServers"].begin().key(), "other");
    const auto& ours = doc["mcpServers"]["zentaruko"];
    EXPECT_EQ(ours.begin().key(), "env");
    EXPECT_EQ(ours["command"], launch.command);
    EXPECT_EQ(ours["args"], OrderedJson::array({"mcp"}));
    // The same entry with the user's env is already connected.
    EXPECT_TRUE(std::holds_alternative<ConnectUnchanged>(connect()));
}

TEST_F(JsonFile, NumbersOfTheFileComeBackAsTheyWere) {
    write_text(file(), R"({"userID": 12345678901234567890123, "n": [-0, 1E+2, 1.50, 7], "mcpServers": {}})");
    ASSERT_TRUE(std::holds_alternative<ConnectWritten>(connect()));
    const std::string text = read_text(file());
    EXPECT_TRUE(text.starts_with("{\n  \"userID\": 12345678901234567890123,\n  \"n\": [\n    -0,\n    1E+2,\n"
                                 "    1.50,\n    7\n  ],\n")) << text;
}

TEST_F(JsonFile, CommentsBlockOnlyAChange) {
    const std::string with_entry = "// mine\n{\"mcpServers\": {\"zentaruko\": {\"command\": \"" + launch.command +
                                   "\", \"args\": [\"mcp\"]},}}";
    write_text(file(), with_entry);
    EXPECT_TRUE(std::holds_alternative<ConnectUnchanged>(connect()));
    const std::string without = "// mine\n{\"mcpServers\": {}}";
    write_text(file(), without);
    auto r = connect();
    ASSERT_TRUE(std::holds_alternative<ConnectHasComments>(r));
    EXPECT_EQ(std::get<ConnectHasComments>(r).path, file());
    EXPECT_EQ(read_text(file()), without);
    const std::string twice = "{\"a\": 1, \"a\": 2}";
    write_text(file(), twice);
    EXPECT_TRUE(std::holds_alternative<ConnectHasComments>(connect()));
    EXPECT_EQ(read_text(file()), twice);
    EXPECT_TRUE(backups().empty());
}

TEST_F(JsonFile, WrongShapesFailWithTheirMessages) {
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        {"[1]", file().string() + " is not a JSON object"},
        {"{\"mcpServers\": []}", "`mcpServers` in " + file().string() + " is not an object"},
        {"{\"mcpServers\": ", file().string() + " is not valid JSON ("},
        {"{\"a\": \"\xff\"}", file().string() + ": "},
        // Too large for the reader: refused, never written as null.
        {"{\"a\": 1e400}", file().string() + " is not valid JSON ("},
    };
    for (const auto& c : cases) {
        write_text(file(), c.text);
        auto r = connect();
        ASSERT_TRUE(std::holds_alternative<ConnectFailed>(r)) << c.text;
        EXPECT_TRUE(std::get<ConnectFailed>(r).message.starts_with(c.message)) << std::get<ConnectFailed>(r).message;
        EXPECT_EQ(read_text(file()), c.text);
    }
}

TEST_F(JsonFile, ALinkIsWrittenThroughToItsTarget) {
    const fs::path target = home / "dotfiles" / "mcp.json";
    write_text(target, "{}");
    fs::permissions(target, fs::perms(0604));
    fs::create_directories(file().parent_path());
    fs::create_symlink(target, file());
    auto r = connect();
    ASSERT_TRUE(std::holds_alternative<ConnectWritten>(r));
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(read_text(target), entry_text());
    EXPECT_EQ(mode_of(target), 0604u);
    EXPECT_EQ(names_starting(target.parent_path(), "."), std::vector<std::string>{});
}

TEST_F(JsonFile, AChangeBeforeTheRenameIsMergedAgainThenRefused) {
    write_text(file(), R"({"a": 1})");
    int calls = 0;
    set_before_rename_hook([&](const fs::path& p) {
        if (calls++ == 0) write_text(p, R"({"a": 2})");
    });
    auto once = connect();
    ASSERT_TRUE(std::holds_alternative<ConnectWritten>(once));
    EXPECT_EQ(OrderedJson::parse(read_text(file()))["a"], 2);

    write_text(file(), R"({"b": 1})");
    set_before_rename_hook([&](const fs::path& p) { write_text(p, R"({"b": )" + std::to_string(++calls) + "}"); });
    auto always = connect();
    set_before_rename_hook(nullptr);
    ASSERT_TRUE(std::holds_alternative<ConnectFailed>(always));
    EXPECT_FALSE(OrderedJson::parse(read_text(file())).contains("mcpServers"));
    EXPECT_TRUE(names_starting(file().parent_path(), ".mcp.json").empty());
}

}  // namespace
}  // namespace zk
