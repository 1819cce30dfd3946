#pragma once
// The programs the setup program carries: XZ streams linked in as constant
// data, each unpacked into its place through a ".part" file, and the shared
// libraries they need, checked before anything is written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

struct PayloadStream {
    std::string_view name;  // the file name in the install folder
    std::span<const std::uint8_t> xz;
};

// A shared library the carried programs need, and the Debian package that
// brings it on the build machine.
struct NeededLibrary {
    std::string_view soname;
    std::string_view package;
};

struct Payload {
    std::vector<PayloadStream> streams;
    std::vector<NeededLibrary> libraries;
};

// The whole stream decoded; the error is "unpacking: " and the decoder's text.
std::expected<std::string, std::string> decode_stream(std::span<const std::uint8_t> xz);
// Every stream decoded, each on a thread of its own, in the streams' order.
std::vector<std::expected<std::string, std::string>> decode_streams(std::span<const PayloadStream> streams);

// Where a target is written first and where a running one is moved aside:
// the extension replaced by "part" and "old" (zentaruko.part, zentaruko-cli-work.old).
std::filesystem::path part_path(const std::filesystem::path& target);
std::filesystem::path old_path(const std::filesystem::path& target);

// Decodes the stream, writes TARGET's ".part" file (mode 0755) and renames
// it over TARGET, so a program still running from the old file keeps it.
// Only where that rename cannot be used is the old file moved to ".old"
// first, with retries. Errors name the target and the system's text.
std::expected<void, std::string> unpack_stream(std::span<const std::uint8_t> xz, const std::filesystem::path& target);
// The same for bytes decoded already.
std::expected<void, std::string> place_unpacked(std::string_view bytes, const std::filesystem::path& target);

// Whether the dynamic linker finds a library of this name for our programs.
using LibraryResolver = std::function<bool(std::string_view soname)>;
// The linker's cache (ldconfig -p) and its trusted folders.
LibraryResolver system_library_resolver();
// The x86-64 libraries named in the answer of `ldconfig -p`.
std::set<std::string, std::less<>> cached_library_names(std::string_view ldconfig_answer);

// None missing: nothing. Otherwise the message that names each missing
// library with its package and the command that installs them.
std::expected<void, std::string> check_needed_libraries(std::span<const NeededLibrary> needed,
                                                         const LibraryResolver& resolves);

}  // namespace zk
