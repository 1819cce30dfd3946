#pragma once
// The range check of a number field, read off the record descriptor, with
// the one text of a value outside it.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "ops/edit/edit_error.hpp"
#include "ops/params/ranges.hpp"

namespace zk {

// "VALUE: use MIN to MAX" on the field NAME of R when its value lies outside
// its range (not-a-number too); none inside, unset, or without a closed
// range (the edit checks a one-sided one with its own words).
template <ParamRecord R>
std::optional<EditError> range_fault(const R& record, std::string_view name) {
    std::optional<EditError> fault;
    for_each_field<R>([&](const auto& field) {
        using T = range_detail::NumberOf<decltype(field)>;
        if constexpr (!std::is_void_v<T>) {
            if (field.name != name || !field.range || !field.range->closed()) return;
            const std::optional<T> value = record.*field.member;
            if (!value) return;
            const T low = static_cast<T>(field.range->min), high = static_cast<T>(field.range->max);
            if (!(*value >= low && *value <= high))
                fault = field_error(std::string(name),
                                    fmt::format("{}: use {} to {}", range_detail::number_text(*value),
                                                range_detail::number_text(low), range_detail::number_text(high)));
        }
    });
    return fault;
}

}  // namespace zk
