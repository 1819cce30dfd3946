#include "cli/office/office_worker.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>

#include "cli/office/worker_main.hpp"
#include "core/tools/tools.hpp"

namespace zk {

int run_office_worker(const std::vector<std::string>& args) {
    // Beside the program file itself, not beside a link to it.
    const auto program = running_program_path();
    std::error_code ec;
    const std::filesystem::path real = program ? std::filesystem::canonical(*program, ec) : std::filesystem::path();
    if (!program || ec) {
        std::fputs("the office worker could not find its own program file\n", stderr);
        return 2;
    }
    const std::string module = (real.parent_path() / OFFICE_WORKER_MODULE).string();
    // The handle stays open until the process ends: the converter's libraries keep state of their own.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(int, char**);
    auto entry = handle ? reinterpret_cast<Entry>(::dlsym(handle, OFFICE_WORKER_ENTRY)) : nullptr;
    if (!entry) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "the office worker could not be loaded: %s\n", why ? why : module.c_str());
        return 2;
    }
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    return entry(static_cast<int>(copies.size()), argv.data());
}

}  // namespace zk
