#include "cli/entry/entry.hpp"

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/common/answer.hpp"
#include "cli/edits/edit_options.hpp"
#include "cli/office/office_worker.hpp"
#include "platform/crash.hpp"
#include "platform/locks.hpp"

namespace zk {

namespace {

// Step 7 of the error answer: the JSON object when "--json" was on the
// line, always the line on standard error, then the error's code.
int answer_error(const CliError& error, bool json) {
    if (json) {
        // A standard output that cannot take the answer is reported by the
        // line below already.
        (void)print_answer({{"error", {{"code", error.code}, {"kind", error.kind}, {"message", error.message}}}});
    }
    write_stderr(fmt::format("zentaruko-cli: {}\n", error.message));
    return error.code;
}

// A command whose handler this build does not carry.
CommandOutcome unavailable(Command command) {
    return std::unexpected(
        CliError{fmt::format("`{}` is not available in this build", command_name(command)), "unavailable", 1});
}

}  // namespace

int cli_main_with(int argc, char** argv, const CommandHandlers& handlers, HandOver hand_over) {
    // The worker mode is hidden and only ever the very first argument.
    if (argc >= 2 && std::string_view(argv[1]) == "--office-worker")
        return run_office_worker(std::vector<std::string>(argv + 2, argv + argc));

    // Output into a closed pipe is a write error to report, not a signal
    // that ends the process halfway.
    std::signal(SIGPIPE, SIG_IGN);
    install_crash_hook();

    const std::vector<std::string> args(argv + 1, argv + argc);
    bool json_errors = false;
    for (int i = 0; i < argc; ++i) json_errors = json_errors || std::string_view(argv[i]) == "--json";

    const auto parsed = read_command_line(args, edit_option_rules());
    if (!parsed) return answer_error(parsed.error(), json_errors);
    if (hand_over && !command_handler(handlers, *parsed)) return hand_over(*parsed, json_errors);
    return run_read_command(*parsed, json_errors, handlers);
}

int run_read_command(const CliArgs& args, bool json_errors, const CommandHandlers& handlers) {
    CommandOutcome outcome;
    {
        // The tool server takes the lock per call instead.
        std::optional<BusyLock> busy;
        if (args.command != Command::Mcp) busy.emplace(take_busy_lock());
        const CommandHandler handler = command_handler(handlers, args);
        outcome = handler ? handler(args) : unavailable(args.command);
    }
    if (!outcome) return answer_error(outcome.error(), json_errors);
    return *outcome;
}

int cli_front_main(int argc, char** argv) { return cli_main_with(argc, argv, light_commands(), run_work_module); }

}  // namespace zk
