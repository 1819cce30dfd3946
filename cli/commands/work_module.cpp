// The entry the program finds in this module by name.
#include "cli/commands/commands.hpp"

extern "C" __attribute__((visibility("default"))) int zk_cli_work_entry(int argc, char** argv) {
    return zk::cli_main(argc, argv);
}
