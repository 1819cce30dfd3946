#pragma once
// The overlay's own drop target for dragged files (the XDND protocol): a
// proxy window on a display connection of its own, named by the overlay
// window's XdndProxy property, so that the window toolkit never sees the
// drag. The file list (text/uri-list) is asked for at the first position
// message, so the rings are built while the files still hover.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "ui/geometry/geometry.hpp"

namespace zk {

struct DropState {
    std::vector<std::filesystem::path> hovering;  // files over the window now
    std::vector<std::filesystem::path> dropped;   // dropped since the last take
    std::optional<Vec2> drop_point;               // screen pixels of that drop
};

class XdndTarget {
public:
    // For the X window `window` (its id); none when the display cannot be
    // opened. Runs its own thread; every change asks the window for a frame.
    static std::unique_ptr<XdndTarget> start(unsigned long window);
    ~XdndTarget();
    XdndTarget(const XdndTarget&) = delete;
    XdndTarget& operator=(const XdndTarget&) = delete;

    // The hovering files, and the dropped ones taken out.
    DropState take();

    struct Impl;

private:
    explicit XdndTarget(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zk
