#include "ui/editor/framework/form_texts.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "platform/text.hpp"

namespace zk {

std::string text_with_value(Language language, TextKey key, std::string_view value) {
    return ui_text_filled(language, key, "{n}", value);
}

std::string format_file_size(std::uint64_t bytes) {
    const double b = static_cast<double>(bytes);
    if (bytes >= 1'000'000'000) return fmt::format("{:.1f} GB", b / 1e9);
    if (bytes >= 1'000'000) return fmt::format("{:.1f} MB", b / 1e6);
    return shortest_decimal(std::max(b / 1000.0, 1.0)) + " KB";
}

}  // namespace zk
