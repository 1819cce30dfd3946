#pragma once
// Parameter records of the picture edits.
#include <string_view>
#include <tuple>

#include "ops/params/describe.hpp"

namespace zk {

struct ImageCrop {
    static constexpr std::string_view record_name = "ImageCrop";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct ImageAdjust {
    static constexpr std::string_view record_name = "ImageAdjust";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct ImageFrame {
    static constexpr std::string_view record_name = "ImageFrame";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct ImageCollage {
    static constexpr std::string_view record_name = "ImageCollage";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct ImageRedact {
    static constexpr std::string_view record_name = "ImageRedact";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct ImageResize {
    static constexpr std::string_view record_name = "ImageResize";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

}  // namespace zk
