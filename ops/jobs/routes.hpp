#pragma once
// Catalogue actions as the command line sees them: the command that performs
// an action, the conversion that turns a file into an extension, and the
// run of one action on one file with the command line's own checks and
// wording.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "ops/jobs/job_failure.hpp"
#include "core/catalog/catalog.hpp"
#include "core/runner/progress.hpp"

namespace zk {

enum class CliRouteKind : std::uint8_t { Convert, Compress, Strip, Merge, Edit, Zip, Extract, EditorOnly, NoCommand };

struct CliRoute {
    CliRouteKind kind = CliRouteKind::NoCommand;
    std::string_view edit;  // Edit: the two command words, "video trim"
    bool operator==(const CliRoute&) const = default;
};

CliRoute cli_route_of_action(const Action& action);

std::expected<const Action*, JobFailure> find_conversion(const std::filesystem::path& path, std::string_view target,
                                                         const ToolInventory& inventory);

// Checks that the action applies to the file, then runs it through the
// engine; failures come back worded for the command line.
std::expected<std::vector<std::filesystem::path>, JobFailure> run_cli_operation_on_file(
    const Action& action, const std::filesystem::path& input, const std::filesystem::path& out_folder,
    const ToolInventory& inventory, const CancelFlag& cancel, const ProgressFn& progress);

}  // namespace zk
