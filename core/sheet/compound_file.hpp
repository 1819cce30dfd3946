#pragma once
// Streams of an OLE2 compound file (the container of .xls workbooks).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zk::sheet_detail {

// Little-endian fields; callers check the bounds.
inline std::uint16_t u16(std::string_view b, size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
inline std::uint32_t u32(std::string_view b, size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}
inline std::uint64_t u64(std::string_view b, size_t at) {
    return static_cast<std::uint64_t>(u32(b, at)) | (static_cast<std::uint64_t>(u32(b, at + 4)) << 32);
}

inline double f64(std::string_view b, size_t at) {
    const std::uint64_t bits = u64(b, at);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline constexpr std::string_view STREAM_NOT_FOUND = "the compound file holds no workbook stream";

// The first stream whose name matches one of `names` (ASCII case ignored),
// tried in order of `names`.
std::expected<std::string, std::string> compound_stream(std::string_view file,
                                                        std::initializer_list<std::string_view> names);

}  // namespace zk::sheet_detail
