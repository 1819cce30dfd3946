#pragma once
// The ten fonts built into the program for the office worker.
#include <array>
#include <string_view>

namespace zk::office {

struct WorkerFont {
    std::string_view family;
    std::string_view style;
    std::string_view file_name;
    std::string_view bytes;
};

inline constexpr std::size_t WORKER_FONT_COUNT = 10;

// In the order the converter gets them: Noto Sans regular, bold, italic,
// bold italic, then Arabic, Hebrew, Devanagari, Thai, Georgian, Armenian.
const std::array<WorkerFont, WORKER_FONT_COUNT>& WORKER_FONTS();

}  // namespace zk::office
