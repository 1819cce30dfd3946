#pragma once
// The two text helpers of the editors' option rows.
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/texts/texts.hpp"

namespace zk {

// The UI text with every "{n}" replaced by the value.
std::string text_with_value(Language language, TextKey key, std::string_view value);

// Steps of 1000: "1.5 GB", "12.3 MB", "12.345 KB" (at least 1 KB, the
// shortest decimal that reads back).
std::string format_file_size(std::uint64_t bytes);

}  // namespace zk
