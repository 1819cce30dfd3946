#pragma once
// The crash hook: a broken invariant, an uncaught exception or a fatal
// signal leaves one "panic: " line in the shared log, then goes on to the
// handler that was in place before (the runtime's, by default).
#include <source_location>
#include <string>
#include <string_view>

namespace zk {

// Installs the terminate handler and the fatal-signal handlers once per
// process; later calls do nothing. The log path is fixed at this moment.
void install_crash_hook();

// The log text for a crash: "panic: " and the description, line feeds
// turned into blanks so that the crash stays on one line.
std::string panic_line_text(std::string_view description);

// Ends the process for a broken invariant: prints "panicked at
// FILE:LINE:COLUMN:" and the message on standard error, and with the hook
// installed logs "panic: panicked at FILE:LINE:COLUMN: MESSAGE" first.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace zk
