#pragma once
// File patterns such as `*.jpg`, `photos/**/*.png` or `scan[0-9].pdf`.
// Letters match regardless of case; `*`, `?` and bracket sets stay inside
// one name; a name that begins with "." is matched only by a literal "." in
// the pattern, and `**` never steps into such a folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

class FilePattern {
public:
    // The reason when the text is not a pattern: "recursive wildcards must
    // form a single path component", "wildcards are either regular `*` or
    // recursive `**`" or "invalid range pattern".
    static std::expected<FilePattern, std::string> compile(std::string_view text);

    // Whether one name matches one component of the pattern; for tests.
    static bool name_matches(std::string_view component, std::string_view name);

    // Every entry the pattern matches, within each folder in ascending name
    // order, folders depth first (a folder before what it holds). `**`
    // never enters a linked folder, and no folder is entered twice on one
    // descent, so a link or mount loop cannot make this run forever.
    // Folders that cannot be read give nothing.
    std::vector<std::filesystem::path> matches() const;

    struct Token {
        enum class Kind : std::uint8_t { Char, AnyChar, AnyRun, Set, NotSet };
        Kind kind = Kind::Char;
        char32_t c = 0;
        std::u32string ranges;  // Set, NotSet: pairs of first and last character
    };
    struct Component {
        enum class Kind : std::uint8_t { Name, Recursive, Here, Up };
        Kind kind = Kind::Name;
        std::vector<Token> tokens;
    };

private:
    std::vector<Component> components_;
    bool absolute_ = false;
    bool folders_only_ = false;
};

}  // namespace zk
