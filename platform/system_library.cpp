#include "platform/system_library.hpp"

#include <dlfcn.h>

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

}  // namespace zk
