#include "setup/app/carried.hpp"
#include "setup/app/setup_main.hpp"

int main(int argc, char** argv) { return zk::setup_main(argc, argv, zk::carried_payload()); }
