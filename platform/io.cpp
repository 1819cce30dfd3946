#include "platform/io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace zk {

IoError IoError::from_errno(int err) {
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

IoResult<std::string> read_file_bytes(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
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

}  // namespace zk
