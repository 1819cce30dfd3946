#pragma once
// Parameter records of the annotate edit.
#include <string_view>
#include <tuple>

#include "ops/params/describe.hpp"

namespace zk {

struct ImageAnnotate {
    static constexpr std::string_view record_name = "ImageAnnotate";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

}  // namespace zk
