#include <algorithm>
#include <atomic>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>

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

namespace {

using PrepareEntry = void (*)();
using CallEntry = bool (*)(const ToolCall*, ToolAnswer*, std::string*);
using StoppedEntry = bool (*)();

// Set once the module is loaded; until then nothing of it can be ending.
std::atomic<StoppedEntry> g_module_stopped{nullptr};

// The module as it was when the session started; loaded before the first
// call, on the session's thread.
const HeldModule& held_work_module() {
    static const HeldModule module(CLI_WORK_MODULE);
    return module;
}

const std::expected<CallEntry, std::string>& call_entry() {
    static const std::expected<CallEntry, std::string> entry = []() -> std::expected<CallEntry, std::string> {
        const HeldModule& module = held_work_module();
        auto prepare = module.symbol(CLI_WORK_PREPARE_CALLS);
        if (!prepare) return std::unexpected(prepare.error());
        reinterpret_cast<PrepareEntry>(*prepare)();
        auto call = module.symbol(CLI_WORK_CALL_TOOL);
        if (!call) return std::unexpected(call.error());
        auto stopped = module.symbol(CLI_WORK_STOPPED);
        if (!stopped) return std::unexpected(stopped.error());
        g_module_stopped = reinterpret_cast<StoppedEntry>(*stopped);
        return reinterpret_cast<CallEntry>(*call);
    }();
    return entry;
}

// A module that cannot load is each call's answer.
void load_work_module() { (void)call_entry(); }

ToolAnswer call_in_work_module(const ToolCall& call) {
    const auto& entry = call_entry();
    if (!entry) throw std::runtime_error("the work module could not be loaded: " + entry.error());
    ToolAnswer answer;
    std::string failure;
    if (!(*entry)(&call, &answer, &failure)) throw std::runtime_error(failure);
    return answer;
}

}  // namespace

void hold_work_module() { (void)held_work_module(); }

bool work_module_stopped() {
    const StoppedEntry stopped = g_module_stopped.load();
    return stopped && stopped();
}

const ToolRunner& work_module_tool_runner() {
    static constexpr ToolRunner runner{load_work_module, call_in_work_module, work_module_stopped};
    return runner;
}

}  // namespace zk
