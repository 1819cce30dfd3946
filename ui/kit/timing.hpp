#pragma once
// The timing log of window starts: "+{} ms: {}" lines measured from the
// process's start instant, also on standard error when ZENTARUKO_TIMING is set.
#include <string_view>

namespace zk {

// Fixes the start instant when it is not fixed yet.
void fix_start_instant();
void log_timing(std::string_view label);

}  // namespace zk
