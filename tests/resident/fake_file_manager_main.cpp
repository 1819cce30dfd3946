// A stand-in file manager for the daemon bench: one window with a file
// manager's WM_CLASS whose drags take the drag-and-drop selection, until
// it is killed.  fake_file_manager X Y WIDTH HEIGHT
#include <unistd.h>

#include <cstdlib>

#include "tests/support/fake_file_manager.hpp"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    zk::test::FakeFileManager fm(
        {{"org.gnome.Nautilus", std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])}});
    if (!fm.ok()) return 1;
    for (;;) ::pause();
}
