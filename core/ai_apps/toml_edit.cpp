// The TOML editor. toml++ validates the document and gives the source
// region of every value; a small scanner of our own finds the statements
// (table headers and key lines) around them, so that an edit replaces,
// inserts or removes whole lines of our entry and nothing else.
#include "core/ai_apps/toml_edit.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "platform/text.hpp"
#include "platform/toml_read.hpp"
#include "platform/toml_string.hpp"

namespace zk {
namespace {

using Path = std::vector<std::string>;

const Path kServers = {"mcp_servers"};
const Path kEntry = {"mcp_servers", std::string(SERVER_NAME)};

bool starts_with(const Path& path, const Path& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::string render_key(std::string_view key) {
    const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    return bare ? std::string(key) : toml_basic_string(key);
}

std::string render_dotted(const Path& path, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < path.size(); ++i) {
        if (i > from) out += '.';
        out += render_key(path[i]);
    }
    return out;
}

std::string render_args(const std::vector<std::string>& args) {
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        out += toml_basic_string(args[i]);
    }
    return out + "]";
}

// One statement of the document: a table header or a key line.
struct Stmt {
    bool header = false;
    bool array_header = false;
    Path section;  // a key line's table; a header's own path
    Path key;      // a key line's dotted key
    std::size_t line_begin = 0;
    std::size_t value_begin = 0, value_end = 0;
    std::size_t end = 0;  // after the line end of its last line
    Path path() const {
        if (header) return section;
        Path p = section;
        p.insert(p.end(), key.begin(), key.end());
        return p;
    }
};

struct Unsafe {};

// A parsed document: the text (without its byte-order mark), the tree, the
// statements, and byte offsets for toml++'s line and column positions.
class Doc {
public:
    static std::expected<Doc, TomlEditError> parse(std::string_view text) {
        Doc d;
        d.text_ = std::string(text);
        auto result = read_toml(d.text_);
        if (!result) {
            const auto& e = result.error();
            return std::unexpected(TomlEditError{TomlEditError::Parse,
                                                 fmt::format("{} at line {}, column {}", e.description,
                                                             e.where.begin.line, e.where.begin.column)});
        }
        d.root_ = std::move(*result);
        d.index_lines();
        d.index_values(d.root_);
        if (!d.scan()) return std::unexpected(TomlEditError{TomlEditError::Unsafe, {}});
        return d;
    }

    const std::string& text() const { return text_; }
    const toml::table& root() const { return root_; }
    const std::vector<Stmt>& stmts() const { return stmts_; }
    std::string_view nl() const { return text_.find("\r\n") != std::string::npos ? "\r\n" : "\n"; }

    std::size_t offset(const toml::source_position& p) const {
        if (p.line == 0 || p.line > line_starts_.size()) return text_.size();
        std::size_t at = line_starts_[p.line - 1];
        for (std::size_t col = 1; col < p.column && at < text_.size(); ++col) at += utf8_char_at(text_, at).length;
        return at;
    }
    std::string_view source_text(const toml::node& n) const {
        const std::size_t b = offset(n.source().begin), e = offset(n.source().end);
        return b <= e ? std::string_view(text_).substr(b, e - b) : std::string_view();
    }
    std::size_t line_end_after(std::size_t at) const {
        auto nl = text_.find('\n', at);
        return nl == std::string::npos ? text_.size() : nl + 1;
    }

private:
    void index_lines() {
        line_starts_.push_back(0);
        for (std::size_t i = 0; i < text_.size(); ++i)
            if (text_[i] == '\n') line_starts_.push_back(i + 1);
    }
    void index_values(const toml::node& n) {
        if (const auto* t = n.as_table(); t && !t->is_inline()) {
            for (const auto& [k, v] : *t) index_values(v);
            return;
        }
        if (const auto* a = n.as_array()) {
            if (!a->empty() && a->front().is_table() && !a->front().as_table()->is_inline()) {
                for (const auto& e : *a) index_values(e);
                return;
            }
        }
        value_ends_[offset(n.source().begin)] = offset(n.source().end);
    }

    bool at_space(std::size_t i) const { return i < text_.size() && (text_[i] == ' ' || text_[i] == '\t'); }
    std::size_t skip_space(std::size_t i) const {
        while (at_space(i)) ++i;
        return i;
    }

