#pragma once
// A session bus of the test's own: dbus-daemon on a private address, made
// the session bus of this process, stopped at the end.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "tests/support/process.hpp"

namespace zk::test {

class PrivateBus {
public:
    PrivateBus() {
        pid_ = start_daemon({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, 1, address_);
        if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    bool ok() const { return !address_.empty(); }

private:
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace zk::test
