/*
 * Widens a JSON Schema so that null passes too, by leaving it alone, wrapping it in an "anyOf" or
 * adding "null" to its "type".
 */
#include "ops/params/schema.hpp"

#include <utility>

namespace zk {

namespace {

bool names_null(const nlohmann::json& type) {
    if (type.is_string()) return type == "null";
    if (type.is_array()) {
        for (const auto& t : type) {
            if (t == "null") return true;
        }
    }
    return false;
}

}  // namespace

nlohmann::json allow_null(nlohmann::json schema) {
    if (!schema.is_object()) return schema;
    // An "anyOf" that already has a null branch is returned unchanged, so a second pass adds
    // nothing.
    if (auto any = schema.find("anyOf"); any != schema.end() && any->is_array()) {
        for (const auto& s : *any) {
            if (s.is_object() && s.contains("type") && names_null(s["type"])) return schema;
        }
    }
    // These keywords constrain beside "type", so a wider "type" could still refuse null: {"$ref":
    // R} becomes {"anyOf": [{"$ref": R}, {"type": "null"}]}.
    for (const char* key : {"if", "allOf", "anyOf", "oneOf", "$ref"}) {
        if (schema.contains(key)) {
            return {{"anyOf", nlohmann::json::array({std::move(schema), {{"type", "null"}}})}};
        }
    }
    if (auto type = schema.find("type"); type != schema.end()) {
        if (type->is_string() && *type != "null") {
            *type = nlohmann::json::array({*type, "null"});
        } else if (type->is_array() && !names_null(*type)) {
            type->push_back("null");
        }
    }
    return schema;
}

}  // namespace zk