    // A dotted key from `i` to the first byte after it.
    bool lex_key(std::size_t& i, Path& out) const {
        for (;;) {
            i = skip_space(i);
            if (i >= text_.size()) return false;
            std::string part;
            const char c = text_[i];
            if (c == '"') {
                ++i;
                for (;;) {
                    if (i >= text_.size() || text_[i] == '\n') return false;
                    char s = text_[i++];
                    if (s == '"') break;
                    if (s != '\\') {
                        part += s;
                        continue;
                    }
                    if (i >= text_.size()) return false;
                    char e = text_[i++];
                    switch (e) {
                        case 'b': part += '\b'; break;
                        case 't': part += '\t'; break;
                        case 'n': part += '\n'; break;
                        case 'f': part += '\f'; break;
                        case 'r': part += '\r'; break;
                        case 'e': part += '\x1b'; break;
                        case '"': part += '"'; break;
                        case '\\': part += '\\'; break;
                        case 'x':
                        case 'u':
                        case 'U': {
                            const std::size_t len = e == 'x' ? 2 : e == 'u' ? 4 : 8;
                            if (i + len > text_.size()) return false;
                            char32_t code = 0;
                            for (std::size_t k = 0; k < len; ++k) {
                                const char h = text_[i + k];
                                int v = h >= '0' && h <= '9' ? h - '0'
                                        : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                        : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                               : -1;
                                if (v < 0) return false;
                                code = code * 16 + static_cast<char32_t>(v);
                            }
                            i += len;
                            append_utf8(part, code);
                            break;
                        }
                        default: return false;
                    }
                }
            } else if (c == '\'') {
                auto close = text_.find('\'', i + 1);
                if (close == std::string::npos) return false;
                part = text_.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const std::size_t b = i;
                while (i < text_.size() && ((text_[i] >= 'A' && text_[i] <= 'Z') || (text_[i] >= 'a' && text_[i] <= 'z') ||
                                            (text_[i] >= '0' && text_[i] <= '9') || text_[i] == '_' || text_[i] == '-'))
                    ++i;
                if (i == b) return false;
                part = text_.substr(b, i - b);
            }
            out.push_back(std::move(part));
            i = skip_space(i);
            if (i < text_.size() && text_[i] == '.') {
                ++i;
                continue;
            }
            return true;
        }
    }

    bool scan() {
        Path section;
        std::size_t i = 0;
        while (i < text_.size()) {
            const std::size_t line_begin = i;
            i = skip_space(i);
            if (i >= text_.size()) break;
            const char c = text_[i];
            if (c == '\n' || c == '\r' || c == '#') {
                i = line_end_after(i);
                continue;
            }
            Stmt s;
            s.line_begin = line_begin;
            if (c == '[') {
                s.header = true;
                s.array_header = i + 1 < text_.size() && text_[i + 1] == '[';
                i += s.array_header ? 2 : 1;
                if (!lex_key(i, s.section)) return false;
                section = s.section;
                s.end = line_end_after(i);
            } else {
                s.section = section;
                if (!lex_key(i, s.key) || i >= text_.size() || text_[i] != '=') return false;
                i = skip_space(i + 1);
                auto found = value_ends_.find(i);
                if (found == value_ends_.end()) return false;
                s.value_begin = i;
                s.value_end = found->second;
                s.end = line_end_after(s.value_end);
            }
            i = s.end;
            stmts_.push_back(std::move(s));
        }
        return true;
    }

    std::string text_;
    toml::table root_;
    std::vector<std::size_t> line_starts_;
    std::map<std::size_t, std::size_t> value_ends_;
    std::vector<Stmt> stmts_;
};

const toml::node* child(const toml::node* n, std::string_view key) {
    const auto* t = n ? n->as_table() : nullptr;
    return t ? t->get(key) : nullptr;
}

bool before(const toml::node* a, const toml::node* b) {
    const auto& pa = a->source().begin;
    const auto& pb = b->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
}

// Members of a table in the order of the file.
std::vector<std::pair<std::string, const toml::node*>> in_file_order(const toml::table& t) {
    std::vector<std::pair<std::string, const toml::node*>> out;
    for (const auto& [k, v] : t) out.emplace_back(std::string(k.str()), &v);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return before(a.second, b.second); });
    return out;
}

// "key = value" for each member, a table made by dotted keys as its dotted
// members, the values as the file writes them.
void member_lines(const Doc& doc, const toml::table& t, const std::string& prefix, const std::vector<std::string>& skip,
                  std::vector<std::string>& out) {
    for (const auto& [key, node] : in_file_order(t)) {
        if (std::find(skip.begin(), skip.end(), key) != skip.end()) continue;
        if (const auto* sub = node->as_table(); sub && !sub->is_inline()) {
            member_lines(doc, *sub, prefix + render_key(key) + ".", {}, out);
            continue;
        }
        out.push_back(prefix + render_key(key) + " = " + std::string(doc.source_text(*node)));
    }
}

