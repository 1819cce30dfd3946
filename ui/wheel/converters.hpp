#pragma once
// The desktop program's entry to the converter probe.
#include "core/catalog/catalog.hpp"

namespace zk {

// Probes the outside tools with the capability cache "tools.cache" in the
// state folder (no cache when there is no state folder), then writes the
// timing line "converters detected". Blocks for as long as the probe takes.
ToolInventory detect_converters();

}  // namespace zk
