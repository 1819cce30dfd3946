/*
 * Loads the office worker module beside the program, looks up its entry and runs it in this
 * process, passing on its exit code.
 */
#include "cli/office/office_worker.hpp"

#include <cstdio>

#include "cli/office/worker_main.hpp"
#include "platform/system_library.hpp"

namespace zk {

int run_office_worker(const std::vector<std::string>& args) {
    auto entry = symbol_of_module_beside_program(OFFICE_WORKER_MODULE, OFFICE_WORKER_ENTRY);
    if (!entry) {
        std::fprintf(stderr, "the office worker could not be loaded: %s\n", entry.error().c_str());
        return 2;
    }
    // The entry takes writable C strings, so the copies must live until it returns.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    return reinterpret_cast<int (*)(int, char**)>(*entry)(static_cast<int>(copies.size()), argv.data());
}

}  // namespace zk
