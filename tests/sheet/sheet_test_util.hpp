/*
 * Turns cells into short strings that tests can compare at a glance, builds little-endian binary
 * fields, and gives each test a scratch directory. tags() applies tag() to every cell and keeps
 * the row structure, so missing or extra empty cells show up in a comparison. A TempDir removes
 * its directory when it goes out of scope, so paths from write() are valid only while it lives.
 */
#pragma once
// Helpers shared by the spreadsheet tests.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/sheet/sheet.hpp"

namespace zk::sheet_test {

namespace fs = std::filesystem;

// "N:42", "T:abc", "B:TRUE", "D:2024-01-01", "E".
inline std::string tag(const Cell& c) {
    if (c.is_empty()) return "E";
    const char* kind = std::holds_alternative<Cell::Number>(c.value) ? "N"
                       : std::holds_alternative<Cell::Text>(c.value) ? "T"
                       : std::holds_alternative<Cell::Bool>(c.value) ? "B"
                                                                     : "D";
    return std::string(kind) + ":" + cell_display_text(c);
}

inline std::vector<std::vector<std::string>> tags(const Sheet& s) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : s.rows) {
        out.emplace_back();
        for (const auto& c : row) out.back().push_back(tag(c));
    }
    return out;
}

// Little-endian fields of the binary workbook fixtures.
inline std::string le(std::uint64_t v, int bytes) {
    std::string out;
    // Shifting puts the low byte first on any host: 0x12C in two bytes is 2C 01.
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}
inline std::string u16(std::uint32_t v) { return le(v, 2); }
inline std::string u32(std::uint32_t v) { return le(v, 4); }
inline std::string f64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return le(bits, 8);
}

class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() / ("zk-sheet-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        // Process ids are reused, so an earlier run may have left this name behind.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    fs::path write(const std::string& name, const std::string& bytes) const {
        // The unnamed stream closes at the end of the statement, so the bytes are written before
        // the path is returned.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
        return path_ / name;
    }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

}  // namespace zk::sheet_test
