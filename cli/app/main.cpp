// zentaruko-cli: conversions and edits from a terminal.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/office/office_worker.hpp"

int main(int argc, char** argv) {
    // The worker mode is hidden and only ever the very first argument.
    if (argc >= 2 && std::string_view(argv[1]) == "--office-worker") {
        std::vector<std::string> rest(argv + 2, argv + argc);
        return zk::run_office_worker(rest);
    }
    std::fputs("usage: zentaruko-cli <COMMAND> [OPTIONS] [FILES...]\n", stderr);
    return 2;
}
