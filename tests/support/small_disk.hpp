#pragma once
// A tiny disk of its own (a tmpfs mounted on an empty folder) for runs that
// must meet a full disk. Mounting needs root; where it is refused the test
// skips. The disk is unmounted when the value goes, so declare it after the
// temporary folder that holds it.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace zk::test {

class SmallDisk {
public:
    // Mounts a disk of `kib` KiB on `at`, made when missing; with `files`,
    // it holds no more than that many files and folders besides its own.
    SmallDisk(const std::filesystem::path& at, unsigned kib, unsigned files = 0) : at_(at) {
        std::filesystem::create_directories(at);
        std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        if (files > 0) options += ",nr_inodes=" + std::to_string(files + 1);
        if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            refusal_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }
    const std::filesystem::path& path() const { return at_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string refusal_;
};

}  // namespace zk::test

// Skips the test when the disk could not be mounted.
#define ZK_REQUIRE_SMALL_DISK(disk)                                                 \
    do {                                                                            \
        if (!(disk).mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << (disk).refusal(); \
    } while (0)
