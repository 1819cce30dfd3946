#pragma once
// A fresh temporary folder, removed with everything in it at the end, and
// small whole-file writers and readers, scripts and folder listings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zk::test {

namespace fs = std::filesystem;

// Writes BYTES to PATH, replacing it, with its folders made first; gives PATH.
inline fs::path write_text(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

// A file that can be run (mode 0755), such as a "#!/bin/sh" stand-in.
inline fs::path write_executable(const fs::path& path, std::string_view bytes) {
    write_text(path, bytes);
    fs::permissions(path, fs::perms(0755));
    return path;
}

// An executable /bin/sh script.
inline fs::path write_script(const fs::path& path, const std::string& body) {
    return write_executable(path, "#!/bin/sh\n" + body);
}

// The whole file; empty when it cannot be read.
inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The names in a folder, sorted.
inline std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class TempDir {
public:
    explicit TempDir(std::string_view label = "test") {
        std::string pattern = (fs::temp_directory_path() / ("zk-" + std::string(label) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder in " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& name) const { return path_ / name; }
    fs::path write(const fs::path& name, std::string_view bytes) const { return write_text(path_ / name, bytes); }
    std::string read(const fs::path& name) const { return read_text(path_ / name); }

private:
    fs::path path_;
};

// A fixture with a fresh folder per test in `dir`.
class TempDirTest : public ::testing::Test {
protected:
    TempDir temp_;
    const fs::path dir = temp_.path();
};

}  // namespace zk::test
