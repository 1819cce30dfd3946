// zentaruko-cli: conversions and edits from a terminal.
#include "cli/entry/entry.hpp"
#include "platform/system_library.hpp"

int main(int argc, char** argv) {
    zk::prefer_passive_library_threads();
    return zk::cli_front_main(argc, argv);
}
