// The watch on one file through its folder: writes in place and
// replacements by rename are heard, other files in the folder are not, and
// a folder that is missing, removed or moved away is waited for.
// The kernel queues each event before the call that caused it returns, so
// every answer is read at once, without waiting.
#include <gtest/gtest.h>

#include <poll.h>

#include <filesystem>

#include "platform/file_watch.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zk::FileChangeWatch;

class FileWatch : public zk::test::TempDirTest {
protected:
    fs::path folder() const { return dir / "config" / "zentaruko"; }
    fs::path file() const { return folder() / "settings.toml"; }
    FileChangeWatch open() {
        auto w = FileChangeWatch::open(file());
        EXPECT_TRUE(w) << w.error().text;
        return std::move(*w);
    }
    static bool readable(const FileChangeWatch& w) {
        pollfd p{w.fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
};

TEST_F(FileWatch, WritesReplacementsAndRemovalsOfTheFileOnly) {
    fs::create_directories(folder());
    auto w = open();
    EXPECT_FALSE(w.changed());

    zk::test::write_text(file(), "a = 1\n");  // written in place
    EXPECT_TRUE(readable(w));
    EXPECT_TRUE(w.changed());
    EXPECT_FALSE(w.changed()) << "each change is told once";

    zk::test::write_text(folder() / "other.toml", "b = 2\n");
    EXPECT_FALSE(w.changed());

    // An editor's save: a new file beside it, renamed over it.
    zk::test::write_text(folder() / ".settings.toml.new", "a = 2\n");
    EXPECT_FALSE(w.changed()) << "the new file is not the file yet";
    fs::rename(folder() / ".settings.toml.new", file());
    EXPECT_TRUE(w.changed());

    fs::remove(file());
    EXPECT_TRUE(w.changed());
}

TEST_F(FileWatch, AMissingFolderIsWaitedForAndARemovedOneAgain) {
    auto w = open();  // neither the folder nor its parent exist
    fs::create_directories(dir / "config");
    fs::create_directories(folder());
    EXPECT_TRUE(w.changed()) << "the folder appeared";
    zk::test::write_text(file(), "a = 1\n");
    EXPECT_TRUE(w.changed());

    fs::remove_all(folder());
    EXPECT_TRUE(w.changed());
    zk::test::write_text(file(), "a = 2\n");
    EXPECT_TRUE(w.changed());
    EXPECT_FALSE(w.changed());

    // Moved away, the old folder is no longer the file's.
    fs::rename(folder(), dir / "config" / "old");
    EXPECT_TRUE(w.changed());
    zk::test::write_text(dir / "config" / "old" / "settings.toml", "a = 3\n");
    EXPECT_FALSE(w.changed());
    zk::test::write_text(file(), "a = 4\n");
    EXPECT_TRUE(w.changed());
}

}  // namespace
