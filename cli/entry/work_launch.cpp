#include <fmt/format.h>

#include "cli/common/answer.hpp"
#include "cli/entry/entry.hpp"
#include "platform/system_library.hpp"

namespace zk {

int run_work_module(const CliArgs& args, bool json_errors) {
    auto entry = symbol_of_module_beside_program(CLI_WORK_MODULE, CLI_WORK_ENTRY);
    if (!entry) {
        write_stderr(fmt::format("zentaruko-cli: the work module could not be loaded: {}\n", entry.error()));
        return 1;
    }
    return reinterpret_cast<int (*)(const CliArgs*, bool)>(*entry)(&args, json_errors);
}

}  // namespace zk
