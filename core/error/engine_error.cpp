#include "core/error/engine_error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace zk {

std::string EngineError::message() const {
    switch (kind) {
        case EngineErrorKind::UnknownOperation: return fmt::format("unknown operation `{}`", text);
        case EngineErrorKind::NotAConversion: return fmt::format("operation `{}` is not a conversion job", text);
        case EngineErrorKind::ToolNotFound: return fmt::format("required tool `{}` was not found", tool);
        case EngineErrorKind::NotARegularFile: return fmt::format("`{}` is not a regular file", text);
        case EngineErrorKind::ToolFailed: return fmt::format("{} failed: {}", tool, text);
        case EngineErrorKind::Cancelled: return "cancelled";
        case EngineErrorKind::InvalidSettings: return fmt::format("settings are invalid: {}", text);
        case EngineErrorKind::ParseSettings: return fmt::format("could not parse settings: {}", text);
        case EngineErrorKind::SerializeSettings: return fmt::format("could not serialize settings: {}", text);
        case EngineErrorKind::Io: return io.text;
    }
    return text;
}

EngineError EngineError::unknown_operation(std::string id) {
    return {EngineErrorKind::UnknownOperation, std::move(id), {}, {}};
}
EngineError EngineError::not_a_conversion(std::string id) {
    return {EngineErrorKind::NotAConversion, std::move(id), {}, {}};
}
EngineError EngineError::tool_not_found(std::string tool) {
    return {EngineErrorKind::ToolNotFound, {}, std::move(tool), {}};
}
EngineError EngineError::not_a_regular_file(const std::filesystem::path& path) {
    return {EngineErrorKind::NotARegularFile, path.string(), {}, {}};
}
EngineError EngineError::tool_failed(std::string tool, std::string message) {
    return {EngineErrorKind::ToolFailed, std::move(message), std::move(tool), {}};
}
EngineError EngineError::cancelled() { return {EngineErrorKind::Cancelled, {}, {}, {}}; }
EngineError EngineError::invalid_settings(std::string message) {
    return {EngineErrorKind::InvalidSettings, std::move(message), {}, {}};
}
EngineError EngineError::parse_settings(std::string reader_text) {
    return {EngineErrorKind::ParseSettings, std::move(reader_text), {}, {}};
}
EngineError EngineError::serialize_settings(std::string writer_text) {
    return {EngineErrorKind::SerializeSettings, std::move(writer_text), {}, {}};
}
EngineError EngineError::from_io(IoError err) { return {EngineErrorKind::Io, {}, {}, std::move(err)}; }

EngineError product_error(std::string message) {
    return EngineError::tool_failed(BUILTIN_TOOL_NAME, std::move(message));
}

IoResult<OpenedFile> open_with_size(const std::filesystem::path& path) {
    // Non-blocking, so a named pipe without a writer can't hang the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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

}  // namespace zk
