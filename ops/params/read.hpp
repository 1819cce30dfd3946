#pragma once
// The one JSON reader of the parameter records. It checks the form of a value
// only (names, JSON types, presence) and fills in the defaults; ranges and
// rules between fields belong to the run of the edit.
//
// Every fault is one message, "PATH: DETAIL": the place of the value in which
// it arose (the deepest one) and what is wrong, with the FOUND and WANT words
// below. Hand-read types (a `CustomParam` specialisation) use the same
// helpers so that their texts and paths follow the same rules.
#include <nlohmann/json.hpp>

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ops/params/describe.hpp"
#include "platform/try.hpp"

namespace zk {

// A reading fault. An empty path means the value read as a whole (the
// parameters object itself); its message is then the detail alone.
struct ParamFault {
    std::string path;
    std::string detail;

    std::string message() const;
    bool operator==(const ParamFault&) const = default;
};

template <class T>
using ParamRead = std::expected<T, ParamFault>;

// Paths: a member adds ".KEY" (the key alone at the top), an element "[I]".
std::string member_path(std::string_view path, std::string_view key);
std::string element_path(std::string_view path, std::size_t index);

// FOUND: "null", "boolean `true`", "integer `-1`", "floating point `2.0`",
// "string \"…\"" (escaped, invalid UTF-8 replaced), "sequence", "map".
std::string found_text(const nlohmann::json& value);
// A floating-point number in its shortest round-trip form that always shows
// a point or an exponent: 2.0, 1.5, 0.001, 1e21, 1.8446744073709552e19.
std::string float_found_text(double value);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names);

// The details of the faults.
std::string unknown_field_detail(std::string_view key, std::span<const std::string_view> fields);
std::string missing_field_detail(std::string_view field);
std::string invalid_type_detail(const nlohmann::json& found, std::string_view want);
std::string invalid_value_detail(const nlohmann::json& found, std::string_view want);
std::string invalid_length_detail(std::size_t count, std::string_view want);
std::string unknown_variant_detail(std::string_view word, std::span<const std::string_view> words);

// The field names of a record in declaration order.
template <ParamRecord R>
constexpr auto field_names() {
    return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
                      R::fields());
}

// The words of a word list in list order.
template <WordListEnum E>
constexpr auto word_names() {
    constexpr auto& words = WordList<E>::words;
    std::array<std::string_view, std::size(words)> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = words[i].word;
    return out;
}

namespace param_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsTextMap : std::false_type {};
template <class T, class C, class A>
struct IsTextMap<std::map<std::string, T, C, A>> : std::true_type {};

template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

template <class T>
concept UnsignedWhole = std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>;

template <class T>
concept CustomRead = CustomParamType<T> && requires(const nlohmann::json& v, const std::string& p) {
    CustomParam<T>::read(v, p);
};

// The width's own name: "u32", "usize".
template <UnsignedWhole T>
constexpr std::string_view width_name() {
    if constexpr (std::is_same_v<T, std::size_t>) return "usize";
    else if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
}

}  // namespace param_detail

// WANT: what a value of the type must be.
template <class T>
std::string want_text() {
    using namespace param_detail;
    if constexpr (IsOptional<T>::value) return want_text<typename T::value_type>();
    else if constexpr (std::is_same_v<T, bool>) return "a boolean";
    else if constexpr (UnsignedWhole<T>) return std::string(width_name<T>());
    else if constexpr (std::is_same_v<T, float>) return "f32";
    else if constexpr (std::is_same_v<T, double>) return "f64";
    else if constexpr (std::is_same_v<T, std::string>) return "a string";
    else if constexpr (std::is_same_v<T, std::filesystem::path>) return "path string";
    else if constexpr (IsVector<T>::value) return "a sequence";
    else if constexpr (IsTextMap<T>::value) return "a map";
    else if constexpr (IsArray<T>::value) return "a tuple of size " + std::to_string(std::tuple_size_v<T>);
    else if constexpr (WordListEnum<T>) return "string or map";
    else if constexpr (ParamRecord<T>) return "struct " + std::string(T::record_name);
    else static_assert(sizeof(T) == 0, "no JSON reading for this field type");
}

template <class T>
ParamRead<T> read_value(const nlohmann::json& value, const std::string& path);

template <ParamRecord R>
ParamRead<R> read_record_object(const nlohmann::json& object, const std::string& path);

