// `zentaruko edit` for the tests: the picture test editor stands in for
// crop, then make_editor runs with the command line's tool and files.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "platform/log.hpp"
#include "tests/ui_editor/picture_test_editor.hpp"
#include "ui/editor/window/make_editor.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("zentaruko: edit needs a tool name\n", stderr);
        return 2;
    }
    zk::test::register_picture_test_editor("crop");
    const std::vector<std::string> files(argv + 2, argv + argc);
    auto code = zk::make_editor(argv[1], files);
    if (!code) {
        zk::log_problem(code.error().text);
        std::fputs(fmt::format("zentaruko: {}\n", code.error().text).c_str(), stderr);
    }
    // Start-up workers may still run: the process ends without static
    // destructors under them.
    std::fflush(nullptr);
    std::_Exit(code ? *code : 1);
}
