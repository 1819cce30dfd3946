#pragma once
// The tools the server offers: one record per tool with its name, titles,
// description, argument schema and hints, in a fixed order.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zk {

// A tool record's keys stand in the protocol's order; everything inside
// the input schema stands in byte order.
nlohmann::ordered_json make_tool(std::string_view name, std::string_view title, std::string_view description,
                                 nlohmann::json schema, bool read_only);

// {"properties": …, "required": [names in order], "type": "object"}.
nlohmann::json object_schema(nlohmann::json properties, const std::vector<std::string_view>& required);

// Drops text "format" keywords and turns a "prefixItems" tuple of equal
// items into "items", so that every assistant can read the schema.
void simplify_schema(nlohmann::json& value);

// Equality of JSON values that also tells integers from floats (2 differs
// from 2.0), as the library's own operator does not.
bool same_json(const nlohmann::json& a, const nlohmann::json& b);

// Every tool, `open_editor` last when it is offered.
std::vector<nlohmann::ordered_json> tool_list(bool open_editor_enabled);

// The arguments a tool's input schema names, in the schema's order; empty
// for a name that is no tool.
const std::vector<std::string>& tool_argument_names(std::string_view tool);

}  // namespace zk
