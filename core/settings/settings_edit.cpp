// Changing two values of settings.toml where they stand, for the setup
// program: the rest of the user's file (comments, keys of other versions,
// layout, line ends) keeps its bytes. The shared TOML reader tells where
// the values stand.
#include "platform/toml_read.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/settings.hpp"
#include "core/settings/settings_words.hpp"
#include "platform/toml_string.hpp"
#include "platform/try.hpp"

namespace zk {

namespace w = settings_words;

namespace {

// The byte offset of a 1-based line and column, columns counting characters.
std::optional<std::size_t> offset_of(std::string_view text, const toml::source_position& at) {
    std::size_t i = 0;
    for (std::uint32_t line = 1; line < at.line; ++line) {
        const auto nl = text.find('\n', i);
        if (nl == std::string_view::npos) return std::nullopt;
        i = nl + 1;
    }
    for (std::uint32_t column = 1; column < at.column; ++column) {
        if (i >= text.size()) return std::nullopt;
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

struct Edit {
    std::size_t begin, end;  // the bytes replaced; equal for an insertion
    std::string text;
};

// Where `key` stands at the root, as the bytes of its value; none when the
// file has no such key (or not as a plain value).
std::optional<std::pair<std::size_t, std::size_t>> value_bytes(std::string_view text, const toml::table& root,
                                                               std::string_view key) {
    const toml::node* node = root.get(key);
    if (node == nullptr || node->is_table() || node->is_array()) return std::nullopt;
    auto begin = offset_of(text, node->source().begin);
    auto end = offset_of(text, node->source().end);
    if (!begin || !end || *end < *begin) return std::nullopt;
    return std::pair{*begin, *end};
}

}  // namespace

EngineResult<std::string> set_language_and_login(std::string_view file, LanguageSetting language, bool launch_at_login) {
    const Settings old = TRY(settings_from_bytes(file));
    Settings want = old;
    want.language = language;
    want.launch_at_login = launch_at_login;
    if (want == old) return std::string(file);

    const std::size_t bom = file.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    const std::string_view text = file.substr(bom);
    auto parsed = read_toml(text);
    std::optional<std::string> edited;
    if (parsed) {
        const toml::table& root = *parsed;
        const std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
        // A missing key goes on a line of its own after the last of the
        // first keys of the file's layout, else first.
        std::size_t insert_at = 0;
        for (std::string_view key : {"version", "language", "launch_at_login"})
            if (auto at = value_bytes(text, root, key)) {
                const auto nl = text.find('\n', at->second);
                insert_at = std::max(insert_at, nl == std::string_view::npos ? text.size() : nl + 1);
            }
        std::vector<Edit> edits;
        std::string inserted;
        const auto set = [&](std::string_view key, std::string value, bool changed) {
            if (!changed) return;
            if (auto at = value_bytes(text, root, key)) edits.push_back({at->first, at->second, std::move(value)});
            else inserted += std::string(key) + " = " + value + std::string(eol);
        };
        set("language", toml_basic_string(w::word_of(w::LANGUAGE, language)), old.language != language);
        set("launch_at_login", launch_at_login ? "true" : "false", old.launch_at_login != launch_at_login);
        if (!inserted.empty()) {
            // After a last line that has no line end of its own.
            if (insert_at == text.size() && !text.empty() && !text.ends_with('\n')) inserted.insert(0, eol);
            edits.push_back({insert_at, insert_at, std::move(inserted)});
        }
        std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
        std::string out(text);
        for (const auto& e : edits) out.replace(e.begin, e.end - e.begin, e.text);
        out.insert(0, file.substr(0, bom));
        // Kept only when it reads back as the record wanted.
        if (auto back = settings_from_bytes(out); back && *back == want) edited = std::move(out);
    }
    if (edited) return std::move(*edited);
    // Not expected of a file that loads; the whole file in its fixed layout then.
    auto whole = serialize_settings(want);
    if (!whole) return std::unexpected(EngineError::serialize_settings(std::move(whole.error())));
    return std::move(*whole);
}

}  // namespace zk
