// The commands the program file answers without the work module.
#include <unistd.h>

#include <csignal>
#include <system_error>

#include "cli/common/answer.hpp"
#include "cli/common/common.hpp"
#include "cli/entry/entry.hpp"
#include "cli/help/help.hpp"
#include "cli/inputs/inputs.hpp"
#include "cli/listings/listings.hpp"
#include "cli/mcp/server.hpp"
#include "core/tools/tools.hpp"
#include "platform/try.hpp"

namespace zk {

CommandOutcome answered(const IoResult<void>& written) {
    if (!written && written.error().code != std::errc::broken_pipe)
        return std::unexpected(answer_write_error(written.error()));
    return 0;
}

namespace {

CommandOutcome run_help(const CliArgs& args) {
    return answered(write_stdout(args.help_topic ? help_text_of_command(*args.help_topic) : USAGE_TEXT));
}

CommandOutcome run_version(const CliArgs&) { return answered(write_stdout(VERSION_LINE)); }

CommandOutcome run_ops(const CliArgs& args) {
    // Folders are refused: `ops` looks at the files it is given.
    auto inputs = TRY(cli_error_from_input_error(expand_inputs(args.files, FolderRule::Reject)));
    return answered(print_operations(args.json, operations_for_files(inputs, tool_inventory())));
}

// Until the first call loads the work module, whose handlers then take
// over, there is nothing to end or clean up.
void end_now(int sig) { ::_exit(128 + sig); }

CommandOutcome run_mcp(const CliArgs& args) {
    for (int sig : {SIGTERM, SIGHUP}) std::signal(sig, end_now);
    hold_work_module();
    const int code = serve_mcp(args.open_editor, work_module_tool_runner());
    // Ending from outside: the process ends with the signal's code.
    while (work_module_stopped()) ::pause();
    return code == 0 ? 0 : 1;
}

}  // namespace

const CommandHandlers& light_commands() {
    static constexpr CommandHandlers handlers{
        .help = run_help, .version = run_version, .list_operations = run_ops, .serve_mcp = run_mcp};
    return handlers;
}

}  // namespace zk
