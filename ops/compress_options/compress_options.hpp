#pragma once
// Checks the compress edit's parameters and turns them into the options
// compress works from.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/compress/compress.hpp"

namespace zk {

// A failed check: the field it names and the message, shown as "`{}`: {}".
struct CompressFieldError {
    std::string field;
    std::string message;
    std::string text() const;
    bool operator==(const CompressFieldError&) const = default;
};

// The checks run in a fixed order and the first failure ends them.
std::expected<CompressOptions, CompressFieldError> compress_options(bool strong, std::optional<double> target_percent,
                                                                    std::optional<double> target_mb,
                                                                    std::optional<std::uint32_t> max_side, bool half,
                                                                    std::optional<std::uint32_t> video_height);

}  // namespace zk
