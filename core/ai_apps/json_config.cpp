#include "core/ai_apps/json_config.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "platform/io.hpp"
#include "platform/text.hpp"

namespace fs = std::filesystem;

namespace zk {
namespace {

// Deeper documents are refused: writing and comparing them recurses.
constexpr std::size_t kMaxDepth = 512;

// Members of an object are looked up through a hash index once it has this
// many; below, a scan is quicker.
constexpr std::size_t kIndexFrom = 16;

// The characters the parser reads, with the place of its last read kept
// where the builder can see it: a number's text is found from there.
struct TrackedChars {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    const char* at = nullptr;
    const char** read_to = nullptr;
    reference operator*() const { return *at; }
    TrackedChars& operator++() {
        *read_to = ++at;
        return *this;
    }
    TrackedChars operator++(int) {
        TrackedChars before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackedChars& o) const { return at == o.at; }
    bool operator!=(const TrackedChars& o) const { return at != o.at; }
};

using Members = std::vector<std::pair<const std::string, OrderedJson>>;

// Builds the document in one pass: members are appended without the
// ordered map's scan for an equal key (which made large objects quadratic);
// a repeated key is found through an index instead, and the later value
// takes the first one's place, as the library's own reader does.
class Builder {
public:
    Builder(const char* begin, const char** read_to) : begin_(begin), read_to_(read_to) {}

    OrderedJson root;
    bool duplicates = false;
    std::string error;

