#pragma once
// The entry the AI apps' config tests set and remove.
#include "core/ai_apps/toml_edit.hpp"

namespace zk::test {

inline const McpServerSpec SERVER_ENTRY{"/opt/zk/zentaruko-cli", {"mcp"}};

}  // namespace zk::test
