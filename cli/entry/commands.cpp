// The dispatch: one handler per command.
#include <fmt/format.h>

#include "cli/batch/batch.hpp"
#include "cli/common/answer.hpp"
#include "cli/entry/entry.hpp"
#include "cli/help/help.hpp"
#include "cli/inputs/inputs.hpp"
#include "cli/listings/listings.hpp"
#include "cli/mcp/server.hpp"
#include "cli/notices/notices.hpp"
#include "cli/common/common.hpp"

namespace zk {

namespace {

using Outcome = std::expected<int, CliError>;

// A result on standard output; a failed write ends with code 1.
Outcome answer_text(std::string_view text) {
    if (auto written = write_stdout(text); !written) return std::unexpected(answer_write_error(written.error()));
    return 0;
}

// What this build of the program cannot carry out.
Outcome unavailable(Command command) {
    return std::unexpected(
        CliError{fmt::format("`{}` is not available in this build", command_name(command)), "unavailable", 1});
}

Outcome run_help(const CliArgs& args) {
    return answer_text(args.help_topic ? help_text_of_command(*args.help_topic) : USAGE_TEXT);
}

Outcome answered(const IoResult<void>& written) {
    if (!written) return std::unexpected(answer_write_error(written.error()));
    return 0;
}

// `ops` and `inspect` look at the files they are given, folders refused.
Outcome run_file_listing(const CliArgs& args) {
    auto inputs = cli_error_from_input_error(expand_inputs(args.files, FolderRule::Reject));
    if (!inputs) return std::unexpected(inputs.error());
    const ToolInventory tools = cli_tool_inventory();
    if (args.command == Command::Ops) return answered(print_operations(args.json, operations_for_files(*inputs, tools)));
    nlohmann::json entries = nlohmann::json::array();
    for (auto& entry : inspect_entry(*inputs, tools)) entries.push_back(std::move(entry));
    return answered(print_inspect_results(args.json, nlohmann::json{{"files", std::move(entries)}}));
}

}  // namespace

Outcome run_command(const CliArgs& args) {
    if (args.wants_help()) return run_help(args);
    if (is_making_command(args.command)) return run_making_command(args);
    switch (args.command) {
        case Command::Ops:
        case Command::Inspect: return run_file_listing(args);
        case Command::Tools: return answered(print_converters(args.json, list_converters(cli_tool_inventory())));
        case Command::Notices: return answer_text(print_notices());
        case Command::Version: return answer_text(VERSION_LINE);
        case Command::Mcp: return serve_mcp(args.open_editor) == 0 ? 0 : 1;
        default: return unavailable(args.command);
    }
}

}  // namespace zk
