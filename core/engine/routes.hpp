#pragma once
// How catalogue actions meet files: built-in routes, applicability and
// extension aliases.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/catalog.hpp"

namespace zk {

// Which built-in converter takes a file for an action; route 255: none.
struct BuiltinRoute {
    std::uint8_t route = 255;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    bool none() const { return route == 255; }
    bool operator==(const BuiltinRoute&) const = default;
};

inline constexpr std::uint8_t ROUTE_PICTURE = 0;
inline constexpr std::uint8_t ROUTE_ROTATE = 2;
inline constexpr std::uint8_t ROUTE_SUBTITLE = 7;
inline constexpr std::uint8_t ROUTE_SHEET = 8;
inline constexpr std::uint8_t ROUTE_DOCUMENT = 9;
inline constexpr std::uint8_t ROUTE_OFFICE_WORKER = 10;
inline constexpr std::uint8_t ROUTE_NONE = 255;

BuiltinRoute builtin_route(const Action& action, const std::filesystem::path& input, const ToolInventory& inventory);

bool is_ooxml_file(const std::filesystem::path& path);

// Whether the action applies to all the files (an empty list: it applies).
bool action_applies(const Action& action, Ring ring, std::span<const std::filesystem::path> files,
                    const ToolInventory& inventory);
std::vector<const Action*> applicable_actions(Ring ring, std::span<const std::filesystem::path> files,
                                              const ToolInventory& inventory);
std::vector<const Action*> actions_for_file(const std::filesystem::path& path, Ring ring,
                                            const ToolInventory& inventory);

std::string_view extension_alias(std::string_view ext);
bool extensions_match(std::string_view a, std::string_view b);

std::optional<ToolKind> tool_kind_for_file(const Action& action, const std::filesystem::path& path,
                                           const ToolInventory& inventory);

}  // namespace zk
