#include "platform/system_library.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/folders.hpp"

namespace zk {

void prefer_passive_library_threads() { ::setenv("OMP_WAIT_POLICY", "PASSIVE", 0); }

std::expected<void, std::string> open_system_library(const char* file, std::span<const LibrarySymbol> symbols) {
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::unexpected(std::string(::dlerror()));
    for (const LibrarySymbol& symbol : symbols) {
        *symbol.slot = ::dlsym(handle, symbol.name);
        if (!*symbol.slot) return std::unexpected(std::string(file) + ": no function " + symbol.name);
    }
    return {};
}

std::expected<void*, std::string> symbol_of_module_beside_program(std::string_view file_name, const char* symbol) {
    const auto program = running_program_path();
    std::error_code ec;
    const std::filesystem::path real = program ? std::filesystem::canonical(*program, ec) : std::filesystem::path();
    if (!program || ec) return std::unexpected(std::string("the program file itself was not found"));
    const std::string module = (real.parent_path() / file_name).string();
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* address = handle ? ::dlsym(handle, symbol) : nullptr;
    if (!address) {
        const char* why = ::dlerror();
        return std::unexpected(why ? std::string(why) : module);
    }
    return address;
}

void end_without_library(const char* what, const std::string& why) {
    std::fprintf(stderr, "%s: %s could not be loaded: %s\n", program_invocation_short_name, what, why.c_str());
    std::abort();
}

}  // namespace zk
