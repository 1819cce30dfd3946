#pragma once
// The JSON Schema document of each edit's parameters, as the tool list
// publishes it.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zk {

// The document of the edit NAME (compared byte for byte), or none for a name
// that is not an edit. Each call builds the document anew and keeps nothing.
std::optional<nlohmann::json> schema_for_edit(std::string_view name);

}  // namespace zk
