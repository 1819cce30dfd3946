// The shipped setup file's check: a whole file names its program; a file
// cut anywhere, with a byte changed or with bytes after its end, is refused
// with what is wrong, and never read past its end.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include "setup/launcher/packed.h"
}
#include "tests/support/mutation.hpp"

namespace {

using namespace std::chrono_literals;

// A launcher and a program of made-up bytes, packed as the build packs them.
std::string packed(std::size_t launcher, std::size_t program) {
    std::mt19937 rng(5);
    std::string file(launcher + program, '\0');
    for (char& c : file) c = static_cast<char>(rng());
    std::uint8_t trailer[ZK_PACKED_TRAILER_SIZE];
    zk_packed_trailer(trailer, reinterpret_cast<const std::uint8_t*>(file.data()), launcher, program);
    file.append(reinterpret_cast<const char*>(trailer), sizeof trailer);
    return file;
}

// What the check says, "" for a whole file; the bytes are copied so that a
// read past the end is the sanitizer's to see.
std::string check(const std::string& file, zk_packed* found = nullptr) {
    std::vector<std::uint8_t> bytes(file.begin(), file.end());
    zk_packed program{};
    const char* wrong = zk_packed_check(bytes.data(), bytes.size(), &program);
    if (found) *found = program;
    return wrong ? wrong : "";
}

TEST(SetupFile, WholeFileNamesItsProgram) {
    const std::string file = packed(700, 5000);
    zk_packed program{};
    EXPECT_EQ(check(file, &program), "");
    EXPECT_EQ(program.offset, 700u);
    EXPECT_EQ(program.size, 5000u);
}

TEST(SetupFile, CutOrChangedFilesAreRefused) {
    const std::string file = packed(700, 5000);
    const std::string cut_short = "it is cut short or damaged (its end is missing)";
    struct Case {
        const char* what;
        std::string bytes;
        std::string says;
    };
    std::string flipped = file, flipped_launcher = file, long_offset = file;
    flipped[3000] ^= 0x10;
    flipped_launcher[10] ^= 0x01;
    long_offset[file.size() - 24] ^= 0x01;  // the offset's lowest byte
    const Case cases[] = {
        {"empty", "", cut_short},
        {"one byte", file.substr(0, 1), cut_short},
        {"in the launcher", file.substr(0, 300), cut_short},
        {"at the program", file.substr(0, 700), cut_short},
        {"in the program", file.substr(0, 3000), cut_short},
        {"in the trailer", file.substr(0, file.size() - 1), cut_short},
        {"before the trailer", file.substr(0, file.size() - 32), cut_short},
        {"a byte after it", file + "x", cut_short},
        {"a trailer after it", file + file.substr(file.size() - 32), "it is damaged (its parts do not fit)"},
        {"a changed program byte", flipped, "it is damaged (its check sum does not match)"},
        {"a changed launcher byte", flipped_launcher, "it is damaged (its check sum does not match)"},
        {"a changed offset", long_offset, "it is damaged (its parts do not fit)"},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.bytes), c.says) << c.what;
}

TEST(SetupFile, Mutation) {
    const std::string file = packed(64, 900);
    std::mt19937 rng(29);
    const std::vector<std::string> tokens = {ZK_PACKED_MAGIC, std::string(8, '\0'), std::string(8, '\xff')};
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    int refused = 0;
    for (int i = 0; std::chrono::steady_clock::now() < deadline && i < 100000; ++i) {
        const std::string changed = zk::test::mutate(file, rng, tokens);
        zk_packed program{};
        if (check(changed, &program).empty()) {
            // Only the file itself passes, and what passes lies inside it.
            EXPECT_EQ(changed, file);
            EXPECT_LE(program.offset + program.size + ZK_PACKED_TRAILER_SIZE, changed.size());
        } else {
            ++refused;
        }
    }
    EXPECT_GT(refused, 100);
}

}  // namespace
