#pragma once
// Text on the X11 clipboard that stays after the overlay has ended: a small
// detached owner process serves it until another program takes the
// clipboard or the X server goes away.
#include <string>

#include "platform/io.hpp"

namespace zk {

// Succeeds once the owner holds the clipboard.
IoResult<void> keep_clipboard_text(const std::string& text);

}  // namespace zk
