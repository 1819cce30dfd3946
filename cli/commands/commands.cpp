// The handlers of the commands the work module carries.
#include "cli/batch/batch.hpp"
#include "cli/common/answer.hpp"
#include "cli/common/common.hpp"
#include "cli/inputs/inputs.hpp"
#include "cli/listings/listings.hpp"
#include "cli/notices/notices.hpp"
#include "cli/commands/commands.hpp"
#include "core/tools/tools.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

// `inspect` looks at the files it is given, folders refused.
CommandOutcome run_inspect(const CliArgs& args) {
    auto inputs = TRY(cli_error_from_input_error(expand_inputs(args.files, FolderRule::Reject)));
    const ToolInventory tools = tool_inventory();
    nlohmann::json entries = nlohmann::json::array();
    for (auto& entry : inspect_entry(inputs, tools)) entries.push_back(std::move(entry));
    return answered(print_inspect_results(args.json, nlohmann::json{{"files", std::move(entries)}}));
}

CommandOutcome run_tools(const CliArgs& args) {
    return answered(print_converters(args.json, list_converters(tool_inventory())));
}

CommandOutcome run_notices(const CliArgs&) { return answered(write_stdout(print_notices())); }

}  // namespace

const CommandHandlers& work_commands() {
    static const CommandHandlers handlers = [] {
        CommandHandlers h = light_commands();
        h.make_files = run_making_command;
        h.inspect = run_inspect;
        h.list_tools = run_tools;
        h.notices = run_notices;
        return h;
    }();
    return handlers;
}

}  // namespace zk
