#include "cli/inputs/pattern.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/text.hpp"
#include "platform/try.hpp"
#include "platform/unicode_library.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

using Token = FilePattern::Token;
using Component = FilePattern::Component;

constexpr std::string_view SINGLE_COMPONENT = "recursive wildcards must form a single path component";
constexpr std::string_view STAR_RUN = "wildcards are either regular `*` or recursive `**`";
constexpr std::string_view BAD_RANGE = "invalid range pattern";

// ASCII folds, lowers and raises alike in every locale, without the library.
char32_t fold(char32_t c) {
    if (c < 0x80) return static_cast<char32_t>(ascii_lower(static_cast<char>(c)));
    return static_cast<char32_t>(unicode_library().u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}
char32_t lower_of(char32_t c) {
    if (c < 0x80) return static_cast<char32_t>(ascii_lower(static_cast<char>(c)));
    return static_cast<char32_t>(unicode_library().u_tolower(static_cast<UChar32>(c)));
}
char32_t upper_of(char32_t c) {
    if (c < 0x80) return static_cast<char32_t>(ascii_upper(static_cast<char>(c)));
    return static_cast<char32_t>(unicode_library().u_toupper(static_cast<UChar32>(c)));
}

std::expected<Component, std::string> compile_component(std::string_view text) {
    Component component;
    if (text == "**") {
        component.kind = Component::Kind::Recursive;
        return component;
    }
    if (text == ".") {
        component.kind = Component::Kind::Here;
        return component;
    }
    if (text == "..") {
        component.kind = Component::Kind::Up;
        return component;
    }
    const std::u32string chars = decode_utf8(text);
    for (std::size_t i = 0; i < chars.size();) {
        const char32_t c = chars[i];
        if (c == U'*') {
            std::size_t run = 0;
            while (i < chars.size() && chars[i] == U'*') ++run, ++i;
            if (run > 2) return std::unexpected(std::string(STAR_RUN));
            if (run == 2) return std::unexpected(std::string(SINGLE_COMPONENT));
            component.tokens.push_back({Token::Kind::AnyRun, 0, {}});
            continue;
        }
        if (c == U'?') {
            component.tokens.push_back({Token::Kind::AnyChar, 0, {}});
            ++i;
            continue;
        }
        if (c == U'[') {
            std::size_t j = i + 1;
            Token set{Token::Kind::Set, 0, {}};
            if (j < chars.size() && chars[j] == U'!') {
                set.kind = Token::Kind::NotSet;
                ++j;
            }
            // The first character of a set may be "]" itself.
            bool first = true;
            for (;; first = false) {
                if (j >= chars.size()) return std::unexpected(std::string(BAD_RANGE));
                if (chars[j] == U']' && !first) break;
                const char32_t lo = chars[j];
                if (j + 2 < chars.size() && chars[j + 1] == U'-' && chars[j + 2] != U']') {
                    set.ranges += lo;
                    set.ranges += chars[j + 2];
                    j += 3;
                } else {
                    set.ranges += lo;
                    set.ranges += lo;
                    ++j;
                }
            }
            component.tokens.push_back(std::move(set));
            i = j + 1;
            continue;
        }
        component.tokens.push_back({Token::Kind::Char, c, {}});
        ++i;
    }
    return component;
}

bool in_set(const Token& set, char32_t c) {
    const char32_t lower = lower_of(c), upper = upper_of(c);
    for (std::size_t k = 0; k + 1 < set.ranges.size(); k += 2) {
        const char32_t lo = set.ranges[k], hi = set.ranges[k + 1];
        for (char32_t x : {c, lower, upper})
            if (lo <= x && x <= hi) return true;
    }
    return false;
}

bool token_matches(const Token& t, char32_t c) {
    switch (t.kind) {
        case Token::Kind::Char: return t.c == c || fold(t.c) == fold(c);
        case Token::Kind::AnyChar: return true;
        case Token::Kind::Set: return in_set(t, c);
        case Token::Kind::NotSet: return !in_set(t, c);
        case Token::Kind::AnyRun: break;
    }
    return false;
}

bool tokens_match(const std::vector<Token>& tokens, const std::u32string& name) {
    if (!name.empty() && name[0] == U'.' && (tokens.empty() || tokens[0].kind != Token::Kind::Char || tokens[0].c != U'.'))
        return false;
    // Greedy with one backtrack point: the last `*` seen.
    std::size_t t = 0, n = 0, star = SIZE_MAX, star_n = 0;
    while (n < name.size()) {
        if (t < tokens.size() && tokens[t].kind == Token::Kind::AnyRun) {
            star = t++;
            star_n = n;
        } else if (t < tokens.size() && token_matches(tokens[t], name[n])) {
            ++t;
            ++n;
        } else if (star != SIZE_MAX) {
            t = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == Token::Kind::AnyRun) ++t;
    return t == tokens.size();
}

bool component_matches(const Component& c, const std::u32string& name) {
    return c.kind == Component::Kind::Name && tokens_match(c.tokens, name);
}

// Which pattern components can come next: a set of indexes, the end
// included, closed over `**` matching no folder at all.
using States = std::vector<bool>;

void close_over(const std::vector<Component>& components, States& states) {
    for (std::size_t i = 0; i < components.size(); ++i)
        if (states[i] && components[i].kind == Component::Kind::Recursive) states[i + 1] = true;
}

bool any_state(const States& s) { return std::find(s.begin(), s.end(), true) != s.end(); }

struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
};

struct Walker {
    const std::vector<Component>& components;
    bool folders_only;
    std::vector<fs::path> found;
    std::vector<FolderId> entered;

    std::size_t end() const { return components.size(); }

    static std::string joined(const std::string& produced, std::string_view name) {
        if (produced.empty()) return std::string(name);
        if (produced.ends_with('/')) return produced + std::string(name);
        return produced + "/" + std::string(name);
    }

    // The entry's states after it has been consumed, the ones reached
    // through a fixed component apart from those reached through `**`.
    void step(const States& from, std::string_view name, States& fixed, States& recursive) const {
        const std::u32string chars = decode_utf8(name);
        for (std::size_t i = 0; i < end(); ++i) {
            if (!from[i]) continue;
            const Component& c = components[i];
            if (c.kind == Component::Kind::Recursive) {
                if (!chars.empty() && chars[0] != U'.') recursive[i] = true;
            } else if (component_matches(c, chars)) {
                fixed[i + 1] = true;
            }
        }
        close_over(components, fixed);
        close_over(components, recursive);
    }

    void take(const fs::path& disk, const std::string& produced, const States& states) {
        if (!states[end()]) return;
        if (folders_only) {
            std::error_code ec;
            if (!fs::is_directory(disk, ec)) return;
        }
        found.emplace_back(produced);
    }

    // Goes into the folder with the states a fixed component reached, and
    // with those of `**` unless the folder is already on this descent (a
    // mount inside itself): fixed components are finite, `**` is not.
    void enter(const fs::path& disk, const std::string& produced, const States& fixed, const States& recursive) {
        struct stat st {};
        if (::stat(disk.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        const FolderId id{st.st_dev, st.st_ino};
        States states = fixed;
        if (std::find(entered.begin(), entered.end(), id) == entered.end())
            for (std::size_t i = 0; i < states.size(); ++i) states[i] = states[i] || recursive[i];
        if (!any_state(States(states.begin(), states.end() - 1))) return;
        entered.push_back(id);
        visit(disk, produced, states);
        entered.pop_back();
    }

    void visit(const fs::path& folder, const std::string& produced, const States& states) {
        // "." and ".." are never listed; they are taken as written.
        for (std::size_t i = 0; i < end(); ++i) {
            const auto kind = components[i].kind;
            if (!states[i] || (kind != Component::Kind::Here && kind != Component::Kind::Up)) continue;
            const std::string_view name = kind == Component::Kind::Here ? "." : "..";
            States next(end() + 1, false);
            next[i + 1] = true;
            close_over(components, next);
            const std::string shown = joined(produced, name);
            take(folder / name, shown, next);
            enter(folder / name, shown, next, States(end() + 1, false));
        }

        std::vector<std::string> names;
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            names.push_back(it->path().filename().native());
        }
        std::sort(names.begin(), names.end());

        for (const std::string& name : names) {
            States fixed(end() + 1, false), recursive(end() + 1, false);
            step(states, name, fixed, recursive);
            if (!any_state(fixed) && !any_state(recursive)) continue;
            const fs::path disk = folder / name;
            const std::string shown = joined(produced, name);
            States both = fixed;
            for (std::size_t i = 0; i <= end(); ++i) both[i] = both[i] || recursive[i];
            take(disk, shown, both);
            std::error_code lec;
            const bool linked = fs::is_symlink(disk, lec);
            // Only a fixed component may step through a link: `**` could
            // follow it around a loop forever.
            enter(disk, shown, fixed, linked ? States(end() + 1, false) : recursive);
        }
    }
};

}  // namespace

std::expected<FilePattern, std::string> FilePattern::compile(std::string_view text) {
    FilePattern pattern;
    pattern.absolute_ = text.starts_with('/');
    pattern.folders_only_ = text.ends_with('/');
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) slash = text.size();
        const std::string_view part = text.substr(start, slash - start);
        if (!part.empty()) {
            auto component = TRY(compile_component(part));
            pattern.components_.push_back(std::move(component));
        }
        start = slash + 1;
    }
    return pattern;
}

bool FilePattern::name_matches(std::string_view component, std::string_view name) {
    auto c = compile_component(component);
    return c && component_matches(*c, decode_utf8(name));
}

std::vector<fs::path> FilePattern::matches() const {
    Walker walker{components_, folders_only_, {}, {}};
    if (components_.empty()) return {};
    States start(components_.size() + 1, false);
    start[0] = true;
    close_over(components_, start);
    const fs::path base = absolute_ ? fs::path("/") : fs::path(".");
    struct stat st {};
    if (::stat(base.c_str(), &st) == 0) walker.entered.push_back({st.st_dev, st.st_ino});
    walker.visit(base, absolute_ ? "/" : "", start);
    return std::move(walker.found);
}

}  // namespace zk
