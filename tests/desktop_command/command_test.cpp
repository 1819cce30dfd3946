// The command line of `zentaruko` read into its command: the mode words, the
// overlay option loop with its numbers, and a mutation driver over it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "desktop/command/command.hpp"
#include "tests/support/mutation.hpp"

namespace {

using namespace zk;
using Args = std::vector<std::string>;

struct OverlayRow {
    Args args;
    std::vector<std::string> files{};
    std::optional<std::pair<std::int32_t, std::int32_t>> at = std::nullopt;
    std::optional<std::uint64_t> ring = std::nullopt;
    bool standby = false, selection = false;
};

TEST(DesktopCommand, OverlayRequests) {
    const std::vector<OverlayRow> rows = {
        {{"-x"}, {"-x"}},
        {{"a.png", "b.png"}, {"a.png", "b.png"}},
        {{"overlay", "daemon"}, {"daemon"}},
        {{"--at", "10", "20"}, {}, std::pair{10, 20}},
        {{"overlay", "--at", "-5", "+7"}, {}, std::pair{-5, 7}},
        {{"overlay", "--at", "1", "2", "--at", "3", "4"}, {}, std::pair{3, 4}},
        {{"overlay", "--at", "-2147483648", "2147483647"}, {}, std::pair{INT32_MIN, INT32_MAX}},
        {{"overlay", "--ring", "+3", "f"}, {"f"}, std::nullopt, 3},
        {{"overlay", "--ring", "18446744073709551615"}, {}, std::nullopt, UINT64_MAX},
        {{"overlay", "--standby"}, {}, std::nullopt, std::nullopt, true},
        {{"overlay", "--selection", "/x/a b.txt"}, {"/x/a b.txt"}, std::nullopt, std::nullopt, false, true},
        {{"-psn_0_1", "overlay", "-psn_2", "f", "-psn_3"}, {"f"}},
        {{"overlay", "-", "-y"}, {"-", "-y"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        auto command = parse_desktop_command(row.args);
        ASSERT_TRUE(std::holds_alternative<OverlayCommand>(command));
        const auto& r = std::get<OverlayCommand>(command).request;
        std::vector<std::string> files;
        for (const auto& f : r.files) files.push_back(f.string());
        EXPECT_EQ(files, row.files);
        EXPECT_EQ(r.at, row.at);
        EXPECT_EQ(r.ring, row.ring);
        EXPECT_EQ(r.standby, row.standby);
        EXPECT_EQ(r.selection, row.selection);
    }
}

TEST(DesktopCommand, Words) {
    EXPECT_TRUE(std::holds_alternative<DaemonCommand>(parse_desktop_command(Args{})));
    EXPECT_TRUE(std::holds_alternative<DaemonCommand>(parse_desktop_command(Args{"daemon", "--as-user", "x"})));
    EXPECT_TRUE(std::holds_alternative<SettingsCommand>(parse_desktop_command(Args{"settings", "x"})));
    EXPECT_TRUE(std::holds_alternative<UninstallCommand>(parse_desktop_command(Args{"uninstall", "--x"})));
    EXPECT_TRUE(std::holds_alternative<HelpCommand>(parse_desktop_command(Args{"-h"})));
    EXPECT_TRUE(std::holds_alternative<HelpCommand>(parse_desktop_command(Args{"--help", "--x"})));
    EXPECT_TRUE(std::holds_alternative<VersionCommand>(parse_desktop_command(Args{"-V"})));
    EXPECT_TRUE(std::holds_alternative<VersionCommand>(parse_desktop_command(Args{"--version"})));
    // Case counts: "Settings" is a file.
    EXPECT_TRUE(std::holds_alternative<OverlayCommand>(parse_desktop_command(Args{"Settings"})));

    auto edit = parse_desktop_command(Args{"edit", "-psn_1", "crop", "--at", "-psn_2", "b"});
    ASSERT_TRUE(std::holds_alternative<EditorCommand>(edit));
    EXPECT_EQ(std::get<EditorCommand>(edit).tool, "crop");
    EXPECT_EQ(std::get<EditorCommand>(edit).files, (std::vector<std::string>{"--at", "b"}));

    auto ai = parse_desktop_command(Args{"ai-apps", "foo", "bar"});
    ASSERT_TRUE(std::holds_alternative<AiAppsCommand>(ai));
    EXPECT_EQ(std::get<AiAppsCommand>(ai).action, "foo");
}

// A bare name given in a terminal keeps the folder it was given in.
TEST(DesktopCommand, FilesBecomeAbsoluteAgainstTheWorkingFolder) {
    const std::filesystem::path cwd = "/home/u/Pictures";
    auto overlay = parse_desktop_command(Args{"photo.jpg", "sub/b c.png", "/abs/d.png", "-x"});
    make_files_absolute(overlay, cwd);
    std::vector<std::string> files;
    for (const auto& f : std::get<OverlayCommand>(overlay).request.files) files.push_back(f.string());
    EXPECT_EQ(files, (Args{"/home/u/Pictures/photo.jpg", "/home/u/Pictures/sub/b c.png", "/abs/d.png",
                           "/home/u/Pictures/-x"}));

    auto editor = parse_desktop_command(Args{"edit", "crop", "a.png", "/b.png"});
    make_files_absolute(editor, cwd);
    EXPECT_EQ(std::get<EditorCommand>(editor).files, (Args{"/home/u/Pictures/a.png", "/b.png"}));
    EXPECT_EQ(std::get<EditorCommand>(editor).tool, "crop");

    auto settings = parse_desktop_command(Args{"settings"});
    make_files_absolute(settings, cwd);
    EXPECT_TRUE(std::holds_alternative<SettingsCommand>(settings));
}

TEST(DesktopCommand, UsageErrors) {
    const std::vector<std::pair<Args, std::string>> rows = {
        {{"--x"}, "unknown option `--x`"},
        {{"--"}, "unknown option `--`"},
        {{"overlay", "--help"}, "unknown option `--help`"},
        {{"overlay", "--ring", "-1"}, "--ring needs a number"},
        {{"overlay", "--ring"}, "--ring needs a number"},
        {{"overlay", "--ring", "18446744073709551616"}, "--ring needs a number"},
        {{"overlay", "--ring", "3x"}, "--ring needs a number"},
        {{"overlay", "--ring", "+"}, "--ring needs a number"},
        {{"overlay", "--at", "5"}, "--at needs two integers"},
        {{"overlay", "--at", "2147483648", "0"}, "--at needs two integers"},
        {{"overlay", "--at", "1", " 2"}, "--at needs two integers"},
        {{"overlay", "--at", "--", "2"}, "--at needs two integers"},
        {{"edit"}, "edit needs a tool name"},
        {{"edit", "-psn_1"}, "edit needs a tool name"},
        {{"ai-apps"}, "ai-apps needs connect, skills or remove"},
    };
    for (const auto& [args, message] : rows) {
        SCOPED_TRACE(testing::PrintToString(args));
        auto command = parse_desktop_command(args);
        ASSERT_TRUE(std::holds_alternative<UsageError>(command));
        EXPECT_EQ(std::get<UsageError>(command).message, message);
    }
}

TEST(DesktopCommand, UsageTextLength) {
    // 1,118 characters, the dash and the ellipses one character each.
    std::size_t characters = 0;
    for (unsigned char c : desktop_usage_text()) characters += (c & 0xC0) != 0x80;
    EXPECT_EQ(characters, 1118u);
    EXPECT_TRUE(desktop_usage_text().ends_with("Show the version\n"));
}

// Any argument list reads into some command without crashing, and a usage
// error always carries a message.
TEST(DesktopCommand, MutatedArgumentLists) {
    std::mt19937 rng(47);
    const std::vector<std::string> tokens = {"--at", "--ring", "--selection", "--standby", "-psn_", "edit", "overlay",
                                             "ai-apps", "-", "+", "9999999999", "--", " "};
    const std::string seed = "overlay --at 10 20 --ring 2 --selection a.png b.png";
    for (int round = 0; round < 20000; ++round) {
        const std::string text = test::mutate(seed, rng, tokens);
        Args args;
        std::size_t start = 0;
        while (start <= text.size()) {
            auto blank = text.find(' ', start);
            args.push_back(text.substr(start, blank - start));
            if (blank == std::string::npos) break;
            start = blank + 1;
        }
        auto command = parse_desktop_command(args);
        if (auto* e = std::get_if<UsageError>(&command)) {
            EXPECT_FALSE(e->message.empty());
        }
    }
}

}  // namespace
