#pragma once
// The entry of `zentaruko`: the start-up every mode shares, the command
// line, the chosen mode and its exit code (0 done or an instance already
// running, 1 failures, 2 usage errors).
#include <string>
#include <vector>

#include "ui/kit/window.hpp"
#include "ui/kit/windows.hpp"

namespace zk {

int desktop_main(int argc, char** argv);

// 0 for success; a failure is logged as a problem and said on standard
// error, 1.
int window_exit_code(const WindowResult& result);

// The overlay with the "overlay" instance lock: busy gives 0 at once;
// the window run's own exit code otherwise.
int run_overlay_locked(const OverlayRequest& request);

}  // namespace zk
