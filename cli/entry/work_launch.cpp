#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "cli/common/answer.hpp"
#include "cli/entry/entry.hpp"
#include "core/catalog/catalog.hpp"
#include "core/runner/ghostscript_ahead.hpp"
#include "core/tools/tools.hpp"
#include "platform/system_library.hpp"

namespace zk {

namespace {

// A PDF to compress waits for Ghostscript's own start, which takes about as
// long as loading the module and reading the PDF: it is started now, to
// wait for its arguments meanwhile. A line that never runs it kills it.
std::optional<GhostscriptAhead> ghostscript_for(const CliArgs& args) {
    if (args.command != Command::Compress) return std::nullopt;
    if (std::none_of(args.files.begin(), args.files.end(), [](const std::string& f) { return lower_extension(f) == "pdf"; }))
        return std::nullopt;
    const auto program = find_tool(ToolKind::Ghostscript);
    if (!program) return std::nullopt;
    auto started = GhostscriptAhead::start(*program);
    if (!started) return std::nullopt;
    return std::move(*started);
}

}  // namespace

int run_work_module(const CliArgs& args, bool json_errors) {
    std::optional<GhostscriptAhead> ahead = ghostscript_for(args);
    auto entry = symbol_of_module_beside_program(CLI_WORK_MODULE, CLI_WORK_ENTRY);
    if (!entry) {
        write_stderr(fmt::format("zentaruko-cli: the work module could not be loaded: {}\n", entry.error()));
        return 1;
    }
    return reinterpret_cast<int (*)(const CliArgs*, bool, GhostscriptAhead*)>(*entry)(
        &args, json_errors, ahead ? &*ahead : nullptr);
}

}  // namespace zk