std::string joined_lines(const std::vector<std::string>& lines, std::string_view nl) {
    std::string out;
    for (const auto& l : lines) out += l + std::string(nl);
    return out;
}

struct Edit {
    std::size_t begin, end;
    std::string text;
};

std::string apply(std::string text, std::vector<Edit> edits) {
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    for (const auto& e : edits) text.replace(e.begin, e.end - e.begin, e.text);
    return text;
}

// The end of the last statement of the section that holds statement `at`.
std::size_t section_content_end(const std::vector<Stmt>& st, std::size_t at) {
    std::size_t last = at;
    for (std::size_t i = at + 1; i < st.size() && !st[i].header; ++i) last = i;
    return st[last].end;
}

// A line feed first when the text before `at` does not end its line.
std::string line_start_at(const Doc& doc, std::size_t at) {
    return at > 0 && doc.text()[at - 1] != '\n' ? std::string(doc.nl()) : std::string();
}

// Removes every statement of the entry: its tables (with their sub-tables)
// and its key lines, with the blank line before a removed table.
std::string without_entry_statements(const Doc& doc) {
    const auto& st = doc.stmts();
    const std::string& text = doc.text();
    std::vector<Edit> edits;
    for (std::size_t i = 0; i < st.size(); ++i) {
        const Stmt& s = st[i];
        if (!starts_with(s.path(), kEntry)) continue;
        if (s.header) {
            std::size_t begin = s.line_begin;
            if (begin > 0) {
                const std::size_t prev = begin >= 2 ? text.rfind('\n', begin - 2) : std::string::npos;
                const std::size_t pb = prev == std::string::npos ? 0 : prev + 1;
                if (trim_ascii_space(std::string_view(text).substr(pb, begin - pb)).empty()) begin = pb;
            }
            edits.push_back({begin, section_content_end(st, i), ""});
        } else if (!starts_with(s.section, kEntry)) {
            edits.push_back({s.line_begin, s.end, ""});
        }
    }
    return apply(text, std::move(edits));
}

std::string entry_lines(const McpServerSpec& launch, std::string_view prefix) {
    return fmt::format("{}command = {}\n{}args = {}\n", prefix, toml_basic_string(launch.command), prefix, render_args(launch.args));
}

std::string with_nl(std::string text, std::string_view nl) { return nl == "\n" ? text : replace_all(std::move(text), "\n", nl); }

std::string entry_block(const McpServerSpec& launch, const std::vector<std::string>& kept, std::string_view nl) {
    return with_nl(fmt::format("[{}]\n", render_dotted(kEntry)) + entry_lines(launch, ""), nl) + joined_lines(kept, nl);
}

// Adds the entry's table to a document that has none, after the section
// where the last of the servers' statements is, or at the end.
std::string insert_entry_table(const Doc& doc, const McpServerSpec& launch, const std::vector<std::string>& kept) {
    const auto& st = doc.stmts();
    const std::string block = entry_block(launch, kept, doc.nl());
    if (trim_ascii_space(doc.text()).empty()) return block;
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < st.size(); ++i)
        if (starts_with(st[i].path(), kServers)) last = i;
    const std::size_t at = last ? section_content_end(st, *last) : doc.text().size();
    return apply(doc.text(), {{at, at, line_start_at(doc, at) + std::string(doc.nl()) + block}});
}

