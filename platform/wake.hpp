#pragma once
// A window's frame loop sleeps until input or a request comes. A thread
// that hands the window a result (a worker's answer, finished detection)
// wakes it, so that the result shows without waiting for the pointer to
// move. The window kit installs the waking; without a window it does nothing.
namespace zk {

using WakeFunction = void (*)();

// Installs the process's waking function; nullptr removes it.
void set_window_wake(WakeFunction wake);

// Safe from any thread, at any time.
void wake_window();

}  // namespace zk
