#pragma once
// Text on the X11 clipboard that stays after the window that copied it has
// ended (every window is a short-lived process): a small detached owner
// process serves it until another program takes the clipboard or the X
// server goes away.
#include <string>

#include "platform/io.hpp"

namespace zk {

// Succeeds once the owner holds the clipboard.
IoResult<void> keep_clipboard_text(const std::string& text);

// The toolkit's clipboard setter of every window: the text goes to a kept
// owner, or to the window's own clipboard when no owner could take it.
void install_kept_clipboard();

}  // namespace zk
