// Prints whether this program runs from the recorded installation: the
// updater test copies it into and out of an installation folder.
#include <cstdio>

#include "desktop/updater/updater.hpp"

int main() {
    std::puts(zk::running_from_installation() ? "installed" : "elsewhere");
    return 0;
}
