#pragma once
// The editors built so far, one row each: `register_built_editors` hands
// them to the factory table that the `edit` command reads.
#include <span>
#include <string_view>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

struct BuiltEditor {
    std::string_view id;
    std::unique_ptr<Editor> (*make)(const EditorStart&);
};
std::span<const BuiltEditor> built_editors();
void register_built_editors();

}  // namespace zk
