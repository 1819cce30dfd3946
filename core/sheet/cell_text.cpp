// Typing delimited fields and showing cells as text.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "core/sheet/internal.hpp"
#include "core/sheet/sheet.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

// Optional sign, digits with at most one point (at least one digit), optional
// exponent with its own optional sign and at least one digit.
bool is_decimal_float(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (i == s.size()) return true;
    if (s[i] != 'e' && s[i] != 'E') return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++exp_digits;
    return exp_digits > 0 && i == s.size();
}

}  // namespace

namespace sheet_detail {

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

}  // namespace sheet_detail

namespace {

constexpr std::int64_t SERIAL_EPOCH_TO_UNIX_DAYS = 25569;
// Far beyond any calendar a workbook can hold; keeps the day arithmetic exact.
constexpr double MAX_DATE_SERIAL = 1e12;

}  // namespace

Cell cell_from_text(std::string_view field, bool quoted) {
    if (field.empty()) return Cell::empty();
    if (quoted || field.front() == '+') return Cell::text(std::string(field));
    const size_t signs = field.find_first_not_of("+-");
    const std::string_view rest = signs == std::string_view::npos ? std::string_view{} : field.substr(signs);
    if (rest.size() >= 2 && rest.front() == '0' && rest.substr(0, 2) != "0.") return Cell::text(std::string(field));
    if (is_ascii_space(field.front()) || is_ascii_space(field.back())) return Cell::text(std::string(field));
    if (field.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return Cell::text(std::string(field));
    if (!is_decimal_float(field)) return Cell::text(std::string(field));
    double value = 0;
    auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as (nearly) zero; overflow is infinite and stays text.
        const std::string copy(field);
        value = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc{} || ptr != field.data() + field.size()) {
        return Cell::text(std::string(field));
    }
    if (std::isinf(value)) return Cell::text(std::string(field));
    return Cell::number(value);
}

std::string format_number(double value) {
    if (std::fabs(value) < 1e15 && value == std::trunc(value))
        return fmt::format("{}", static_cast<std::int64_t>(value));
    return shortest_decimal(value);
}

std::string format_serial_date(double serial, bool has_time, char separator) {
    if (!std::isfinite(serial) || std::fabs(serial) > MAX_DATE_SERIAL) return format_number(serial);
    const auto day = static_cast<std::int64_t>(std::floor(serial));
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    sheet_detail::civil_from_days(day - SERIAL_EPOCH_TO_UNIX_DAYS, y, m, d);
    std::string out = fmt::format("{:04}-{:02}-{:02}", y, m, d);
    if (has_time) {
        const auto s = static_cast<std::int64_t>(std::round((serial - static_cast<double>(day)) * 86400.0));
        out += separator;
        out += fmt::format("{:02}:{:02}:{:02}", s / 3600, (s / 60) % 60, s % 60);
    }
    return out;
}

std::string cell_display_text(const Cell& cell) {
    struct Show {
        std::string operator()(const Cell::Empty&) const { return {}; }
        std::string operator()(const Cell::Number& n) const { return format_number(n.value); }
        std::string operator()(const Cell::Text& t) const { return t.value; }
        std::string operator()(const Cell::Bool& b) const { return b.value ? "TRUE" : "FALSE"; }
        std::string operator()(const Cell::Date& d) const { return format_serial_date(d.serial, d.has_time, ' '); }
    };
    return std::visit(Show{}, cell.value);
}

}  // namespace zk
