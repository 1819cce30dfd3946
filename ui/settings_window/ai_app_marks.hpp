#pragma once
// The marks of the AI apps page: 64 x 64 pictures of our own, drawn from a
// few shapes when the page first needs them. Claude and Claude Code share
// one; Antigravity and LM Studio have none (the page draws their initial).
#include <cstdint>
#include <optional>
#include <vector>

#include "core/ai_apps/catalogue.hpp"

namespace zk {

inline constexpr std::uint32_t AI_APP_MARK_SIZE = 64;

struct AiAppMark {
    std::vector<std::uint8_t> rgba;  // straight alpha, rows from the top
    bool tinted = false;             // white on clear: drawn in the text colour
};

// The app's mark; none for the apps shown by their initial.
std::optional<AiAppMark> ai_app_mark(AiApp app);

}  // namespace zk
