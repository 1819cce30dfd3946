#pragma once
// Tells a waiting thread when one file may have changed, without looking at
// it in between: a kernel watch on the file's folder, since editors and our
// own saver replace a file by renaming a new one over it, which a watch on
// the file itself would miss. While the folder does not exist, its nearest
// existing ancestor is watched until the folder appears.
#include <filesystem>

#include "platform/io.hpp"

namespace zk {

class FileChangeWatch {
public:
    static IoResult<FileChangeWatch> open(std::filesystem::path file);

    FileChangeWatch(FileChangeWatch&&) noexcept = default;
    FileChangeWatch& operator=(FileChangeWatch&&) noexcept = default;

    // Readable (for poll) when something happened in the watched folder.
    int fd() const { return fd_.get(); }
    // Takes what happened without waiting: true when the file was written,
    // replaced, created or removed since the last call (or its folder came
    // or went).
    bool changed();

private:
    FileChangeWatch(UniqueFd fd, std::filesystem::path file);
    // Watches the file's folder, else the nearest ancestor that exists;
    // true when it is the folder.
    bool arm();

    UniqueFd fd_;
    std::filesystem::path file_;
    int wd_ = -1;
    bool on_folder_ = false;
};

}  // namespace zk
