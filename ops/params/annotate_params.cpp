/*
 * Reads a mark from JSON, writes it back and builds its schema. Reading makes one pass over the
 * object, storing the shared fields and setting the others aside, because "shape" may come after
 * the fields whose meaning it decides; the shape then picks the reader for what was set aside. The
 * word table, the reader table and the schema's alternatives are all generated from the order of
 * MarkShape, so a position means the same kind in each of them. The first fault met ends the read.
 */
#include "ops/params/annotate_params.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ops/params/read.hpp"
#include "ops/params/schema.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

using nlohmann::json;
using param_detail::fault;

constexpr std::string_view mark_description =
    "A mark, its colour and its line width in pixels. (Unknown fields are refused by the shape, "
    "which gets every field but these two.)";

template <std::size_t I>
using Kind = std::variant_alternative_t<I, MarkShape>;

// The position of a word here is the index of its kind in MarkShape, which is what lets
// read_kind_index return a position that kind_readers can use.
constexpr auto kind_words = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{Kind<I>::word...};
}(std::make_index_sequence<mark_kind_count>{});

using Member = std::pair<const std::string*, const json*>;

// A point of a mark. A list too long is "2 elements in sequence" here, where
// the pairs of the other records say "fewer elements in array".
ParamRead<MarkPoint> read_point(const json& value, const std::string& path) {
    const std::string want = want_text<MarkPoint>();
    if (!value.is_array()) return fault(path, invalid_type_detail(value, want));
    MarkPoint point{};
    for (std::size_t i = 0; i < point.size(); ++i) {
        // Tested before value[i] is touched, since indexing a const JSON array past its end is
        // undefined. Elements are read first to last, so ["x"] gives the fault of its element,
        // while [3] reads the 3 and then fails here with length 1.
        if (i >= value.size()) return fault(path, invalid_length_detail(value.size(), want));
        auto v = TRY(param_detail::read_f32(value[i], path));
        point[i] = v;
    }
    // Catches only lists that are too long: [1, 2, 3] fills both places in the loop and is then
    // refused with length 3.
    if (value.size() > point.size()) {
        return fault(path, invalid_length_detail(value.size(), std::to_string(point.size()) + " elements in sequence"));
    }
    return point;
}

// A field of a kind; every fault is reported at the mark, not at the member
// or element inside it.
template <class T>
ParamRead<T> read_kind_field(const json& value, const std::string& path) {
    if constexpr (std::is_same_v<T, MarkPoint>) {
        return read_point(value, path);
    } else if constexpr (std::is_same_v<T, std::vector<MarkPoint>>) {
        if (!value.is_array()) return fault(path, invalid_type_detail(value, want_text<T>()));
        T points;
        points.reserve(value.size());
        for (const auto& v : value) {
            auto p = TRY(read_point(v, path));
            points.push_back(p);
        }
        return points;
    } else {
        auto r = read_value<T>(value, path);
        if (!r) return fault(path, std::move(r.error().detail));
        return r;
    }
}

// Takes the type to read from the field description, so the value always has the type of the
// member it is stored in.
template <class K, class Field>
ParamRead<void> read_into(K& kind, const Field& field, const json& value, const std::string& path) {
    auto r = TRY(read_kind_field<typename Field::Type>(value, path));
    kind.*(field.member) = std::move(r);
    return {};
}

// The kind's own fields from the members set aside.
template <class K>
ParamRead<MarkShape> read_kind(const std::vector<Member>& members, const std::string& path) {
    constexpr auto names = field_names<K>();
    K kind{};
    // One flag for each field, in the order of names; the index counted below relies on
    // K::fields() having that same order.
    std::array<bool, names.size()> given{};
    for (const auto& [key, value] : members) {
        bool known = false;
        ParamRead<void> read;
        std::size_t index = 0;
        // The fold over || stops at the first field whose name matches, and index goes up by one
        // for each field passed before it. For the key "size" of a Text, "at" and "text" raise it
        // to 2, so given[2] is set.
        std::apply(
            [&](const auto&... field) {
                (void)((field.name == *key
                            ? (known = true, given[index] = true, read = read_into(kind, field, *value, path), true)
                            : (++index, false)) ||
                       ...);
            },
            K::fields());
        // An unknown key leaves `read` in its default success state, so this test is what refuses
        // it.
        if (!known) return fault(path, unknown_field_detail(*key, names));
        TRY(std::move(read));
    }
    // Runs once all members are read and reports the first gap in declaration order: an arrow with
    // neither point is told that "from" is missing.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!given[i]) return fault(path, missing_field_detail(names[i]));
    }
    return MarkShape{std::move(kind)};
}

using KindReader = ParamRead<MarkShape> (*)(const std::vector<Member>&, const std::string&);

// Turns an index known only at run time into a call of the right read_kind instantiation. The
// index has to be below mark_kind_count, which read_kind_index ensures.
constexpr auto kind_readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<KindReader, sizeof...(I)>{&read_kind<Kind<I>>...};
}(std::make_index_sequence<mark_kind_count>{});

