// zentaruko-cli: conversions and edits from a terminal.
#include "cli/entry/entry.hpp"

int main(int argc, char** argv) { return zk::cli_front_main(argc, argv); }
