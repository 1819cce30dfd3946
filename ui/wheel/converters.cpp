#include "ui/wheel/converters.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/tools/tools.hpp"
#include "platform/timing/timing.hpp"
#include "platform/wake.hpp"

namespace zk {
namespace {

struct Detection {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    std::optional<ToolInventory> result;
};

Detection& detection() {
    static Detection d;
    return d;
}

void fill(ToolInventory inventory) {
    Detection& d = detection();
    {
        std::lock_guard lock(d.mutex);
        if (!d.result) d.result = std::move(inventory);
    }
    d.done.notify_all();
    wake_window();
}

// True for the one caller that is to run the probe.
bool claim() {
    Detection& d = detection();
    std::lock_guard lock(d.mutex);
    return !std::exchange(d.started, true);
}

}  // namespace

ToolInventory detect_converters() {
    ToolInventory inventory = probe_tools(default_tools_cache_path());
    log_timing("converters detected");
    return inventory;
}

std::optional<ToolInventory> converters_without_probe() {
    auto inventory = cached_tools(default_tools_cache_path(), current_tool_search());
    if (inventory) log_timing("converters detected");
    return inventory;
}

void start_converter_detection() {
    if (!claim()) return;
    try {
        std::thread([] { fill(detect_converters()); }).detach();
    } catch (const std::system_error&) {
        // No thread: the first one to wait probes on its own.
        std::lock_guard lock(detection().mutex);
        detection().started = false;
    }
}

std::optional<ToolInventory> converters_if_detected() {
    Detection& d = detection();
    std::lock_guard lock(d.mutex);
    return d.result;
}

ToolInventory wait_for_converters() {
    start_converter_detection();
    if (claim()) fill(detect_converters());
    Detection& d = detection();
    std::unique_lock lock(d.mutex);
    d.done.wait(lock, [&] { return d.result.has_value(); });
    return *d.result;
}

}  // namespace zk
