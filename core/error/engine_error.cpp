#include "core/error/engine_error.hpp"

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

}  // namespace zk
