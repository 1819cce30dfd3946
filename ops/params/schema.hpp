#pragma once
// JSON Schema documents of parameter records, written by visiting the
// record descriptors, so a schema can never disagree with the reader about a
// field's name, type, presence or default.
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "ops/params/describe.hpp"
#include "ops/params/read.hpp"

namespace zk {

namespace schema_detail {

template <class T>
inline constexpr bool always_false = false;

// An f32 as the double its shortest text names (6, 0.1), not its binary widening.
inline double f32_value(float v) {
    char buf[64];
    auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    double d = v;
    std::from_chars(buf, end, d);
    return d;
}

}  // namespace schema_detail

// A value of a record's field type in its JSON form: what the reader takes
// back as the same value.
template <class T>
nlohmann::json param_json(const T& value) {
    using namespace schema_detail;
    using namespace param_detail;
    if constexpr (CustomParamType<T>) {
        return CustomParam<T>::to_json(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value;
    } else if constexpr (std::is_same_v<T, float>) {
        return f32_value(value);
    } else if constexpr (std::is_same_v<T, double>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::size_t>) {
        return static_cast<std::uint64_t>(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        return value.string();
    } else if constexpr (IsOptional<T>::value) {
        return value ? param_json(*value) : nlohmann::json(nullptr);
    } else if constexpr (std::is_same_v<T, std::array<float, 2>>) {
        return nlohmann::json::array({f32_value(value[0]), f32_value(value[1])});
    } else if constexpr (IsVector<T>::value) {
        auto out = nlohmann::json::array();
        for (const auto& v : value) out.push_back(param_json(v));
        return out;
    } else if constexpr (IsTextMap<T>::value) {
        auto out = nlohmann::json::object();
        for (const auto& [k, v] : value) out[k] = param_json(v);
        return out;
    } else if constexpr (WordListEnum<T>) {
        return std::string(word_of(value));
    } else if constexpr (ParamRecord<T>) {
        auto out = nlohmann::json::object();
        for_each_field<T>([&](const auto& f) { out[std::string(f.name)] = param_json(value.*f.member); });
        return out;
    } else {
        static_assert(always_false<T>, "a field type without a JSON form");
    }
}

// A range's bound in the JSON form of the field's numbers: a whole number
// for whole fields, the f32 or f64 value for the others.
template <class T>
nlohmann::json range_bound(double bound) {
    using namespace param_detail;
    if constexpr (IsOptional<T>::value) return range_bound<typename T::value_type>(bound);
    else if constexpr (std::is_integral_v<T>) return static_cast<std::int64_t>(bound);
    else if constexpr (std::is_same_v<T, float>) return schema_detail::f32_value(static_cast<float>(bound));
    else return bound;
}

// The schema changed to also allow null, by the first rule that applies.
nlohmann::json allow_null(nlohmann::json schema);

// The schema of a word list: its undescribed words gathered in one "enum",
// each described word a "const" of its own.
template <WordListEnum E>
nlohmann::json word_list_schema() {
    auto gathered = nlohmann::json::array();
    auto one_of = nlohmann::json::array();
    for (const auto& w : WordList<E>::words) {
        if (w.description.empty()) gathered.push_back(std::string(w.word));
    }
    if (!gathered.empty()) one_of.push_back({{"type", "string"}, {"enum", gathered}});
    for (const auto& w : WordList<E>::words) {
        if (!w.description.empty()) {
            one_of.push_back(
                {{"type", "string"}, {"const", std::string(w.word)}, {"description", std::string(w.description)}});
        }
    }
    return {{"oneOf", one_of}, {"description", std::string(WordList<E>::description)}};
}

// Collects the definitions of one document; each type gets one, under its name.
class SchemaGen {
public:
    static constexpr std::string_view meta_schema = "https://json-schema.org/draft/2020-12/schema";

    // The reference to the definition NAME; BUILD makes it, the first time only.
    template <class Build>
    nlohmann::json definition(std::string_view name, Build&& build) {
        std::string key(name);
        if (!defs_.contains(key)) {
            defs_[key] = nullptr;  // taken while building, so a type that holds itself ends
            defs_[key] = build();
        }
        return {{"$ref", "#/$defs/" + key}};
    }

    // The schema of a field of type T.
    template <class T>
    nlohmann::json schema_of() {
        using namespace schema_detail;
        using namespace param_detail;
        if constexpr (CustomParamType<T>) {
            return CustomParam<T>::schema(*this);
        } else if constexpr (std::is_same_v<T, bool>) {
            return {{"type", "boolean"}};
        } else if constexpr (std::is_same_v<T, float>) {
            return {{"type", "number"}, {"format", "float"}};
        } else if constexpr (std::is_same_v<T, double>) {
            return {{"type", "number"}, {"format", "double"}};
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            return {{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}};
        } else if constexpr (std::is_same_v<T, std::size_t>) {
            return {{"type", "integer"}, {"format", "uint"}, {"minimum", 0}};
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path>) {
            return {{"type", "string"}};
        } else if constexpr (IsOptional<T>::value) {
            return allow_null(schema_of<typename T::value_type>());
        } else if constexpr (std::is_same_v<T, std::array<float, 2>>) {
            auto f = schema_of<float>();
            return {{"type", "array"},
                    {"prefixItems", nlohmann::json::array({f, f})},
                    {"minItems", 2},
                    {"maxItems", 2}};
        } else if constexpr (IsVector<T>::value) {
            return {{"type", "array"}, {"items", schema_of<typename T::value_type>()}};
        } else if constexpr (IsTextMap<T>::value) {
            return {{"type", "object"}, {"additionalProperties", schema_of<typename T::mapped_type>()}};
        } else if constexpr (WordListEnum<T>) {
            return definition(WordList<T>::name, [] { return word_list_schema<T>(); });
        } else if constexpr (ParamRecord<T>) {
            return definition(T::record_name, [this] { return record_object<T>(); });
        } else {
            static_assert(always_false<T>, "a field type without a schema");
        }
    }

    // The field's schema with its description and, unless it is required, its default.
    template <class R, class T>
    nlohmann::json field_schema(const FieldInfo<R, T>& field, const R& defaults) {
        auto s = schema_of<T>();
        if (field.range) {
            if (field.range->min_excluded) {
                s.erase("minimum");
                s["exclusiveMinimum"] = range_bound<T>(field.range->min);
            } else {
                s["minimum"] = range_bound<T>(field.range->min);
            }
            if (!field.range->unbounded) s["maximum"] = range_bound<T>(field.range->max);
        }
        if (!field.description.empty()) s["description"] = std::string(field.description);
        if (field.presence != Presence::Required) s["default"] = param_json(defaults.*field.member);
        return s;
    }

    // A record as an object that refuses unknown members; no title.
    template <ParamRecord R>
    nlohmann::json record_object() {
        const R defaults{};
        auto properties = nlohmann::json::object();
        auto required = nlohmann::json::array();
        for_each_field<R>([&](const auto& f) {
            properties[std::string(f.name)] = field_schema(f, defaults);
            if (f.presence == Presence::Required) required.push_back(std::string(f.name));
        });
        nlohmann::json s = {{"type", "object"}, {"additionalProperties", false}};
        if (!properties.empty()) s["properties"] = std::move(properties);
        if (!required.empty()) s["required"] = std::move(required);
        s["description"] = std::string(R::description);
        return s;
    }

    // The whole document of an edit's record.
    template <ParamRecord R>
    static nlohmann::json document() {
        SchemaGen gen;
        auto doc = gen.record_object<R>();
        if (!doc.contains("title")) doc["title"] = std::string(R::record_name);
        doc["$schema"] = std::string(meta_schema);
        if (!gen.defs_.empty()) doc["$defs"] = std::move(gen.defs_);
        return doc;
    }

private:
    nlohmann::json defs_ = nlohmann::json::object();
};

}  // namespace zk