    bool null() { return put(nullptr); }
    bool boolean(bool b) { return put(b); }
    bool number_integer(std::int64_t v) {
        // The parser gives "-0" as the integer 0; its text keeps the sign.
        if (v == 0 && negative_zero()) return put(number_text("-0"));
        return put(v);
    }
    bool number_unsigned(std::uint64_t v) { return put(v); }
    // Fractions, exponents and integers past 64 bits keep the text they had.
    bool number_float(double, const std::string& text) { return put(number_text(text)); }
    bool string(std::string& s) { return put(std::move(s)); }
    bool binary(OrderedJson::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(OrderedJson::object()); }
    bool start_array(std::size_t) { return open(OrderedJson::array()); }
    bool too_deep = false;
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& k) {
        Open& top = stack_.back();
        Members& members = top.value->get_ref<OrderedJson::object_t&>();
        members.emplace_back(std::move(k), nullptr);
        const std::size_t added = members.size() - 1;
        std::optional<std::size_t> earlier;
        if (top.index) {
            auto [it, inserted] = top.index->insert(added);
            if (!inserted) earlier = *it;
        } else {
            for (std::size_t i = 0; i < added && !earlier; ++i)
                if (members[i].first == members[added].first) earlier = i;
            if (!earlier && members.size() >= kIndexFrom) {
                top.index = std::make_unique<Index>(members.size() * 2, KeyHash{&members}, KeyEqual{&members});
                for (std::size_t i = 0; i < members.size(); ++i) top.index->insert(i);
            }
        }
        if (earlier) {
            duplicates = true;
            members.pop_back();
            slot_ = &members[*earlier].second;
        } else {
            slot_ = &members[added].second;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error = e.what();
        return false;
    }

private:
    struct KeyHash {
        const Members* members;
        std::size_t operator()(std::size_t i) const { return std::hash<std::string_view>()((*members)[i].first); }
    };
    struct KeyEqual {
        const Members* members;
        bool operator()(std::size_t a, std::size_t b) const { return (*members)[a].first == (*members)[b].first; }
    };
    using Index = std::unordered_set<std::size_t, KeyHash, KeyEqual>;
    struct Open {
        OrderedJson* value;
        std::unique_ptr<Index> index;
    };

    static OrderedJson number_text(std::string_view text) {
        return OrderedJson::binary(std::vector<std::uint8_t>(text.begin(), text.end()), JSON_NUMBER_TEXT);
    }

    // The parser has read one character past the number, unless the text
    // ended there; the number's digits come just before.
    bool negative_zero() const {
        const char* end = *read_to_;
        if (end > begin_ && !(end[-1] >= '0' && end[-1] <= '9')) --end;
        const char* start = end;
        while (start > begin_ && start[-1] >= '0' && start[-1] <= '9') --start;
        return start > begin_ && start[-1] == '-';
    }

    template <class V>
    OrderedJson* place(V&& v) {
        if (stack_.empty()) {
            root = std::forward<V>(v);
            return &root;
        }
        OrderedJson& top = *stack_.back().value;
        if (top.is_array()) {
            auto& items = top.get_ref<OrderedJson::array_t&>();
            items.emplace_back(std::forward<V>(v));
            return &items.back();
        }
        *slot_ = std::forward<V>(v);
        return slot_;
    }
    template <class V>
    bool put(V&& v) {
        place(std::forward<V>(v));
        return true;
    }
    bool open(OrderedJson empty) {
        if (stack_.size() >= kMaxDepth) {
            too_deep = true;
            return false;
        }
        stack_.push_back({place(std::move(empty)), nullptr});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    const char* begin_;
    const char** read_to_;
    std::vector<Open> stack_;
    OrderedJson* slot_ = nullptr;
};

// Strict parse; `duplicates` tells whether an object named a member twice.
std::expected<OrderedJson, std::string> strict_parse(std::string_view text, bool* duplicates) {
    const char* read_to = text.data();
    Builder builder(text.data(), &read_to);
    try {
        const bool ok = OrderedJson::sax_parse(TrackedChars{text.data(), &read_to},
                                               TrackedChars{text.data() + text.size(), &read_to}, &builder);
        if (builder.too_deep) return std::unexpected(std::string("the document is nested too deeply"));
        if (!ok) return std::unexpected(builder.error.empty() ? std::string("the document cannot be read") : builder.error);
    } catch (const OrderedJson::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (duplicates) *duplicates = builder.duplicates;
    return std::move(builder.root);
}

// Reads a document only as far as needed to tell whether it holds nothing
// but objects once the entry at the key path is left out.
class OnlyEntryCheck {
public:
    explicit OnlyEntryCheck(std::span<const std::string> key_path) : key_path_(key_path) {}

    bool other = false;  // a value that is not ours: the answer is no

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(std::int64_t) { return value(); }
    bool number_unsigned(std::uint64_t) { return value(); }
    bool number_float(double, const std::string&) { return value(); }
    bool string(std::string&) { return value(); }
    bool binary(OrderedJson::binary_t&) { return value(); }
    bool start_object(std::size_t) {
        if (inside_) return enter();
        if (!started_) return started_ = true;
        if (at_entry()) return enter();
        if (path_.size() >= kMaxDepth) return false;
        path_.push_back(std::move(pending_));
        return true;
    }
    bool end_object() {
        if (inside_) --inside_;
        else if (!path_.empty()) path_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (inside_ || at_entry()) return enter();
        return value();
    }
    bool end_array() {
        --inside_;
        return true;
    }
    bool key(std::string& k) {
        if (!inside_) pending_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool value() {
        if (inside_ || (started_ && at_entry())) return true;
        other = true;
        return false;
    }
    bool enter() {
        if (inside_ >= kMaxDepth) return false;
        ++inside_;
        return true;
    }
    bool at_entry() const {
        return pending_ == SERVER_NAME && path_.size() == key_path_.size() &&
               std::equal(path_.begin(), path_.end(), key_path_.begin());
    }

    std::span<const std::string> key_path_;
    std::vector<std::string> path_;
    std::string pending_;
    std::size_t inside_ = 0;
    bool started_ = false;
};

bool ends_comment_free_close(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size()) {
        const char c = text[i];
        if (is_ascii_space(c)) {
            ++i;
        } else if (text.substr(i, 2) == "//") {
            auto nl = text.find('\n', i);
            if (nl == std::string_view::npos) return false;
            i = nl;
        } else if (text.substr(i, 2) == "/*") {
            auto close = text.find("*/", i + 2);
            if (close == std::string_view::npos) return false;
            i = close + 2;
        } else {
            return c == '}' || c == ']';
        }
    }
    return false;
}

}  // namespace

bool is_blank_text(std::string_view text) { return trim_ascii_space(text).empty(); }

std::expected<std::string, std::string> read_config_text(const fs::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) {
        if (bytes.error().code == std::errc::no_such_file_or_directory) return std::string();
        return std::unexpected(fmt::format("{}: {}", to_valid_utf8(path.string()), bytes.error().message()));
    }
    if (!is_valid_utf8(*bytes))
        return std::unexpected(fmt::format("{}: the file is not UTF-8 text", to_valid_utf8(path.string())));
    return std::move(*bytes);
}

std::string strip_json_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            out += c;
            ++i;
            while (i < text.size()) {
                const char s = text[i];
                out += s;
                ++i;
                if (s == '\\' && i < text.size()) {
                    out += text[i];
                    ++i;
                } else if (s == '"') {
                    break;
                }
            }
        } else if (text.substr(i, 2) == "/*") {
            auto close = text.find("*/", i + 2);
            i = close == std::string_view::npos ? text.size() : close + 2;
        } else if (text.substr(i, 2) == "//") {
            auto nl = text.find('\n', i);
            i = nl == std::string_view::npos ? text.size() : nl;
        } else if (c == ',' && ends_comment_free_close(text, i + 1)) {
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::expected<JsonRead, std::string> read_json_config_checked(std::string_view text) {
    text = skip_utf8_bom(text);
    bool duplicates = false;
    if (auto strict = strict_parse(text, &duplicates)) return JsonRead{std::move(*strict), duplicates};
    auto cleaned = strict_parse(strip_json_comments(text), nullptr);
    if (!cleaned) return std::unexpected(std::move(cleaned.error()));
    return JsonRead{std::move(*cleaned), true};
}

bool json_holds_only_entry(std::string_view text, std::span<const std::string> key_path) {
    text = skip_utf8_bom(text);
    auto check = [&](std::string_view t) -> std::optional<bool> {
        OnlyEntryCheck sax(key_path);
        try {
            if (OrderedJson::sax_parse(t.begin(), t.end(), &sax)) return true;
        } catch (const OrderedJson::exception&) {
        }
        if (sax.other) return false;
        return std::nullopt;
    };
    if (auto strict = check(text)) return *strict;
    return check(strip_json_comments(text)).value_or(false);
}

std::expected<OrderedJson, std::string> read_json_config(std::string_view text) {
    auto read = read_json_config_checked(text);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::move(read->value);
}

bool config_has_comments(std::string_view text) {
    text = skip_utf8_bom(text);
    if (is_blank_text(text)) return false;
    bool duplicates = false;
    auto strict = strict_parse(text, &duplicates);
    return !strict || duplicates;
}

namespace {

// The characters of a string between its quotes.
void append_escaped(std::string& out, std::string_view s) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const Utf8Char ch = utf8_char_at(s, i);
            if (ch.code == U'\uFFFD' && ch.length == 1) {
                // Not UTF-8 (a name from outside, say): the rest goes repaired.
                out.append(s, run, i - run);
                append_escaped(out, to_valid_utf8(s.substr(i)));
                return;
            }
            i += ch.length - 1;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s, run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(esc, sizeof esc);
            }
        }
    }
    out.append(s, run, s.size() - run);
}

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    append_escaped(out, s);
    out += '"';
}

