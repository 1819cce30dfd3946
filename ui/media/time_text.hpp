#pragma once
// The one way times are written in the editors, and the reading of a time
// typed into a time field.
#include <optional>
#include <string>
#include <string_view>

namespace zk {

// 0:07.50, 12:03.04, 1:00:00.00: hundredths rounded, halves away from zero;
// negative times and NaN write 0:00.00.
std::string format_time(double seconds);

// "90", "1:30", "1:02:03.5", "0,25": colon-separated parts, each a
// non-negative decimal (a comma counts as the point), folded base 60.
// Nothing for an empty text or any part that does not read.
std::optional<double> parse_time_text(std::string_view text);

struct TimeFieldResult {
    bool changed = false;
    double value = 0.0;
};

// What a time field gives when it loses focus with `typed` in it: the typed
// time clamped to 0..max, or the old value when the text does not read.
TimeFieldResult time_field_commit(std::string_view typed, double value, double max);

}  // namespace zk
