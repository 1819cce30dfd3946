#include <fmt/format.h>

#include "platform/log.hpp"
#include "ui/overlay/overlay.hpp"

namespace zk {

ChoiceOutcome record_choice(const OverlayApp& app, std::size_t index) {
    const RingActions& ring = app.rings.rings[app.current_ring()];
    if (index < ring.size()) append_log_line(fmt::format("choice: {}", ring[index]->id));
    return {ChoiceOutcome::Kind::Close, {}, {}};
}

}  // namespace zk
