#include "ui/wheel/rings.hpp"

#include "core/engine/routes.hpp"
#include "platform/crash.hpp"
#include "ui/texts/tool_texts.hpp"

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

std::vector<WheelItem> wheel_items(const WheelRings& rings, Language language) {
    if (rings.current_ring >= RING_COUNT) panic("ring index out of range");
    std::vector<WheelItem> items;
    for (const Action* action : rings.rings[rings.current_ring]) {
        WheelItem item;
        item.label = std::string(action_label(language, action->id, action->label));
        item.on_outer_ring = rings.current_ring != 0;
        item.icon = icon_by_name(action->icon);
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace zk
