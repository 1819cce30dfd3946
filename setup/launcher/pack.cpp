// Build step: the shipped setup file from the launcher and the setup
// program, both stripped, with the trailer the launcher checks.
//   zk_setup_pack LAUNCHER PROGRAM OUT
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include "setup/launcher/packed.h"
}

namespace {

bool read(const char* path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), {});
    return in.good() || in.eof();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: zk_setup_pack LAUNCHER PROGRAM OUT\n", stderr);
        return 2;
    }
    std::vector<std::uint8_t> launcher, program;
    if (!read(argv[1], launcher) || !read(argv[2], program) || launcher.empty() || program.empty()) {
        std::fprintf(stderr, "zk_setup_pack: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    std::vector<std::uint8_t> file = launcher;
    const std::uint64_t offset = file.size();
    file.insert(file.end(), program.begin(), program.end());
    std::uint8_t trailer[ZK_PACKED_TRAILER_SIZE];
    zk_packed_trailer(trailer, file.data(), offset, program.size());
    file.insert(file.end(), trailer, trailer + sizeof trailer);
    const std::string part = std::string(argv[3]) + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out) {
            std::fprintf(stderr, "zk_setup_pack: cannot write %s\n", part.c_str());
            return 1;
        }
    }
    if (::chmod(part.c_str(), 0755) != 0 || std::rename(part.c_str(), argv[3]) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
