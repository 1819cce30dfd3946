#pragma once
// The desktop program's entry to the converter probe.
#include <optional>

#include "core/catalog/catalog.hpp"

namespace zk {

// Probes the outside tools with the capability cache "tools.cache" in the
// state folder (no cache when there is no state folder), then writes the
// timing line "converters detected". Blocks for as long as the probe takes.
ToolInventory detect_converters();

// The same inventory when no FFmpeg run is needed for it (a fresh cache, or
// no FFmpeg at all), with the same timing line; none when a probe is needed.
std::optional<ToolInventory> converters_without_probe();

// The process's one detection on a background thread, started when first
// wanted; its result is kept for every later asker.
void start_converter_detection();
std::optional<ToolInventory> converters_if_detected();
// Starts the detection when needed and waits for it.
ToolInventory wait_for_converters();

// The body of a thread that probes and sends the result over `sender`; a
// window that has gone has closed its end, and the result is dropped.
template <class Sender>
void detect_converters_in_background(Sender sender) {
    sender.send(detect_converters());
}

}  // namespace zk
