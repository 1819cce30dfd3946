#pragma once
// The desktop's light/dark choice and accent colour as the desktop portal
// publishes them (org.freedesktop.appearance on the session bus). What the
// values mean for a window's colours is decided by ui/theme.
#include <chrono>
#include <cstdint>
#include <optional>

namespace zk {

// The accent as the portal sends it: red, green and blue from 0 to 1; a
// value outside that range means the desktop has none.
struct PortalAccent {
    double red = 0;
    double green = 0;
    double blue = 0;
};

struct DesktopAppearance {
    std::optional<std::uint32_t> color_scheme;  // 0 no preference, 1 dark, 2 light
    std::optional<PortalAccent> accent;
};

// Long enough for a running portal, short enough that a window never waits
// noticeably on a desktop without one.
inline constexpr std::chrono::milliseconds APPEARANCE_TIMEOUT{300};

// Both keys, each absent when there is no session bus, no portal, no such
// key, a value of another type, or no answer before the time is up (one
// limit for the whole read).
DesktopAppearance read_desktop_appearance(std::chrono::milliseconds timeout = APPEARANCE_TIMEOUT);

}  // namespace zk
