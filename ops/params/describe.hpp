#pragma once
// Every parameter record describes its fields once, here, and every reader of
// the records (the JSON reader, the schema writer, the command-line options,
// the tool server's tool list) visits that one list. A field can therefore
// never be named, ordered or defaulted differently by two front doors.
//
// A record R is a plain struct whose default member initialisers are the
// defaults of its fields, plus:
//
//     static constexpr std::string_view record_name = "Area";   // schema title, "struct Area"
//     static constexpr std::string_view description = "...";    // schema description
//     static constexpr auto fields() {                          // declaration order
//         return std::tuple{required("x", &Area::x, "Left edge, ..."), ...};
//     }
//
// Field types a record may use: bool, u32 (std::uint32_t), usize (std::size_t),
// f32, f64, std::string, std::filesystem::path (a file named by the user:
// "path string"), std::vector<X>, std::map<std::string, X>,
// std::array<float, 2> (a pair of f32), a nested record, a word list (an enum
// with a WordList specialisation), and a type with a CustomParam
// specialisation (read and described by hand, such as `Mark`). Optional fields
// are std::optional<X>. The reader is ops/params/read.hpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace zk {

enum class Presence : std::uint8_t {
    Required,   // absent is the "missing field" fault
    Defaulted,  // absent takes the member's value in a default-made record; null is a type fault
    Optional,   // std::optional member: absent or null leaves it unset
};

// The values a number field takes, and the step of a slider over them.
// A closed range (both ends taken, a highest value) is checked by the
// shared range check; a one-sided one, or one whose least value is left
// out, is checked by its edit with its own message and only described here.
struct FieldRange {
    double min = 0;
    double max = 0;
    double step = 1;
    bool min_excluded = false;  // values must lie above `min` ("more than 0")
    bool unbounded = false;     // no highest value: `max` is not used
    constexpr bool closed() const { return !min_excluded && !unbounded; }
    bool operator==(const FieldRange&) const = default;
};

// How the command line spells a field where it is not "--" and the name
// with "-" for "_", or where its value reads otherwise than its type says.
struct OptionSpelling {
    std::string_view name;      // empty: the field's own option
    std::string_view off_name;  // a second flag that writes false ("--stereo" beside "--mono")
    bool inverted = false;      // the flag writes false ("--fast" clears `exact`)
    bool seconds = false;       // a number read as a time ("1:30")
    bool pages = false;         // a whole number of pages, 1 or more
    bool pixels = false;        // a whole number of pixels, 16 or more, "px" after it allowed
    // The option takes a share of the original ("50%") for this field, or a
    // size ("2MB") for the field named here, which has no option of its own.
    std::string_view size_field;
    bool operator==(const OptionSpelling&) const = default;
};

template <class R, class T>
struct FieldInfo {
    using Record = R;
    using Type = T;
    std::string_view name;
    T R::*member;
    Presence presence;
    std::string_view description;  // empty: the schema carries no "description"
    // Where set, the edit refuses values outside it, the schema gives it as
    // "minimum" and "maximum", and help texts and sliders show it.
    std::optional<FieldRange> range = std::nullopt;

    OptionSpelling option{};

