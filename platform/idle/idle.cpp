#include "platform/idle/idle.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <memory>

namespace zk {

std::optional<std::chrono::milliseconds> user_idle_time() {
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
    if (!display) return std::nullopt;
    int event_base = 0, error_base = 0;
    if (!XScreenSaverQueryExtension(display.get(), &event_base, &error_base)) return std::nullopt;
    std::unique_ptr<XScreenSaverInfo, decltype(&XFree)> info(XScreenSaverAllocInfo(), &XFree);
    if (!info || !XScreenSaverQueryInfo(display.get(), DefaultRootWindow(display.get()), info.get())) return std::nullopt;
    return std::chrono::milliseconds(info->idle);
}

}  // namespace zk
