#pragma once
// Small I/O building blocks shared by every layer: an I/O error value that
// carries the system's own text, an owning file descriptor, whole-file
// reads and writes and opening a file with its size.
#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace zk {

struct IoError {
    std::error_code code;
    std::string text;  // the system's text ("no space left on the disk" for ENOSPC), or a fixed text of our own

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

// Reads a whole file into memory: one read into a buffer of the file's size
// (never zero-filled first), grown when the file grows meanwhile. A folder
// fails with EISDIR.
IoResult<std::string> read_file_bytes(const std::filesystem::path& path);

// Reads an open file to its end: `expected` bytes, or more when it grew
// meanwhile; more than `limit` fails with EFBIG.
IoResult<std::string> read_to_end(int fd, std::uint64_t expected, std::uint64_t limit = UINT64_MAX);

// Writes all bytes to a descriptor, retrying short writes and EINTR.
IoResult<void> write_all(int fd, std::string_view bytes);

// Writes all bytes at an offset, leaving the file position alone.
IoResult<void> write_all_at(int fd, std::string_view bytes, std::uint64_t offset);

// Creates or truncates a file for writing.
IoResult<UniqueFd> create_file(const std::filesystem::path& path);
// Creates a file that must not exist yet, and never through a link.
IoResult<UniqueFd> create_new_file(const std::filesystem::path& path, unsigned mode = 0666);
// Closes a file that was written; a failed close (a full disk on a network
// share, say) is a failure.
IoResult<void> close_written(UniqueFd fd);
// Closes a file whose writing failed and removes it, when it is a regular
// file (never a device or pipe that the path named).
void discard_written(UniqueFd fd, const std::filesystem::path& path);

// Creates or truncates the file and writes the bytes; a failed close is a
// failure too.
IoResult<void> write_file(const std::filesystem::path& path, std::string_view bytes);
// The same with the bytes given in pieces, written one after another.
IoResult<void> write_file(const std::filesystem::path& path, std::span<const std::string_view> pieces);

// How a state file is replaced: the new file's permissions.
struct ReplaceOptions {
    unsigned mode = 0644;
};

// Writes a file of our own state (the state folder's files, the tool cache,
// files of the install folder) whole: the bytes go to a new file beside
// TARGET under a hidden name of this process's own (created exclusively,
// never through a link) that is renamed over TARGET, so a reader sees the
// old file or the new one whole, two writers never mix their bytes, and the
// bytes are on disk before the name points at them. A link at TARGET is
// replaced, not followed. A failure leaves TARGET as it was and no work file
// behind. A file that is ours to change once it exists (settings, another
// program's file, a desktop entry) goes through replace_file
// (platform/replace.hpp) instead.
IoResult<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                       const ReplaceOptions& options = {});

struct OpenedFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

// Opens a regular file for reading together with its size, without
// waiting (a named pipe is refused, not waited on); a folder fails with
// EISDIR. Without `follow_links` a link is refused (ELOOP).
IoResult<OpenedFile> open_with_size(const std::filesystem::path& path, bool follow_links = true);

// Reads a whole regular file opened as open_with_size opens it; a file of
// more than `limit` bytes (or one that grows past it) fails with EFBIG.
IoResult<std::string> read_small_file(const std::filesystem::path& path, std::uint64_t limit);
// The same for a file of the state folder, which other local users' links
// or pipes must not redirect: a link is refused, not followed.
IoResult<std::string> read_state_file(const std::filesystem::path& path, std::uint64_t limit);

// The bytes an unprivileged writer may still put on the disk that holds
// `folder`; the largest number when that cannot be read.
std::uint64_t free_disk_bytes(const std::filesystem::path& folder);
// Too little room left for an outside program to finish there, so that a
// failure of it is best told as a full disk.
bool disk_nearly_full(const std::filesystem::path& folder);

}  // namespace zk
