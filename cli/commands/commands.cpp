// The dispatch: one handler per command.
#include <fmt/format.h>

#include "cli/batch/batch.hpp"
#include "cli/common/answer.hpp"
#include "cli/common/common.hpp"
#include "cli/inputs/inputs.hpp"
#include "cli/listings/listings.hpp"
#include "cli/mcp/server.hpp"
#include "cli/notices/notices.hpp"
#include "cli/commands/commands.hpp"
#include "core/tools/tools.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

using Outcome = std::expected<int, CliError>;

// What this build of the program cannot carry out.
Outcome unavailable(Command command) {
    return std::unexpected(
        CliError{fmt::format("`{}` is not available in this build", command_name(command)), "unavailable", 1});
}

// `inspect` looks at the files it is given, folders refused.
Outcome run_inspect(const CliArgs& args) {
    auto inputs = TRY(cli_error_from_input_error(expand_inputs(args.files, FolderRule::Reject)));
    const ToolInventory tools = tool_inventory();
    nlohmann::json entries = nlohmann::json::array();
    for (auto& entry : inspect_entry(inputs, tools)) entries.push_back(std::move(entry));
    return answered(print_inspect_results(args.json, nlohmann::json{{"files", std::move(entries)}}));
}

}  // namespace

Outcome run_command(const CliArgs& args) {
    if (auto light = run_light_command(args)) return *light;
    if (is_making_command(args.command)) return run_making_command(args);
    switch (args.command) {
        case Command::Inspect: return run_inspect(args);
        case Command::Tools: return answered(print_converters(args.json, list_converters(tool_inventory())));
        case Command::Notices: return answered(write_stdout(print_notices()));
        case Command::Mcp: return serve_mcp(args.open_editor) == 0 ? 0 : 1;
        default: return unavailable(args.command);
    }
}

}  // namespace zk
