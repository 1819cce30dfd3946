#pragma once
// Small I/O building blocks shared by every layer: an I/O error value that
// carries the system's own text, and an owning file descriptor.
#include <cerrno>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace zk {

struct IoError {
    std::error_code code;
    std::string text;  // the system's text, or a fixed text of our own

    static IoError from_errno(int err);
    static IoError from_code(std::error_code ec);
    static IoError custom(std::errc kind, std::string text);
    const std::string& message() const { return text; }
};

template <class T>
using IoResult = std::expected<T, IoError>;

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Reads a whole file into memory.
IoResult<std::string> read_file_bytes(const std::filesystem::path& path);

// Writes all bytes to a descriptor, retrying short writes and EINTR.
IoResult<void> write_all(int fd, std::string_view bytes);

}  // namespace zk
