#pragma once
// Time-stamp files: whole Unix seconds as bare decimal digits.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zk {

using SystemTime = std::chrono::system_clock::time_point;

// Whole seconds since 1970, rounded down; 0 for earlier times.
std::uint64_t unix_seconds(SystemTime t);

// An unsigned 64-bit decimal with an optional leading "+"; anything else
// (empty, a sign alone, "-", other characters, overflow) is none.
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text);

// Writes the stamp, creating the parent folder; failures are ignored.
void write_time_stamp(const std::filesystem::path& path, SystemTime now);
// True (due) when the stamp is missing, unusable, in the future or at least
// `seconds` old.
bool time_stamp_older_than(const std::filesystem::path& path, SystemTime now, std::uint64_t seconds);

}  // namespace zk
