#include "desktop/ai_apps/ai_apps.hpp"

#include <array>

#include <fmt/format.h>

namespace zk {

std::expected<std::string, std::string> ai_apps_command(std::string_view action) {
    static constexpr std::array<std::string_view, 4> kActions = {"connect", "refresh", "skills", "remove"};
    for (auto known : kActions)
        if (action == known)
            return std::unexpected(fmt::format("ai-apps {}: this build carries no AI-app registrations", action));
    return std::unexpected(fmt::format("unknown ai-apps action `{}`, expected connect, refresh, skills or remove", action));
}

}  // namespace zk