// Sets command and args in the entry's own table.
std::expected<std::string, TomlEditError> set_in_entry_table(const Doc& doc, const toml::table& entry,
                                                             const McpServerSpec& launch) {
    const auto& st = doc.stmts();
    std::vector<Edit> edits;
    const std::string nl(doc.nl());
    std::vector<std::pair<std::string, std::string>> missing;
    auto set = [&](const std::string& key, bool equal, const std::string& value) {
        Path path = kEntry;
        path.push_back(key);
        auto it = std::find_if(st.begin(), st.end(), [&](const Stmt& s) { return !s.header && s.path() == path; });
        if (it == st.end()) missing.emplace_back(key, value);
        else if (!equal) edits.push_back({it->value_begin, it->value_end, value});
    };
    const auto* command = entry.get("command");
    set("command", command && command->is_string() && command->as_string()->get() == launch.command,
        toml_basic_string(launch.command));
    const auto* args = entry.get_as<toml::array>("args");
    bool args_equal = args && args->size() == launch.args.size();
    for (std::size_t i = 0; args_equal && i < launch.args.size(); ++i)
        args_equal = (*args)[i].is_string() && (*args)[i].as_string()->get() == launch.args[i];
    set("args", args_equal, render_args(launch.args));
    if (!missing.empty()) {
        auto lines = [&](const std::string& prefix) {
            std::string out;
            for (const auto& [k, v] : missing) out += prefix + k + " = " + v + nl;
            return out;
        };
        auto header = std::find_if(st.begin(), st.end(),
                                   [&](const Stmt& s) { return s.header && !s.array_header && s.section == kEntry; });
        std::optional<std::size_t> dotted;
        for (std::size_t i = 0; i < st.size(); ++i)
            if (!st[i].header && st[i].section.size() < kEntry.size() && starts_with(st[i].path(), kEntry)) dotted = i;
        if (header != st.end()) {
            const std::size_t at = section_content_end(st, static_cast<std::size_t>(header - st.begin()));
            edits.push_back({at, at, line_start_at(doc, at) + lines("")});
        } else if (dotted) {
            const Stmt& s = st[*dotted];
            edits.push_back({s.end, s.end, line_start_at(doc, s.end) + lines(render_dotted(kEntry, s.section.size()) + ".")});
        } else {
            // Only sub-tables made the entry so far: its own table goes
            // before the first of them.
            auto first = std::find_if(st.begin(), st.end(), [&](const Stmt& s) { return s.header && starts_with(s.section, kEntry); });
            if (first == st.end()) return std::unexpected(TomlEditError{TomlEditError::Unsafe, {}});
            edits.push_back({first->line_begin, first->line_begin,
                             fmt::format("[{}]{}", render_dotted(kEntry), nl) + lines("") + nl});
        }
    }
    return apply(doc.text(), std::move(edits));
}

std::expected<toml::table, TomlEditError> reparse(std::string_view text) {
    auto result = read_toml(text);
    if (!result) return std::unexpected(TomlEditError{TomlEditError::Unsafe, {}});
    return std::move(*result);
}

std::expected<Doc, TomlEditError> parse_doc(std::string_view text) { return Doc::parse(text); }

std::string inline_without_entry(const Doc& doc, const toml::table& servers) {
    std::vector<std::string> members;
    member_lines(doc, servers, "", {std::string(SERVER_NAME)}, members);
    if (members.empty()) return "{}";
    std::string out = "{ ";
    for (std::size_t i = 0; i < members.size(); ++i) out += (i ? ", " : "") + members[i];
    return out + " }";
}

// The rest of a removed line that must stay: a comment after the value.
std::string kept_comment(const Doc& doc, const Stmt& s) {
    std::string_view rest = std::string_view(doc.text()).substr(s.value_end, s.end - s.value_end);
    rest = trim_ascii_space(rest);
    return rest.empty() ? std::string() : std::string(rest) + std::string(doc.nl());
}

}  // namespace

std::string toml_entry_text(const McpServerSpec& launch) { return entry_block(launch, {}, "\n"); }

