#pragma once
// The overlay process's entry: `run_overlay` opens the overlay window for a
// request (standby, a point, files, a selection) and gives the exit code.
// A chosen item goes to the choice seam, which says how the overlay goes on.
#include <cstddef>
#include <functional>

#include "ui/kit/windows.hpp"
#include "ui/overlay/overlay_app.hpp"

namespace zk {

// Called on the window's thread with the app and the item of its current
// ring; the answer closes the overlay, starts a job or shows a result.
using ChoiceSeam = std::function<ChoiceOutcome(const OverlayApp& app, std::size_t index)>;

// The seam until choices run: writes "choice: " and the action's id to the
// log and closes the overlay.
ChoiceOutcome record_choice(const OverlayApp& app, std::size_t index);

// The program's seam: the chosen item runs (run_wheel_choice) with the
// desktop's services.
ChoiceOutcome run_desktop_choice(const OverlayApp& app, std::size_t index);

// Runs the overlay window to its end: 0 when it ran, 1 when no window could
// be opened (said on standard error and in the log). A standby whose hand-off
// line is missing or malformed ends the process with 0 itself. A job still
// running when the window has gone (Escape) gets a bounded time to stop and
// clean up before the process ends.
int run_overlay(const OverlayRequest& request, const ChoiceSeam& seam = run_desktop_choice);

}  // namespace zk
