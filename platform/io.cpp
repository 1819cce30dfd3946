#include "platform/io.hpp"
#include "platform/try.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace zk {

IoError IoError::from_errno(int err) {
    // The user's words for the one failure that is theirs to mend.
    if (err == ENOSPC) return IoError{std::error_code(err, std::generic_category()), "no space left on the disk"};
    return IoError{std::error_code(err, std::generic_category()), std::strerror(err)};
}

IoError IoError::from_code(std::error_code ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return from_errno(ec.value());
    return IoError{ec, ec.message()};
}

IoError IoError::custom(std::errc kind, std::string text) {
    return IoError{std::make_error_code(kind), std::move(text)};
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// One read into a buffer of the expected size (never zero-filled first),
// grown when the file grows meanwhile.
IoResult<std::string> read_to_end(int fd, std::uint64_t expected, std::uint64_t limit) {
    // One byte more than the file, so that the end shows without growing.
    std::size_t capacity = std::max<std::size_t>(expected > 0 ? static_cast<std::size_t>(std::min(expected, limit)) + 1 : 0, 4096);
    std::string out;
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) capacity *= 2;
        ssize_t n = 0;
        int err = 0;
        out.resize_and_overwrite(capacity, [&](char* data, std::size_t) {
            do {
                n = ::read(fd, data + size, capacity - size);
            } while (n < 0 && errno == EINTR);
            if (n < 0) err = errno;
            else size += static_cast<std::size_t>(n);
            return size;
        });
        if (n < 0) return std::unexpected(IoError::from_errno(err));
        if (size > limit) return std::unexpected(IoError::from_errno(EFBIG));
        if (n == 0) return out;
    }
}

IoResult<std::string> read_file_bytes(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
    return read_to_end(fd.get(), static_cast<std::uint64_t>(st.st_size), UINT64_MAX);
}

IoResult<std::string> read_small_file(const std::filesystem::path& path, std::uint64_t limit) {
    auto opened = TRY(open_with_size(path));
    if (opened.size > limit) return std::unexpected(IoError::from_errno(EFBIG));
    return read_to_end(opened.fd.get(), opened.size, limit);
}

IoResult<std::string> read_state_file(const std::filesystem::path& path, std::uint64_t limit) {
    auto opened = TRY(open_with_size(path, false));
    if (opened.size > limit) return std::unexpected(IoError::from_errno(EFBIG));
    return read_to_end(opened.fd.get(), opened.size, limit);
}

IoResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

IoResult<void> write_all_at(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return {};
}

IoResult<UniqueFd> create_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
    return fd;
}

IoResult<UniqueFd> create_new_file(const std::filesystem::path& path, unsigned mode) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
    return fd;
}

IoResult<void> close_written(UniqueFd fd) {
    if (::close(fd.release()) != 0) return std::unexpected(IoError::from_errno(errno));
    return {};
}

void discard_written(UniqueFd fd, const std::filesystem::path& path) {
    struct stat st {};
    const bool regular = fd.valid() && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    fd.reset();
    if (!regular) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

IoResult<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
    return write_file(path, std::span<const std::string_view>(&bytes, 1));
}

IoResult<void> write_file(const std::filesystem::path& path, std::span<const std::string_view> pieces) {
    auto fd = TRY(create_file(path));
    for (std::string_view piece : pieces)
        if (auto written = write_all(fd.get(), piece); !written) return written;
    return close_written(std::move(fd));
}

IoResult<OpenedFile> open_with_size(const std::filesystem::path& path, bool follow_links) {
    // Non-blocking, so a named pipe without a writer can't hang the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW)));
    if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    // A folder opens on Linux; reading it would fail later, so refuse now.
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(IoError::custom(std::errc::invalid_argument, "not a regular file"));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return std::unexpected(IoError::from_errno(errno));
    return OpenedFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

std::uint64_t free_disk_bytes(const std::filesystem::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return UINT64_MAX;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

bool disk_nearly_full(const std::filesystem::path& folder) { return free_disk_bytes(folder) < 256 * 1024; }

}  // namespace zk
