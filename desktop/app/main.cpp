// zentaruko: the desktop program.
#include "desktop/app/desktop_main.hpp"
#include "platform/system_library.hpp"

int main(int argc, char** argv) {
    zk::prefer_passive_library_threads();
    return zk::desktop_main(argc, argv);
}