    constexpr FieldInfo within(double min, double max, double step) const {
        FieldInfo field = *this;
        field.range = FieldRange{min, max, step};
        return field;
    }
    // MIN or more, with no highest value.
    constexpr FieldInfo at_least(double min) const {
        FieldInfo field = *this;
        field.range = FieldRange{.min = min, .unbounded = true};
        return field;
    }
    // More than MIN, and at most MAX where one is given.
    constexpr FieldInfo above(double min, std::optional<double> max = std::nullopt) const {
        FieldInfo field = *this;
        field.range = FieldRange{.min = min, .max = max.value_or(0), .min_excluded = true, .unbounded = !max};
        return field;
    }
    // The option's own name ("--area" for `areas`).
    constexpr FieldInfo spelled(std::string_view name) const { return with(&OptionSpelling::name, name); }
    // A flag named for the opposite of the field ("--no-audio" for `keep_audio`).
    constexpr FieldInfo spelled_opposite(std::string_view name) const {
        return spelled(name).with(&OptionSpelling::inverted, true);
    }
    // A flag for true and another for false ("--mono", "--stereo").
    constexpr FieldInfo spelled_both(std::string_view on, std::string_view off) const {
        return spelled(on).with(&OptionSpelling::off_name, off);
    }
    // Seconds written as a time on the command line.
    constexpr FieldInfo in_seconds() const { return with(&OptionSpelling::seconds, true); }
    // A count of pages on the command line, refused below 1.
    constexpr FieldInfo in_pages() const { return with(&OptionSpelling::pages, true); }
    // A number of pixels on the command line, refused below 16.
    constexpr FieldInfo in_pixels() const { return with(&OptionSpelling::pixels, true); }
    // One option NAME for this share field and the size field SIZE_FIELD.
    constexpr FieldInfo spelled_share_or_size(std::string_view name, std::string_view size_field) const {
        return spelled(name).with(&OptionSpelling::size_field, size_field);
    }

private:
    template <class M>
    constexpr FieldInfo with(M OptionSpelling::*member, M value) const {
        FieldInfo field = *this;
        field.option.*member = value;
        return field;
    }
};

template <class R, class T>
constexpr FieldInfo<R, T> required(std::string_view name, T R::*member, std::string_view description = {}) {
    return {name, member, Presence::Required, description};
}

template <class R, class T>
constexpr FieldInfo<R, T> defaulted(std::string_view name, T R::*member, std::string_view description = {}) {
    return {name, member, Presence::Defaulted, description};
}

template <class R, class T>
constexpr FieldInfo<R, std::optional<T>> optional(std::string_view name, std::optional<T> R::*member,
                                                  std::string_view description = {}) {
    return {name, member, Presence::Optional, description};
}

// A record: a struct with a name, a description and its field list.
template <class R>
concept ParamRecord = requires {
    { R::record_name } -> std::convertible_to<std::string_view>;
    { R::description } -> std::convertible_to<std::string_view>;
    R::fields();
};

// Calls f(field) for each field of R, in declaration order.
template <ParamRecord R, class F>
constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... field) { (f(field), ...); }, R::fields());
}

// The range of R's field NAME; none for a field without one.
template <ParamRecord R>
constexpr std::optional<FieldRange> field_range(std::string_view name) {
    std::optional<FieldRange> range;
    for_each_field<R>([&](const auto& field) {
        if (field.name == name) range = field.range;
    });
    return range;
}

template <ParamRecord R>
constexpr std::size_t field_count() {
    return std::tuple_size_v<decltype(R::fields())>;
}

// One word of a word list. An empty description: the word is gathered in the
// schema's "enum" member instead of having a "const" alternative of its own.
template <class E>
struct Word {
    std::string_view word;
    E value;
    std::string_view description;
};

// Specialise for each word-list enum E:
//     template <> struct WordList<Shape> {
//         static constexpr std::string_view name = "Shape";
//         static constexpr std::string_view description = "...";
//         static constexpr std::array<Word<Shape>, 3> words{{...}};
//     };
template <class E>
struct WordList;

template <class E>
concept WordListEnum = std::is_enum_v<E> && requires {
    { WordList<E>::name } -> std::convertible_to<std::string_view>;
    WordList<E>::words;
};

// The word of a value, "" when the value is not in the list.
template <WordListEnum E>
constexpr std::string_view word_of(E value) {
    for (const auto& w : WordList<E>::words) {
        if (w.value == value) return w.word;
    }
    return {};
}

// Specialise for a type whose JSON form the generic rules cannot describe
// (the tagged `Mark`). The specialisation provides
//     static std::expected<T, std::string> read(const nlohmann::json& value, const std::string& path);
//         (the whole message; or std::expected<T, ParamFault> to keep the path apart)
//     static nlohmann::json schema(SchemaGen& gen);   // returns the {"$ref": ...} to use
// with the same fault texts and path rules as the generic reader.
template <class T>
struct CustomParam;

template <class T>
concept CustomParamType = requires { sizeof(CustomParam<T>); };

}  // namespace zk
