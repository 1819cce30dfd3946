#include "platform/io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

TEST(OpenWithSize, RefusesWhatIsNotARegularFileWithoutWaiting) {
    test::TempDir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto opened = open_with_size(fifo);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "not a regular file");

    const auto file = dir.write("a.bin", "12345");
    auto ok = open_with_size(file);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size, 5u);
    char buf[8];
    EXPECT_EQ(::read(ok->fd.get(), buf, sizeof buf), 5);
}

TEST(OpenWithSize, MissingFilesFoldersAndSpecialFiles) {
    auto missing = open_with_size("/nonexistent/zk-file");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(open_with_size("/tmp"));
    auto self = open_with_size("/proc/self/exe");
    ASSERT_TRUE(self);
    EXPECT_GT(self->size, 0u);
}

// State files: a link is refused (never read through), as are pipes and
// devices, and a file past its limit.
TEST(ReadStateFile, RefusesLinksPipesAndOversizedFiles) {
    test::TempDir dir;
    const auto file = dir.write("state.txt", "12345");
    EXPECT_EQ(read_state_file(file, 5).value_or("?"), "12345");
    EXPECT_FALSE(read_state_file(file, 4));
    const auto link = dir / "link";
    std::filesystem::create_symlink(file, link);
    EXPECT_FALSE(read_state_file(link, 100));
    EXPECT_TRUE(read_small_file(link, 100)) << "other readers follow links";
    const auto zero = dir / "zero";
    std::filesystem::create_symlink("/dev/zero", zero);
    EXPECT_FALSE(read_state_file(zero, 100));
    EXPECT_FALSE(read_state_file("/dev/zero", 100));
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(read_state_file(fifo, 100));
}

}  // namespace
}  // namespace zk
