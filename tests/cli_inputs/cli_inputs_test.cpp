// FILES as typed become inputs: literal names, patterns (letter case, the
// dot rule, `**`), folders by rule, duplicates dropped, errors in order; a
// folder-link loop ends; the shell's expansion and a quoted pattern agree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "cli/inputs/inputs.hpp"
#include "cli/inputs/pattern.hpp"
#include "tests/support/streams.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;
using Kind = InputError::Kind;

// A small tree with hidden names, odd literal names, a file link and a
// folder link back to its own folder; the test works inside it.
class Inputs : public test::TempDirTest {
protected:
    void SetUp() override {
        for (const char* f : {"a.jpg", "B.JPG", "c.png", ".hidden.jpg", "notes.txt", "[odd].jpg", "star*.jpg",
                              "photos/x.jpg", "photos/.dot/y.jpg", "photos/sub/z.JPG", "photos/sub/deep/w.jpg",
                              "dots/.a.jpg"})
            test::write_text(dir / f, "x");
        fs::create_directory(dir / "empty");
        fs::create_symlink("../a.jpg", dir / "photos" / "file-link.jpg");
        fs::create_directory_symlink(".", dir / "photos" / "link-loop");
        old_ = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override { fs::current_path(old_); }

    static std::vector<std::string> texts(const InputList& paths) {
        std::vector<std::string> out;
        for (const auto& p : paths) out.push_back(p.native());
        return out;
    }

    fs::path old_;
};

TEST_F(Inputs, ExpansionTable) {
    using L = std::vector<std::string>;
    struct Case {
        L args;
        FolderRule rule;
        L want;
    };
    const Case cases[] = {
        // Literal names, also with pattern characters; the first form of a file stays.
        {{"a.jpg", "./a.jpg", "photos/../a.jpg", "photos/file-link.jpg"}, FolderRule::Reject, {"a.jpg"}},
        {{"[odd].jpg", "star*.jpg"}, FolderRule::Reject, {"[odd].jpg", "star*.jpg"}},
        // Letters match regardless of case; names in byte order; no hidden names.
        {{"*.jpg"}, FolderRule::Reject, {"B.JPG", "[odd].jpg", "a.jpg", "star*.jpg"}},
        {{"?.JPG", "[a-b].jpg"}, FolderRule::Reject, {"B.JPG", "a.jpg"}},
        {{"PHOTOS/*.JPG"}, FolderRule::Reject, {"photos/file-link.jpg", "photos/x.jpg"}},
        {{".*.jpg"}, FolderRule::Reject, {".hidden.jpg"}},
        {{"photos/.*/*"}, FolderRule::Reject, {"photos/.dot/y.jpg"}},
        {{"photos/[!x]*"}, FolderRule::Reject, {"photos/file-link.jpg"}},
        // `**`: depth first, a folder's files where the folder stands; no hidden
        // folder, no linked folder; the file link is a.jpg again.
        {{"**/*.jpg"},
         FolderRule::Reject,
         {"B.JPG", "[odd].jpg", "a.jpg", "photos/sub/deep/w.jpg", "photos/sub/z.JPG", "photos/x.jpg", "star*.jpg"}},
        {{"photos/**"}, FolderRule::Reject, {"photos/file-link.jpg", "photos/sub/deep/w.jpg", "photos/sub/z.JPG", "photos/x.jpg"}},
        {{"./photos/**/deep/*"}, FolderRule::Reject, {"./photos/sub/deep/w.jpg"}},
        // A fixed name may step through a link once.
        {{"photos/link-loop/*.jpg"}, FolderRule::Reject, {"photos/link-loop/file-link.jpg", "photos/link-loop/x.jpg"}},
        // Folders by rule: a pattern's folders are passed over, walked or kept.
        {{"photos/*"}, FolderRule::Reject, {"photos/file-link.jpg", "photos/x.jpg"}},
        {{"photos"}, FolderRule::Walk, {"photos/file-link.jpg", "photos/sub/deep/w.jpg", "photos/sub/z.JPG", "photos/x.jpg"}},
        {{"photos", "a.jpg", "photos/x.jpg"}, FolderRule::Walk,
         {"photos/file-link.jpg", "photos/sub/deep/w.jpg", "photos/sub/z.JPG", "photos/x.jpg"}},
        {{"photos", "photos/"}, FolderRule::Keep, {"photos"}},
        {{"photos/*/"}, FolderRule::Keep, {"photos/link-loop", "photos/sub"}},
        // Empty folders and folders of hidden names give nothing, and no error.
        {{"empty", "dots"}, FolderRule::Walk, {}},
    };
    for (const auto& c : cases) {
        auto r = expand_inputs(c.args, c.rule);
        ASSERT_TRUE(r) << c.args.front() << ": " << r.error().message();
        EXPECT_EQ(texts(*r), c.want) << c.args.front();
    }
}

TEST_F(Inputs, ErrorsNameTheArgumentAndEndTheExpansion) {
    using L = std::vector<std::string>;
    struct Case {
        L args;
        FolderRule rule;
        InputError want;
        std::string message;
        int code;
    };
    const Case cases[] = {
        {{"a.jpg", "c.png", "missing.jpg"}, FolderRule::Reject, {Kind::NoSuchFile, "missing.jpg", ""},
         "missing.jpg: no such file", 3},
        {{"A.JPG"}, FolderRule::Reject, {Kind::NoSuchFile, "A.JPG", ""}, "A.JPG: no such file", 3},
        {{"*.gif", "missing.jpg"}, FolderRule::Walk, {Kind::NoMatch, "*.gif", ""}, "*.gif: no file matches", 3},
        {{"empty/*"}, FolderRule::Walk, {Kind::NoMatch, "empty/*", ""}, "empty/*: no file matches", 3},
        {{"photos/*/"}, FolderRule::Reject, {Kind::NoMatch, "photos/*/", ""}, "photos/*/: no file matches", 3},
        {{"a.jpg", "photos"}, FolderRule::Reject, {Kind::IsFolder, "photos", ""},
         "photos is a folder; add -r to take the files inside it", 2},
        {{"a**.jpg"}, FolderRule::Reject,
         {Kind::InvalidPattern, "a**.jpg", "recursive wildcards must form a single path component"},
         "a**.jpg: not a valid pattern (recursive wildcards must form a single path component)", 2},
        {{"***/x"}, FolderRule::Reject,
         {Kind::InvalidPattern, "***/x", "wildcards are either regular `*` or recursive `**`"},
         "***/x: not a valid pattern (wildcards are either regular `*` or recursive `**`)", 2},
        {{"x[a-"}, FolderRule::Reject, {Kind::InvalidPattern, "x[a-", "invalid range pattern"},
         "x[a-: not a valid pattern (invalid range pattern)", 2},
        {{"[]"}, FolderRule::Reject, {Kind::InvalidPattern, "[]", "invalid range pattern"},
         "[]: not a valid pattern (invalid range pattern)", 2},
    };
    for (const auto& c : cases) {
        auto r = expand_inputs(c.args, c.rule);
        ASSERT_FALSE(r) << c.args.front();
        EXPECT_EQ(r.error(), c.want) << c.args.front();
        auto cli = cli_error_from_input_error(std::move(r));
        ASSERT_FALSE(cli);
        EXPECT_EQ(cli.error().message, c.message);
        EXPECT_EQ(cli.error().code, c.code);
        EXPECT_EQ(cli.error().kind, c.code == 3 ? "no_input" : "usage");
    }
    EXPECT_EQ(*cli_error_from_input_error(expand_inputs(std::vector<std::string>{"c.png"}, FolderRule::Reject)),
              InputList{"c.png"});
}

TEST_F(Inputs, ShellExpansionAndQuotedPatternAgree) {
    for (const char* pattern : {"*.png", "photos/*.jpg", "*/*.jpg", "*", "photos/*/*"}) {
        test::StreamsOptions opt;
        opt.env["LC_ALL"] = "C";  // the shell then sorts by bytes, as the matcher does
        const auto shell = test::run_streams({"sh", "-c", std::string("printf '%s\\n' ") + pattern}, opt);
        ASSERT_EQ(shell.code, 0);
        std::vector<std::string> words;
        for (std::size_t at = 0, nl; (nl = shell.out.find('\n', at)) != std::string::npos; at = nl + 1)
            words.push_back(shell.out.substr(at, nl - at));
        auto expanded = expand_inputs(words, FolderRule::Walk);
        auto quoted = expand_inputs(std::vector<std::string>{pattern}, FolderRule::Walk);
        ASSERT_TRUE(expanded && quoted) << pattern;
        EXPECT_EQ(texts(*expanded), texts(*quoted)) << pattern;
        EXPECT_FALSE(quoted->empty()) << pattern;
    }
}

TEST(FilePattern, OneNameAgainstOneComponent) {
    struct Case {
        const char* pattern;
        const char* name;
        bool want;
    };
    const Case cases[] = {
        {"*.jpg", "a.JPG", true},     {"*.jpg", ".a.jpg", false}, {".*", "..x", true},      {"?x", ".x", false},
        {"[.]x", ".x", false},        {"*", ".profile", false},   {"a*c", "ac", true},      {"a*c", "abcbd", false},
        {"a*b*c", "aXbYbZc", true},   {"a?c", "abc", true},       {"a?c", "ac", false},     {"[!a]", "b", true},
        {"[!a]", "A", false},         {"[]]", "]", true},         {"[a-]", "-", true},      {"[A-C]x", "bX", true},
        {"[z-a]", "m", false},        {"ÄB*", "äbc", true},       {"*ü", "MÜ", true},       {"?", "é", true},
        {"a\\b", "a\\b", true},       {"abc", "ab", false},       {"ab*bc", "abc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FilePattern::name_matches(c.pattern, c.name), c.want) << c.pattern << " ~ " << c.name;
}

// Mutated patterns compile or give a reason; the ones that compile match
// names and walk the tree with its link loop to an end.
TEST_F(Inputs, MutatedPatternsNeverCrashOrLoop) {
    const std::vector<std::string> seeds = {"**/*.jpg", "photos/[!x]*", "./photos/**/deep/*", "[a-c]?.JPG",
                                            "photos/link-loop/**", ".*/**/*", "./*/[]]*", "*/*/"};
    std::mt19937 rng(20240523);
    const std::string alphabet = "*?[]!-/.a\\\xC3\xA4";
    for (int i = 0; i < 3000; ++i) {
        std::string p = seeds[rng() % seeds.size()];
        for (int m = 1 + static_cast<int>(rng() % 3); m > 0 && !p.empty(); --m) {
            const std::size_t at = rng() % p.size();
            switch (rng() % 4) {
                case 0: p[at] = alphabet[rng() % alphabet.size()]; break;
                case 1: p.resize(at); break;
                case 2: p.insert(at, p.substr(at, 1 + rng() % 3)); break;
                default: p.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
            }
        }
        auto compiled = FilePattern::compile(p);
        if (!compiled) {
            EXPECT_FALSE(compiled.error().empty()) << p;
            continue;
        }
        // Only inside the tree: from "/" or ".." the walk would read the whole disk.
        if (!p.starts_with('/') && p.find("..") == std::string::npos) {
            for (const auto& match : compiled->matches()) EXPECT_FALSE(match.empty()) << p;
        }
        (void)FilePattern::name_matches(p, "photos");
    }
}

}  // namespace
