#pragma once
// Reading single entries ("parts") of a ZIP package such as DOCX, ODT or
// XLSX. Every read has a cap on the uncompressed size, so a crafted archive
// cannot exhaust memory.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// Generous cap for one part read whole into memory.
inline constexpr std::uint64_t ZIP_PART_MAX_BYTES = 512ull * 1024 * 1024;

// An open ZIP archive held in memory. Errors are the ZIP reader's message
// (the caller puts the entry name in front).
class ZipPackage {
public:
    static std::expected<ZipPackage, std::string> open_bytes(std::string bytes);
    static std::expected<ZipPackage, std::string> open_file(const std::filesystem::path& path);

    ZipPackage(ZipPackage&&) noexcept;
    ZipPackage& operator=(ZipPackage&&) noexcept;
    ~ZipPackage();

    bool contains(std::string_view name) const;
    std::vector<std::string> names() const;
    // The whole entry; fails past max_bytes uncompressed.
    std::expected<std::string, std::string> read(std::string_view name,
                                                 std::uint64_t max_bytes = ZIP_PART_MAX_BYTES) const;

private:
    struct State;
    explicit ZipPackage(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

// One entry of a ZIP archive given as bytes.
std::expected<std::string, std::string> read_zip_part(std::string bytes, std::string_view name,
                                                      std::uint64_t max_bytes = ZIP_PART_MAX_BYTES);

}  // namespace zk
