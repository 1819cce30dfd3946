#include "core/ai_apps/json_config.hpp"

#include <cerrno>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "platform/io.hpp"
#include "platform/text.hpp"

namespace fs = std::filesystem;

namespace zk {
namespace {

// Deeper documents are refused: writing and comparing them recurses.
constexpr std::size_t kMaxDepth = 512;

// Strict parse; `duplicates` tells whether an object named a member twice.
std::expected<OrderedJson, std::string> strict_parse(std::string_view text, bool* duplicates) {
    if (json_nesting_past(text, kMaxDepth)) return std::unexpected(std::string("the document is nested too deeply"));
    try {
        if (!duplicates) return OrderedJson::parse(text);
        std::vector<std::set<std::string>> seen;
        auto watch = [&](int, OrderedJson::parse_event_t event, OrderedJson& parsed) {
            switch (event) {
                case OrderedJson::parse_event_t::object_start: seen.emplace_back(); break;
                case OrderedJson::parse_event_t::object_end:
                    if (!seen.empty()) seen.pop_back();
                    break;
                case OrderedJson::parse_event_t::key:
                    if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second) *duplicates = true;
                    break;
                default: break;
            }
            return true;
        };
        return OrderedJson::parse(text, watch);
    } catch (const OrderedJson::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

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

std::expected<OrderedJson, std::string> read_json_config(std::string_view text) {
    text = skip_utf8_bom(text);
    if (auto strict = strict_parse(text, nullptr)) return strict;
    return strict_parse(strip_json_comments(text), nullptr);
}

bool config_has_comments(std::string_view text) {
    text = skip_utf8_bom(text);
    if (is_blank_text(text)) return false;
    bool duplicates = false;
    auto strict = strict_parse(text, &duplicates);
    return !strict || duplicates;
}

std::string pretty_json(const OrderedJson& value) {
    return value.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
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
