#include "platform/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "platform/io.hpp"

namespace zk {

namespace fs = std::filesystem;

std::optional<fs::path> log_file_path() {
    if (auto s = state_folder_or_none()) return *s / "zentaruko.log";
    return std::nullopt;
}

std::string escape_log_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default:
                // A tab stays: it cannot end a line, and some lines begin with one.
                if ((c < 0x20 && c != '\t') || c == 0x7f)
                    out += fmt::format("\\x{:02x}", c);
                else
                    out += static_cast<char>(c);
        }
    }
    return out;
}

std::string format_log_line(std::string_view text, SystemTime now) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::uint64_t secs = ms < 0 ? 0 : static_cast<std::uint64_t>(ms / 1000);
    const unsigned millis = ms < 0 ? 0 : static_cast<unsigned>(ms % 1000);
    return fmt::format("[{}.{:03}] {}\n", secs, millis, escape_log_text(text));
}

void append_log_line(std::string_view text) {
    auto path = log_file_path();
    if (!path) return;
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    struct stat st {};
    if (::lstat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > LOG_SIZE_LIMIT)
        ::unlink(path->c_str());
    const std::string line = format_log_line(text, std::chrono::system_clock::now());
    // A link or a pipe planted under the log's name is never written through
    // or waited on.
    UniqueFd fd(::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd.valid()) return;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // One write of the whole line, so appends of other processes land
    // between lines, not inside them.
    (void)write_all(fd.get(), line);
}

void log_problem(std::string_view text) { append_log_line(std::string("problem: ").append(text)); }

bool is_recent_problem_line(std::uint64_t since, std::string_view line) {
    if (!line.starts_with('[')) return false;
    line.remove_prefix(1);
    const auto close = line.find("] ");
    if (close == std::string_view::npos) return false;
    std::string_view stamp = line.substr(0, close);
    const std::string_view text = line.substr(close + 2);
    stamp = stamp.substr(0, stamp.find('.'));
    auto secs = parse_u64_decimal(stamp);
    if (!secs || *secs < since) return false;
    return text.starts_with("problem: ") || text.starts_with("panic: ");
}

}  // namespace zk
