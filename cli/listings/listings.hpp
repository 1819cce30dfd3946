#pragma once
// The answers of the read-only listings, shared by the command line and
// the tool server so that both say the same: the operations that apply to
// files (with the command line of each) and the facts of one file.
#include <filesystem>
#include <span>

#include <nlohmann/json.hpp>

#include "core/catalog/catalog.hpp"
#include "ops/file_facts/file_facts.hpp"

namespace zk {

// With files: {"files": [paths as text], "operations": [...]}, only what
// applies to all of them together; without: {"operations": [...]}, every
// operation with the kinds it accepts and whether it can run here.
nlohmann::json operations_for_files(std::span<const std::filesystem::path> files, const ToolInventory& inventory);

// One entry without "accepts" and "available".
nlohmann::json operation_command_lines(const Action& action, std::span<const std::filesystem::path> files);

// The facts as their JSON object; facts that are missing have no key.
nlohmann::json facts_json(const FileFacts& facts);

}  // namespace zk
