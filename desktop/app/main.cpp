// zentaruko: the desktop program.
#include "desktop/app/desktop_main.hpp"

int main(int argc, char** argv) { return zk::desktop_main(argc, argv); }
