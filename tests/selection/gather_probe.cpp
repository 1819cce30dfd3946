// One selection process: gathers like `overlay --selection FILE...` and
// prints the files the wheel would show, one a line, or "none".
#include <cstdio>
#include <filesystem>
#include <vector>

#include "desktop/selection/selection.hpp"

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> own(argv + 1, argv + argc);
    auto files = zk::gather_selection(own);
    if (!files) {
        std::puts("none");
        return 0;
    }
    for (const auto& f : *files) std::puts(f.c_str());
    return 0;
}