std::expected<std::string, TomlEditError> toml_set_entry(std::string_view input, const McpServerSpec& launch) {
    const std::string_view bom = input.substr(0, input.size() - skip_utf8_bom(input).size());
    auto parsed = parse_doc(skip_utf8_bom(input));
    if (!parsed) return std::unexpected(parsed.error());
    const Doc& doc = *parsed;

    const toml::node* servers = doc.root().get("mcp_servers");
    if (servers && !servers->is_table()) return std::unexpected(TomlEditError{TomlEditError::NotTable, {}});

    // What the document must read as afterwards.
    toml::table expected = doc.root();
    {
        auto* s = expected.get_as<toml::table>("mcp_servers");
        if (!s) s = expected.insert_or_assign("mcp_servers", toml::table{}).first->second.as_table();
        toml::table entry;
        if (const auto* old = s->get_as<toml::table>(SERVER_NAME)) entry = *old;
        entry.insert_or_assign("command", launch.command);
        toml::array args;
        for (const auto& a : launch.args) args.push_back(a);
        entry.insert_or_assign("args", std::move(args));
        s->insert_or_assign(SERVER_NAME, std::move(entry));
    }

    std::expected<std::string, TomlEditError> out;
    const toml::node* entry = child(servers, SERVER_NAME);
    const std::vector<std::string> entry_keys = {"command", "args"};
    if (!servers) {
        out = insert_entry_table(doc, launch, {});
    } else if (servers->as_table()->is_inline()) {
        // The inline table becomes tables of its own at the end.
        const auto& st = doc.stmts();
        auto it = std::find_if(st.begin(), st.end(), [](const Stmt& s) { return !s.header && s.path() == kServers; });
        if (it == st.end()) return std::unexpected(TomlEditError{TomlEditError::Unsafe, {}});
        std::string rest = apply(doc.text(), {{it->line_begin, it->end, kept_comment(doc, *it)}});
        const std::string nl(doc.nl());
        std::vector<std::string> plain;
        std::string sections;
        std::vector<std::string> kept;
        for (const auto& [key, node] : in_file_order(*servers->as_table())) {
            const auto* t = node->as_table();
            if (key == SERVER_NAME) {
                if (t) member_lines(doc, *t, "", entry_keys, kept);
            } else if (t) {
                std::vector<std::string> lines;
                member_lines(doc, *t, "", {}, lines);
                sections += nl + fmt::format("[{}.{}]", render_key("mcp_servers"), render_key(key)) + nl + joined_lines(lines, nl);
            } else {
                plain.push_back(render_key(key) + " = " + std::string(doc.source_text(*node)));
            }
        }
        std::string added;
        if (!plain.empty()) added += nl + "[mcp_servers]" + nl + joined_lines(plain, nl);
        added += sections + nl + entry_block(launch, kept, nl);
        if (trim_ascii_space(rest).empty()) rest.clear();
        else if (rest.back() != '\n') rest += nl;
        out = rest.empty() ? added.substr(nl.size()) : rest + added;
    } else if (const auto* t = entry ? entry->as_table() : nullptr; t && !t->is_inline()) {
        out = set_in_entry_table(doc, *t, launch);
    } else {
        // Anything else under our name gives way to a table; the members of
        // an inline entry (an environment, say) move into it.
        std::vector<std::string> kept;
        if (t) member_lines(doc, *t, "", entry_keys, kept);
        auto rest = parse_doc(without_entry_statements(doc));
        if (!rest) return std::unexpected(TomlEditError{TomlEditError::Unsafe, {}});
        out = insert_entry_table(*rest, launch, kept);
    }
    if (!out) return out;
    if (*out == doc.text()) return std::string(input);
    auto check = reparse(*out);
    if (!check || !(*check == expected)) return std::unexpected(TomlEditError{TomlEditError::Unsafe, {}});
    return std::string(bom) + *out;
}

std::expected<std::string, TomlEditError> toml_remove_entry(std::string_view input,
                                                            const std::optional<std::string>& command) {
    const std::string_view bom = input.substr(0, input.size() - skip_utf8_bom(input).size());
    auto parsed = parse_doc(skip_utf8_bom(input));
    if (!parsed) return std::unexpected(parsed.error());
    const Doc& doc = *parsed;
    const toml::node* servers = doc.root().get("mcp_servers");
    const toml::node* entry = child(servers, SERVER_NAME);
    if (!entry) return std::string(input);
    if (command) {
        const toml::node* c = child(entry, "command");
        if (!c || !c->is_string() || c->as_string()->get() != *command) return std::string(input);
    }
    toml::table expected = doc.root();
    expected.get_as<toml::table>("mcp_servers")->erase(SERVER_NAME);

    std::string out;
    if (servers->as_table()->is_inline()) {
        const auto& st = doc.stmts();
        auto it = std::find_if(st.begin(), st.end(), [](const Stmt& s) { return !s.header && s.path() == kServers; });
        if (it == st.end()) return std::unexpected(TomlEditError{TomlEditError::Unsafe, {}});
        out = apply(doc.text(), {{it->value_begin, it->value_end, inline_without_entry(doc, *servers->as_table())}});
    } else {
        out = without_entry_statements(doc);
    }
    auto check = reparse(out);
    if (!check) return std::unexpected(TomlEditError{TomlEditError::Unsafe, {}});
    // A servers table that only our entry made goes with it.
    if (!check->contains("mcp_servers") && expected.get_as<toml::table>("mcp_servers")->empty()) expected.erase("mcp_servers");
    if (!(*check == expected)) return std::unexpected(TomlEditError{TomlEditError::Unsafe, {}});
    return std::string(bom) + out;
}

bool toml_entry_command_matches(std::string_view text, std::string_view command) {
    auto result = read_toml(skip_utf8_bom(text));
    if (!result) return false;
    const toml::table& root = *result;
    const toml::node* c = child(child(root.get("mcp_servers"), SERVER_NAME), "command");
    return c && c->is_string() && c->as_string()->get() == command;
}

}  // namespace zk
