#include "cli/common/common.hpp"

#include <fmt/format.h>

#include "core/tools/tools.hpp"
#include "platform/text.hpp"

namespace zk {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> error_text(const IoResult<fs::path>& result) {
    if (result) return *result;
    return std::unexpected(result.error().message());
}

std::expected<fs::path, JobFailure> failure_of_edit_error(const EditResult<fs::path>& result) {
    if (result) return *result;
    const EditError& e = result.error();
    FailureKind kind = FailureKind::Failed;
    switch (e.kind) {
        case EditError::Kind::Message:
        case EditError::Kind::Field: kind = FailureKind::Unsupported; break;
        case EditError::Kind::MissingTool: kind = FailureKind::MissingConverter; break;
        case EditError::Kind::Failed: kind = FailureKind::Failed; break;
        case EditError::Kind::Cancelled: kind = FailureKind::NotStarted; break;
    }
    return std::unexpected(error_with_message(kind, e.display()));
}

CliError usage_error_for_path(const fs::path& path, std::string_view text) {
    return CliError::usage(fmt::format("{}: {}", to_valid_utf8(path.native()), text));
}

fs::path output_folder_for(const CliArgs& args, const fs::path& input) {
    if (args.out) return *args.out;
    if (input.has_parent_path() && !input.parent_path().empty()) return input.parent_path();
    return ".";
}

void push_unique_input(InputKeys& keys, const fs::path& path, std::vector<fs::path>& inputs) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    const std::string key = ec ? path.native() : canonical.native();
    if (keys.insert(key).second) inputs.push_back(path);
}

ToolInventory cli_tool_inventory() { return probe_tools(default_tools_cache_path()); }

}  // namespace zk