// The position of the kind that "shape" names, by word or by number.
ParamRead<std::size_t> read_kind_index(const json& shape, const std::string& path) {
    if (shape.is_string()) {
        const auto& word = shape.get_ref<const std::string&>();
        for (std::size_t i = 0; i < kind_words.size(); ++i) {
            if (kind_words[i] == word) return i;
        }
        return fault(path, unknown_variant_detail(word, kind_words));
    }
    // The JSON library parses a whole number without a minus sign as unsigned, so 0 to 9 select a
    // kind and 10 gets the range fault. Parsed values such as -1 or 1.0 fall through to the type
    // fault below.
    if (shape.is_number_unsigned()) {
        const auto n = shape.get<std::uint64_t>();
        if (n < mark_kind_count) return static_cast<std::size_t>(n);
        return fault(path, invalid_value_detail(shape, "variant index 0 <= i < " + std::to_string(mark_kind_count)));
    }
    return fault(path, invalid_type_detail(shape, "variant identifier"));
}

ParamRead<Mark> read_mark(const json& value, const std::string& path) {
    if (!value.is_object()) return fault(path, invalid_type_detail(value, "struct Mark"));
    Mark mark;
    const json* shape = nullptr;
    // Holds pointers to keys and values inside `value`, not copies, so they are good only while
    // that object lives unchanged; they are used up before this function returns.
    std::vector<Member> rest;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        bool common = false;
        ParamRead<void> read;
        std::apply(
            [&](const auto&... field) {
                (void)((field.name == key
                            ? (common = true,
                               read = param_detail::read_into(mark, field, it.value(), member_path(path, key)), true)
                            : false) ||
                       ...);
            },
            mark_common_fields);
        // A bad shared field ends the read here, before the shape is looked at, and its fault
        // names the member's own path. For a key that is not shared, `read` is still success and
        // this does nothing.
        TRY(std::move(read));
        if (common) continue;
        if (key == "shape") shape = &it.value();
        else rest.emplace_back(&key, &it.value());
    }
    if (!shape) return fault(path, missing_field_detail("shape"));
    // Runs before the members set aside are examined, so with a bad "shape" the user hears of that
    // and not of fields that might belong to another kind.
    auto index = TRY(read_kind_index(*shape, path));
    auto kind = TRY(kind_readers[index](rest, path));
    mark.shape = std::move(kind);
    return mark;
}

// Schema of one kind, in which "shape" is fixed to the kind's word and every field is required. It
// leaves other members open, as the shared ones are listed only at the level of the mark.
template <class K>
json kind_schema(SchemaGen& gen) {
    auto properties = json::object();
    auto required = json::array({"shape"});
    properties["shape"] = {{"type", "string"}, {"const", std::string(K::word)}};
    for_each_field<K>([&](const auto& f) {
        properties[std::string(f.name)] = gen.schema_of<typename std::decay_t<decltype(f)>::Type>();
        required.push_back(std::string(f.name));
    });
    json s = {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
    if (!K::description.empty()) s["description"] = std::string(K::description);
    return s;
}

}  // namespace

ParamRead<Mark> CustomParam<Mark>::read(const nlohmann::json& value, const std::string& path) {
    return read_mark(value, path);
}

// The members a kind does not name are refused once, for the whole mark, by
// "unevaluatedProperties": refusing them in each kind as well would refuse the
// shared `color` and `width`, which no kind lists.
nlohmann::json CustomParam<Mark>::schema(SchemaGen& gen) {
    return gen.definition("Mark", [&gen] {
        auto kinds = json::array();
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (kinds.push_back(kind_schema<Kind<I>>(gen)), ...);
        }(std::make_index_sequence<mark_kind_count>{});
        // A default-made mark gives field_schema the values of the member initialisers, so the
        // defaults are not written a second time here.
        const Mark defaults{};
        auto properties = json::object();
        std::apply([&](const auto&... f) { ((properties[std::string(f.name)] = gen.field_schema(f, defaults)), ...); },
                   mark_common_fields);
        return json{{"type", "object"},
                    {"oneOf", std::move(kinds)},
                    {"properties", std::move(properties)},
                    {"unevaluatedProperties", false},
                    {"description", std::string(mark_description)}};
    });
}

nlohmann::json CustomParam<Mark>::to_json(const Mark& mark) {
    auto out = std::visit(
        [](const auto& kind) {
            using K = std::decay_t<decltype(kind)>;
            auto o = param_json(kind);
            // Added after the kind's own fields, as are the shared ones below. A kind must
            // therefore not name a field "shape", "color" or "width": it would be overwritten
            // here, and read_mark would never set it aside for the kind.
            o["shape"] = std::string(K::word);
            return o;
        },
        mark.shape);
    std::apply([&](const auto&... f) { ((out[std::string(f.name)] = param_json(mark.*f.member)), ...); },
               mark_common_fields);
    return out;
}

}  // namespace zk