void append_indent(std::string& out, std::size_t depth) { out.append(2 * depth, ' '); }

template <class Int>
void append_integer(std::string& out, Int v) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, end);
}

void append_pretty(std::string& out, const OrderedJson& v, std::size_t depth) {
    switch (v.type()) {
        case OrderedJson::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            bool first = true;
            for (const auto& [key, member] : v.get_ref<const OrderedJson::object_t&>()) {
                if (!first) out += ",\n";
                first = false;
                append_indent(out, depth + 1);
                append_json_string(out, key);
                out += ": ";
                append_pretty(out, member, depth + 1);
            }
            out += '\n';
            append_indent(out, depth);
            out += '}';
            return;
        }
        case OrderedJson::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            bool first = true;
            for (const auto& item : v.get_ref<const OrderedJson::array_t&>()) {
                if (!first) out += ",\n";
                first = false;
                append_indent(out, depth + 1);
                append_pretty(out, item, depth + 1);
            }
            out += '\n';
            append_indent(out, depth);
            out += ']';
            return;
        }
        case OrderedJson::value_t::string: append_json_string(out, v.get_ref<const std::string&>()); return;
        case OrderedJson::value_t::number_integer: append_integer(out, v.get<std::int64_t>()); return;
        case OrderedJson::value_t::number_unsigned: append_integer(out, v.get<std::uint64_t>()); return;
        case OrderedJson::value_t::binary: {
            const auto& bytes = v.get_binary();
            if (bytes.has_subtype() && bytes.subtype() == JSON_NUMBER_TEXT) {
                out.append(bytes.begin(), bytes.end());
                return;
            }
            break;
        }
        default: break;
    }
    out += v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace

std::string pretty_json(const OrderedJson& value, std::size_t size_hint) {
    std::string out;
    out.reserve(size_hint);
    append_pretty(out, value, 0);
    return out;
}

bool json_equal(const OrderedJson& a, const OrderedJson& b) {
    if (a.is_number_integer() && b.is_number_integer()) {
        if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
        const auto& u = a.is_number_unsigned() ? a : b;
        const auto& s = a.is_number_unsigned() ? b : a;
        return s.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
    }
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a.items()) {
            auto it = b.find(key);
            if (it == b.end() || !json_equal(value, *it)) return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!json_equal(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

void remove_server_entry(OrderedJson& object) {
    if (object.is_object()) object.erase(std::string(SERVER_NAME));
}

bool only_empty_objects(const OrderedJson& value) {
    if (!value.is_object()) return false;
    for (const auto& [key, member] : value.items())
        if (!only_empty_objects(member)) return false;
    return true;
}

}  // namespace zk
