#pragma once
// The three rings offered for a selection (Convert, Tools, Actions) and the
// sectors of the ring on show.
#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "ui/texts/texts.hpp"
#include "ui/wheel/wheel_item.hpp"

namespace zk {

inline constexpr std::size_t RING_COUNT = 3;

using RingActions = std::vector<const Action*>;

struct WheelRings {
    std::array<RingActions, RING_COUNT> rings;
    std::size_t current_ring = 0;  // the first ring that is not empty, else 0
};

// Every action of each ring, in catalogue order, that suits the number of
// files and applies to every file with the tools found. No files: no actions.
WheelRings build_rings(std::span<const std::filesystem::path> files, const ToolInventory& inventory,
                       std::span<const Action> catalogue = ACTION_CATALOGUE);

// The sectors of the current ring: each action's label in the language
// (its own format label, else the text of its id) and its glyph, Idle.
std::vector<WheelItem> wheel_items(const WheelRings& rings, Language language);

}  // namespace zk
