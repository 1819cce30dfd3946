#pragma once
// A system library opened at its first use rather than at the program's
// start: one that brings many others with it and that most commands never
// call. Its functions are looked up by name into a table of pointers typed
// from the library's own header, under the functions' own names. Our own
// modules beside the program are opened the same way.
#include <cstdlib>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zk {

struct LibrarySymbol {
    const char* name;
    void** slot;
};

// OpenMP's threads (in the palette library, and in libraries FFmpeg loads)
// spin for a while after their work by default, which costs a short job
// several times its own CPU time. Asks them to sleep instead unless the
// user chose a policy; called first in main, before any thread exists and
// before any such library is opened (children inherit it).
void prefer_passive_library_threads();

// Opens `file` (never closed again) and fills every slot; else why not.
std::expected<void, std::string> open_system_library(const char* file, std::span<const LibrarySymbol> symbols);

// The table, for code that runs only once the library has opened (it
// works on something the library made).
template <class Table>
const Table& opened_library(const std::expected<const Table*, std::string>& opened) {
    if (!opened) std::abort();
    return **opened;
}

// The address of SYMBOL in the module FILE_NAME beside the program file
// itself (not beside a link to it). The module stays loaded until the
// process ends, since its libraries keep state of their own. Fails with
// the reason.
std::expected<void*, std::string> symbol_of_module_beside_program(std::string_view file_name, const char* symbol);

// Ends the process with the loader's words about a library it cannot do
// without.
[[noreturn]] void end_without_library(const char* what, const std::string& why);

// The table of a library that is part of the program's own installation:
// a system without it ends the process at the first use, not at every caller.
template <class Table>
const Table& required_library(const std::expected<const Table*, std::string>& opened, const char* what) {
    if (!opened) end_without_library(what, opened.error());
    return **opened;
}

}  // namespace zk

// A member of a table for each function of an X-list.
#define ZK_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
// The name looked up is the one the header maps the function's to (ICU adds
// its version), so it is spelt out after expansion.
#define ZK_LIBRARY_NAME_OF(name) #name
#define ZK_LIBRARY_SYMBOL(name) ::zk::LibrarySymbol{ZK_LIBRARY_NAME_OF(name), reinterpret_cast<void**>(&table.name)},

// Defines `std::expected<const Table*, std::string> accessor()`: the table
// of the functions of LIST, filled from `file` at the first call.
#define ZK_DEFINE_SYSTEM_LIBRARY(Table, accessor, file, LIST)                                           \
    std::expected<const Table*, std::string> accessor() {                                               \
        static const std::expected<Table, std::string> opened = []() -> std::expected<Table, std::string> { \
            Table table;                                                                                \
            const ::zk::LibrarySymbol symbols[] = {LIST(ZK_LIBRARY_SYMBOL)};                            \
            if (auto done = ::zk::open_system_library(file, symbols); !done)                            \
                return std::unexpected(done.error());                                                   \
            return table;                                                                               \
        }();                                                                                            \
        if (!opened) return std::unexpected(opened.error());                                            \
        return &*opened;                                                                                \
    }