template <ParamRecord R>
ParamRead<R> read_record_array(const nlohmann::json& array, const std::string& path);

// The whole message instead of the fault, for callers that only show it.
template <class T>
std::expected<T, std::string> read_param(const nlohmann::json& value, const std::string& path) {
    auto r = read_value<T>(value, path);
    if (!r) return std::unexpected(r.error().message());
    return std::move(*r);
}

namespace param_detail {

inline std::unexpected<ParamFault> fault(std::string path, std::string detail) {
    return std::unexpected(ParamFault{std::move(path), std::move(detail)});
}

template <class T>
std::unexpected<ParamFault> type_fault(const nlohmann::json& value, const std::string& path) {
    return fault(path, invalid_type_detail(value, want_text<T>()));
}

template <UnsignedWhole T>
ParamRead<T> read_whole(const nlohmann::json& value, const std::string& path) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::numeric_limits<T>::max()) return fault(path, invalid_value_detail(value, want_text<T>()));
        return static_cast<T>(u);
    }
    if (value.is_number_integer()) {
        const auto i = value.get<std::int64_t>();
        if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max())
            return fault(path, invalid_value_detail(value, want_text<T>()));
        return static_cast<T>(i);
    }
    return type_fault<T>(value, path);
}

// A number beyond the f32 range is refused here: converting it would be
// undefined. Numbers that round to the largest f32 are taken as it.
inline ParamRead<float> read_f32(const nlohmann::json& value, const std::string& path) {
    if (!value.is_number()) return type_fault<float>(value, path);
    const double d = value.get<double>();
    // Halfway between FLT_MAX and the next power of two: the rounding limit.
    constexpr double round_limit = 0x1.ffffffp127;
    if (d != d || d == std::numeric_limits<double>::infinity() || d == -std::numeric_limits<double>::infinity())
        return static_cast<float>(d);
    if (d >= round_limit || d <= -round_limit) return fault(path, invalid_value_detail(value, "f32"));
    if (d > FLT_MAX) return FLT_MAX;
    if (d < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(d);
}

template <WordListEnum E>
ParamRead<E> read_word(const nlohmann::json& value, const std::string& path) {
    constexpr auto words = word_names<E>();
    auto pick = [&](std::string_view word) -> ParamRead<E> {
        for (const auto& w : WordList<E>::words)
            if (w.word == word) return w.value;
        return fault(path, unknown_variant_detail(word, words));
    };
    if (value.is_string()) return pick(value.get_ref<const std::string&>());
    if (value.is_object()) {
        if (value.size() != 1) return fault(path, invalid_value_detail(value, "map with a single key"));
        const auto it = value.begin();
        auto word = pick(it.key());
        if (!word) return word;
        if (!it.value().is_null()) return fault(member_path(path, it.key()), invalid_type_detail(it.value(), "null"));
        return word;
    }
    return type_fault<E>(value, path);
}

template <class R, class Field>
ParamRead<void> read_into(R& record, const Field& field, const nlohmann::json& value, const std::string& path) {
    auto r = TRY(read_value<typename Field::Type>(value, path));
    record.*(field.member) = std::move(r);
    return {};
}

// Fields not given, in declaration order: required ones are missing, optional
// ones stay unset, the others keep the record's own default.
template <class R, class Field>
ParamRead<void> settle_absent(R& record, const Field& field, const std::string& missing_path,
                              const std::string& missing_detail) {
    switch (field.presence) {
        case Presence::Required: return fault(missing_path, missing_detail);
        case Presence::Optional:
            if constexpr (IsOptional<typename Field::Type>::value) record.*(field.member) = std::nullopt;
            return {};
        case Presence::Defaulted: return {};
    }
    return {};
}

template <class T>
ParamRead<T> read_custom(const nlohmann::json& value, const std::string& path) {
    auto r = CustomParam<T>::read(value, path);
    using Error = typename decltype(r)::error_type;
    if (r) return std::move(*r);
    if constexpr (std::is_same_v<Error, ParamFault>) return std::unexpected(std::move(r.error()));
    else return fault({}, std::move(r.error()));  // already the whole message
}

}  // namespace param_detail

