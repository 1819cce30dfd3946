#include <dlfcn.h>

#include <filesystem>

#include <fmt/format.h>

#include "cli/common/answer.hpp"
#include "cli/entry/entry.hpp"
#include "core/tools/tools.hpp"

namespace zk {

int run_work_module(int argc, char** argv) {
    // Beside the program file itself, not beside a link to it.
    const auto program = running_program_path();
    std::error_code ec;
    const std::filesystem::path real = program ? std::filesystem::canonical(*program, ec) : std::filesystem::path();
    if (!program || ec) {
        write_stderr("zentaruko-cli: the program could not find its own file\n");
        return 1;
    }
    const std::string module = (real.parent_path() / CLI_WORK_MODULE).string();
    // Kept loaded until the process ends: its libraries keep state of their own.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(int, char**);
    auto entry = handle ? reinterpret_cast<Entry>(::dlsym(handle, CLI_WORK_ENTRY)) : nullptr;
    if (!entry) {
        const char* why = ::dlerror();
        write_stderr(fmt::format("zentaruko-cli: the work module could not be loaded: {}\n", why ? why : module));
        return 1;
    }
    return entry(argc, argv);
}

}  // namespace zk
