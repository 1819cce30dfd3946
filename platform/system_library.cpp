#include "platform/system_library.hpp"

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

namespace {

// The module's path beside the program file itself (not beside a link to it).
std::expected<std::string, std::string> module_beside_program(std::string_view file_name) {
    const auto program = running_program_path();
    std::error_code ec;
    const std::filesystem::path real = program ? std::filesystem::canonical(*program, ec) : std::filesystem::path();
    if (!program || ec) return std::unexpected(std::string("the program file itself was not found"));
    return (real.parent_path() / file_name).string();
}

std::expected<void*, std::string> symbol_of(const std::string& module, const char* symbol) {
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* address = handle ? ::dlsym(handle, symbol) : nullptr;
    if (!address) {
        const char* why = ::dlerror();
        return std::unexpected(why ? std::string(why) : module);
    }
    return address;
}

}  // namespace

std::expected<void*, std::string> symbol_of_module_beside_program(std::string_view file_name, const char* symbol) {
    auto module = module_beside_program(file_name);
    if (!module) return std::unexpected(module.error());
    return symbol_of(*module, symbol);
}

HeldModule::HeldModule(std::string_view file_name) {
    auto module = module_beside_program(file_name);
    if (!module) {
        error_ = module.error();
        return;
    }
    fd_ = ::open(module->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) error_ = *module + ": " + std::strerror(errno);
}

std::expected<void*, std::string> HeldModule::symbol(const char* name) const {
    if (fd_ < 0) return std::unexpected(error_);
    // The open file, whatever now stands at its path.
    return symbol_of("/proc/self/fd/" + std::to_string(fd_), name);
}

void end_without_library(const char* what, const std::string& why) {
    std::fprintf(stderr, "%s: %s could not be loaded: %s\n", program_invocation_short_name, what, why.c_str());
    std::abort();
}

}  // namespace zk
