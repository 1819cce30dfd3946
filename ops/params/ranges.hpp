#pragma once
// A number field's range as texts show it, read off the record descriptor.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "ops/params/describe.hpp"
#include "platform/text.hpp"

namespace zk {

namespace range_detail {

// A number as the messages write it: 2, 0.25, -1.5.
template <class T>
std::string number_text(T value) {
    if constexpr (std::is_integral_v<T>) return fmt::format("{}", value);
    else return shortest_decimal(value);
}

// The number type of a field, optional or not; void for other types.
template <class T>
struct Number {
    using type = std::conditional_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, T, void>;
};
template <class T>
struct Number<std::optional<T>> : Number<T> {};

template <class Field>
using NumberOf = typename Number<typename std::remove_cvref_t<Field>::Type>::type;

}  // namespace range_detail

// "MIN..MAX" of R's field NAME, in the field's own numbers; empty for a
// field without a closed range.
template <ParamRecord R>
std::string range_text(std::string_view name) {
    std::string text;
    for_each_field<R>([&](const auto& field) {
        using T = range_detail::NumberOf<decltype(field)>;
        if constexpr (!std::is_void_v<T>) {
            if (field.name == name && field.range && field.range->closed())
                text = fmt::format("{}..{}", range_detail::number_text(static_cast<T>(field.range->min)),
                                   range_detail::number_text(static_cast<T>(field.range->max)));
        }
    });
    return text;
}

}  // namespace zk
