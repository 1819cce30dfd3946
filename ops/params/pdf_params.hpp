#pragma once
// Parameter records of the PDF edits.
#include <string_view>
#include <tuple>

#include "ops/params/describe.hpp"

namespace zk {

struct PdfPages {
    static constexpr std::string_view record_name = "PdfPages";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct PdfSplit {
    static constexpr std::string_view record_name = "PdfSplit";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct PdfMerge {
    static constexpr std::string_view record_name = "PdfMerge";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct PdfRedact {
    static constexpr std::string_view record_name = "PdfRedact";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

}  // namespace zk
