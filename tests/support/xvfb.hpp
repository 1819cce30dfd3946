#pragma once
// An X server of the test's own (Xvfb) on a free display number.
#include <string>

#include "tests/support/process.hpp"

namespace zk::test {

// Its display name, or empty when it did not start; `pid` is its process.
inline std::string start_xvfb(pid_t& pid) {
    std::string number;
    pid = start_daemon({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"}, 3,
                       number);
    return number.empty() ? std::string() : ":" + number;
}

}  // namespace zk::test