template <ParamRecord R>
ParamRead<R> read_record_object(const nlohmann::json& object, const std::string& path) {
    using namespace param_detail;
    constexpr std::size_t count = field_count<R>();
    R record{};
    std::array<bool, count> given{};
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        const std::string value_path = member_path(path, key);
        bool known = false;
        ParamRead<void> read;
        std::size_t index = 0;
        std::apply(
            [&](const auto&... field) {
                (void)((field.name == key ? (known = true, given[index] = true,
                                             read = read_into(record, field, it.value(), value_path), true)
                                          : (++index, false)) ||
                       ...);
            },
            R::fields());
        if (!known) return fault(value_path, unknown_field_detail(key, field_names<R>()));
        TRY(std::move(read));
    }
    ParamRead<void> settled;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... field) {
            (void)(((given[index++] ? true
                                    : (settled = settle_absent(record, field, path, missing_field_detail(field.name)),
                                       settled.has_value()))) &&
                   ...);
        },
        R::fields());
    TRY(std::move(settled));
    return record;
}

template <ParamRecord R>
ParamRead<R> read_record_array(const nlohmann::json& array, const std::string& path) {
    using namespace param_detail;
    constexpr std::size_t count = field_count<R>();
    const std::size_t n = array.size();
    R record{};
    ParamRead<void> read;
    std::size_t index = 0;
    const std::string short_detail =
        invalid_length_detail(n, "struct " + std::string(R::record_name) + " with " + std::to_string(count) + " elements");
    std::apply(
        [&](const auto&... field) {
            (void)(((index < n ? (read = read_into(record, field, array[index], element_path(path, index)))
                               : (read = settle_absent(record, field, path, short_detail)),
                     ++index, read.has_value())) &&
                   ...);
        },
        R::fields());
    TRY(std::move(read));
    if (n > count) return fault(path, invalid_length_detail(n, "fewer elements in array"));
    return record;
}

template <class T>
ParamRead<T> read_value(const nlohmann::json& value, const std::string& path) {
    using namespace param_detail;
    if constexpr (CustomRead<T>) {
        return read_custom<T>(value, path);
    } else if constexpr (IsOptional<T>::value) {
        if (value.is_null()) return T{};
        auto r = TRY(read_value<typename T::value_type>(value, path));
        return T{std::move(r)};
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return type_fault<T>(value, path);
        return value.get<bool>();
    } else if constexpr (UnsignedWhole<T>) {
        return read_whole<T>(value, path);
    } else if constexpr (std::is_same_v<T, float>) {
        return read_f32(value, path);
    } else if constexpr (std::is_same_v<T, double>) {
        if (!value.is_number()) return type_fault<T>(value, path);
        return value.get<double>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return type_fault<T>(value, path);
        return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        if (!value.is_string()) return type_fault<T>(value, path);
        return std::filesystem::path(value.get_ref<const std::string&>());
    } else if constexpr (IsVector<T>::value) {
        if (!value.is_array()) return type_fault<T>(value, path);
        T out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto r = TRY(read_value<typename T::value_type>(value[i], element_path(path, i)));
            out.push_back(std::move(r));
        }
        return out;
    } else if constexpr (IsTextMap<T>::value) {
        if (!value.is_object()) return type_fault<T>(value, path);
        T out;
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto r = TRY(read_value<typename T::mapped_type>(it.value(), member_path(path, it.key())));
            out.emplace(it.key(), std::move(r));
        }
        return out;
    } else if constexpr (IsArray<T>::value) {
        constexpr std::size_t n = std::tuple_size_v<T>;
        if (!value.is_array()) return type_fault<T>(value, path);
        T out{};
        for (std::size_t i = 0; i < n; ++i) {
            if (i >= value.size()) return fault(path, invalid_length_detail(value.size(), want_text<T>()));
            out[i] = TRY(read_value<typename T::value_type>(value[i], element_path(path, i)));
        }
        if (value.size() > n) return fault(path, invalid_length_detail(value.size(), "fewer elements in array"));
        return out;
    } else if constexpr (WordListEnum<T>) {
        return read_word<T>(value, path);
    } else if constexpr (ParamRecord<T>) {
        if (value.is_object()) return read_record_object<T>(value, path);
        if (value.is_array()) return read_record_array<T>(value, path);
        return type_fault<T>(value, path);
    } else {
        static_assert(sizeof(T) == 0, "no JSON reading for this field type");
    }
}

}  // namespace zk
