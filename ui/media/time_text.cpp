#include "ui/media/time_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "platform/text.hpp"

namespace zk {

std::string format_time(double seconds) {
    const double hundredths = std::round(std::max(seconds, 0.0) * 100.0);  // NaN gives NaN here
    std::uint64_t c = 0;
    if (hundredths >= 18446744073709551615.0) c = std::numeric_limits<std::uint64_t>::max();
    else if (hundredths > 0) c = static_cast<std::uint64_t>(hundredths);
    const std::uint64_t hours = c / 360000, minutes = c / 6000 % 60, secs = c / 100 % 60, rest = c % 100;
    if (c < 360000) return fmt::format("{}:{:02}.{:02}", minutes, secs, rest);
    return fmt::format("{}:{:02}:{:02}.{:02}", hours, minutes, secs, rest);
}

std::optional<double> parse_time_text(std::string_view text) {
    text = trim_ascii_space(text);
    if (text.empty()) return std::nullopt;
    double total = 0.0;
    for (auto raw : split_at(text, ':')) {
        std::string part(trim_ascii_space(raw));
        for (char& c : part)
            if (c == ',') c = '.';
        double v = 0.0;
        const char* end = part.data() + part.size();
        auto [ptr, ec] = std::from_chars(part.data(), end, v);
        if (part.empty() || ec != std::errc{} || ptr != end || !std::isfinite(v) || v < 0.0) return std::nullopt;
        total = total * 60.0 + v;
    }
    return total;
}

TimeFieldResult time_field_commit(std::string_view typed, double value, double max) {
    auto total = parse_time_text(typed);
    if (!total) return {false, value};
    const double next = std::clamp(*total, 0.0, std::max(max, 0.0));
    return {std::abs(next - value) > 0.000001, next};
}

}  // namespace zk
