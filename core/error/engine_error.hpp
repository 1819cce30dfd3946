#pragma once
// The engine's one error type: every variant has a fixed message template.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "platform/io.hpp"

namespace zk {

enum class EngineErrorKind : std::uint8_t {
    UnknownOperation,   // text: the id
    NotAConversion,     // text: the id
    ToolNotFound,       // tool: display name
    NotARegularFile,    // text: the path
    ToolFailed,         // tool: display name, text: the message
    Cancelled,
    InvalidSettings,    // text: the rule's message
    ParseSettings,      // text: the TOML reader's error text
    SerializeSettings,  // text: the TOML writer's error text
    Io,                 // io: the system error
};

struct EngineError {
    EngineErrorKind kind = EngineErrorKind::Io;
    std::string text;
    std::string tool;
    IoError io;

    // The Display form: the variant's fixed template filled in.
    std::string message() const;

    static EngineError unknown_operation(std::string id);
    static EngineError not_a_conversion(std::string id);
    static EngineError tool_not_found(std::string tool);
    static EngineError not_a_regular_file(const std::filesystem::path& path);
    static EngineError tool_failed(std::string tool, std::string message);
    static EngineError cancelled();
    static EngineError invalid_settings(std::string message);
    static EngineError parse_settings(std::string reader_text);
    static EngineError serialize_settings(std::string writer_text);
    static EngineError from_io(IoError err);
};

template <class T>
using EngineResult = std::expected<T, EngineError>;

// A failure of a converter built into the programs ("Zentaruko failed: ...").
EngineError product_error(std::string message);

// Display name of the built-in tool.
inline constexpr const char* BUILTIN_TOOL_NAME = "Zentaruko";

}  // namespace zk
