// The entry the worker mode finds in this module by name.
#include <string>
#include <vector>

#include "cli/office/worker_main.hpp"

extern "C" __attribute__((visibility("default"))) int zk_office_worker_entry(int argc, char** argv) {
    return zk::office_worker_main(std::vector<std::string>(argv, argv + argc));
}
