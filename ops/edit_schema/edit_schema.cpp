#include "ops/edit_schema/edit_schema.hpp"

#include <cstddef>
#include <utility>
#include <variant>

#include "ops/edit/edit.hpp"
#include "ops/params/schema.hpp"

namespace zk {

std::optional<nlohmann::json> schema_for_edit(std::string_view name) {
    std::optional<nlohmann::json> doc;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((EDIT_CATALOG[I].name == name
                    ? (doc = SchemaGen::document<std::variant_alternative_t<I, Edit>>(), true)
                    : false) ||
               ...);
    }(std::make_index_sequence<EDIT_COUNT>{});
    return doc;
}

}  // namespace zk
