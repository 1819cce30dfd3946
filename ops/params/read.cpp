/*
 * Builds the texts of the reading faults. The reader templates extend a path with `member_path`
 * and `element_path` as they descend, and on a fault pair it with one of the detail functions,
 * which word the value found and what was expected; `ParamFault::message` joins the two. The
 * functions share no state and can be called in any order.
 */
#include "ops/params/read.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>

namespace zk {

// A custom reader that returns a finished message is stored with an empty path, so no second path
// is put in front of it.
std::string ParamFault::message() const {
    if (path.empty()) return detail;
    return path + ": " + detail;
}

std::string member_path(std::string_view path, std::string_view key) {
    if (path.empty()) return std::string(key);
    std::string out(path);
    out += '.';
    out += key;
    return out;
}

// No dot goes before the bracket, so a member of the second area reads `areas[1].w`, and an
// element at the top is just `[0]`.
std::string element_path(std::string_view path, std::size_t index) {
    return fmt::format("{}[{}]", path, index);
}

// Takes the digits and the exponent apart and sets the point again. 1500 arrives as `1.5e+03`:
// digits `15`, exponent 3, point 4, so two zeros are added and the result is `1500.0`.
std::string float_found_text(double value) {
    char buf[64];
    // The shortest digits that read back as the same double, in scientific form.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const auto e = text.find('e');
    if (e == std::string_view::npos) return std::string(text);  // inf, nan
    std::string sign;
    std::string_view mantissa = text.substr(0, e);
    if (!mantissa.empty() && mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    // `atoi` needs a terminated string, which a view into the buffer is not, hence the copy. It
    // takes the sign and leading zeros of `+03` or `-05`.
    const int exp10 = std::atoi(std::string(text.substr(e + 1)).c_str());
    // Where the decimal point falls after the digits' first place.
    const int point = exp10 + 1;
    const int len = static_cast<int>(digits.size());
    // Plain decimals from 0.0000d up to sixteen integer digits, an exponent beyond.
    if (point > 0 && point <= 16) {
        if (len <= point) return sign + digits + std::string(static_cast<std::size_t>(point - len), '0') + ".0";
        // The point falls inside the digits: 12.5 has digits `125` and point 2.
        return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." +
               digits.substr(static_cast<std::size_t>(point));
    }
    // 0.001 has point -2, so two zeros go before its digit. The limit is 0.00001 with point -4;
    // 0.000001 comes out as `1e-6`.
    if (point <= 0 && point > -5) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    std::string out = sign + digits.substr(0, 1);
    if (len > 1) out += "." + digits.substr(1);
    return out + "e" + std::to_string(exp10);
}

std::string found_text(const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::null:
        case T::discarded: return "null";
        case T::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case T::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case T::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case T::number_float: return fmt::format("floating point `{}`", float_found_text(value.get<double>()));
        case T::string:
            // `dump` adds the quotes and escapes. Its default error handler would throw on invalid
            // UTF-8, so a bad string would raise an exception instead of being reported.
            return "string " + quoted_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        case T::array: return "sequence";
        case T::object: return "map";
        case T::binary: return "byte array";
    }
    return "null";
}

// An empty list would give a bare "one of ", so `unknown_field_detail` handles that case before
// calling.
std::string expected_names(std::span<const std::string_view> names) {
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

std::string unknown_field_detail(std::string_view key, std::span<const std::string_view> fields) {
    if (fields.empty()) return fmt::format("unknown field `{}`, there are no fields", quoted_text(key));
    return fmt::format("unknown field `{}`, expected {}", quoted_text(key), expected_names(fields));
}

std::string missing_field_detail(std::string_view field) { return fmt::format("missing field `{}`", field); }

// For a value of the wrong kind: 2.0 for a u32 is an invalid type, since whole numbers are not
// taken from floating point, while -1 is an invalid value.
std::string invalid_type_detail(const nlohmann::json& found, std::string_view want) {
    return fmt::format("invalid type: {}, expected {}", found_text(found), want);
}

std::string invalid_value_detail(const nlohmann::json& found, std::string_view want) {
    return fmt::format("invalid value: {}, expected {}", found_text(found), want);
}

std::string invalid_length_detail(std::size_t count, std::string_view want) {
    return fmt::format("invalid length {}, expected {}", count, want);
}

std::string unknown_variant_detail(std::string_view word, std::span<const std::string_view> words) {
    return fmt::format("unknown variant `{}`, expected {}", quoted_text(word), expected_names(words));
}

}  // namespace zk
