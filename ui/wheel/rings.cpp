#include "ui/wheel/rings.hpp"

#include "core/engine/routes.hpp"

namespace zk {

WheelRings build_rings(std::span<const std::filesystem::path> files, const ToolInventory& inventory,
                       std::span<const Action> catalogue) {
    WheelRings out;
    if (files.empty()) return out;
    for (std::size_t r = 0; r < RING_COUNT; ++r)
        for (const Action& action : catalogue)
            if (action_applies(action, static_cast<Ring>(r), files, inventory)) out.rings[r].push_back(&action);
    for (std::size_t r = 0; r < RING_COUNT; ++r)
        if (!out.rings[r].empty()) {
            out.current_ring = r;
            break;
        }
    return out;
}

}  // namespace zk
