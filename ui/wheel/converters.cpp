#include "ui/wheel/converters.hpp"

#include "core/tools/tools.hpp"
#include "platform/timing/timing.hpp"

namespace zk {

ToolInventory detect_converters() {
    ToolInventory inventory = probe_tools(default_tools_cache_path());
    log_timing("converters detected");
    return inventory;
}

}  // namespace zk
