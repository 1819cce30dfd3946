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
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/catalog/catalog.hpp"

namespace zk {

// Declared here so that the routes name the converters' targets without
// this header pulling in the converters; their headers define them.
enum class ImageFormat : std::uint8_t;
enum class SubtitleFormat : std::uint8_t;
enum class SheetFormat : std::uint8_t;
enum class DocumentTarget : std::uint8_t;

// The picture codec's step: a conversion to `target`, or a quarter turn
// clockwise that keeps the picture's own format.
struct PictureStep {
    bool rotate = false;
    ImageFormat target{};
    std::uint8_t quality = 90;
    bool operator==(const PictureStep&) const = default;
};

// The office worker, with the built-in layout as its fallback.
struct OfficeWorkerStep {
    bool operator==(const OfficeWorkerStep&) const = default;
};

// Which built-in converter takes a file for an action, with what it needs:
// a picture step, a subtitle, spreadsheet or document target, the worker;
// nothing when no built-in converter takes the file.
using BuiltinStep = std::variant<std::monostate, PictureStep, SubtitleFormat, SheetFormat, DocumentTarget,
                                 OfficeWorkerStep>;

struct BuiltinRoute {
    BuiltinStep step;

    BuiltinRoute() = default;
    template <class T>
        requires std::is_constructible_v<BuiltinStep, T>
    BuiltinRoute(T s) : step(std::move(s)) {}

    bool none() const { return std::holds_alternative<std::monostate>(step); }
    bool operator==(const BuiltinRoute&) const = default;
};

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
