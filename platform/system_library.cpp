#include "platform/system_library.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>

namespace zk {

std::expected<void, std::string> open_system_library(const char* file, std::span<const LibrarySymbol> symbols) {
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::unexpected(std::string(::dlerror()));
    for (const LibrarySymbol& symbol : symbols) {
        *symbol.slot = ::dlsym(handle, symbol.name);
        if (!*symbol.slot) return std::unexpected(std::string(file) + ": no function " + symbol.name);
    }
    return {};
}

void end_without_library(const char* what, const std::string& why) {
    std::fprintf(stderr, "%s: %s could not be loaded: %s\n", program_invocation_short_name, what, why.c_str());
    std::abort();
}

}  // namespace zk
