#pragma once
// The desktop program's entry to the converter probe.
#include "core/catalog/catalog.hpp"

namespace zk {

// Probes the outside tools with the capability cache "tools.cache" in the
// state folder (no cache when there is no state folder), then writes the
// timing line "converters detected". Blocks for as long as the probe takes.
ToolInventory detect_converters();

// The body of a thread that probes and sends the result over `sender`; a
// window that has gone has closed its end, and the result is dropped.
template <class Sender>
void detect_converters_in_background(Sender sender) {
    sender.send(detect_converters());
}

}  // namespace zk
