#pragma once
// One run of an office converter (the worker or LibreOffice) as a child,
// through the process layer's run loop: the last 2,048 bytes of each stream,
// a time limit and the cancel flag, and the child's whole process group
// killed when the run ends, so nothing it started stays behind.
#include <chrono>
#include <string>

#include "core/runner/progress.hpp"
#include "platform/process/process.hpp"

namespace zk {

enum class ChildEnd { Exited, Cancelled, TimedOut, WaitFailed };

struct ChildRun {
    ChildEnd end = ChildEnd::Exited;
    ExitStatus status;  // when Exited
    IoError wait_error; // when WaitFailed
    std::string out;    // the last 2,048 bytes of each stream, as UTF-8
    std::string err;
};

// Fails only when the child cannot be started (the system's error).
IoResult<ChildRun> run_office_child(ProcessSpec launch, std::chrono::milliseconds limit, const CancelFlag& cancel,
                                    std::chrono::milliseconds poll);

}  // namespace zk
