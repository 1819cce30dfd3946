#pragma once
// The protocol of the tool server without its input and output: each line
// read becomes an answer to write, a tool call to run, nothing, or the end
// of a handshake that failed. Only the reading thread uses a session.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/mcp/tool_call.hpp"

namespace zk {

// Newest first; they compare as text.
inline constexpr std::array<std::string_view, 5> PROTOCOL_VERSIONS = {"2026-07-28", "2025-11-25", "2025-06-18",
                                                                      "2025-03-26", "2024-11-05"};

// A line longer than this is not read as a message.
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t{64} << 20;
// Deeper nesting is refused before parsing, so no recursive walk of a
// value can run out of stack.
inline constexpr std::size_t MAX_NESTING = 128;

extern const std::string_view SERVER_INSTRUCTIONS;

// Made once per session; only the reading thread uses it.
class ToolServer {
public:
    explicit ToolServer(bool open_editor_enabled) : open_editor(open_editor_enabled) {}
    const bool open_editor = false;
    // The tool list as compact JSON, built at the first request for it, so
    // that the handshake is answered without it.
    const std::string& tools() const;

private:
    mutable std::string tools_;
};

// The server description; the initialize answer puts the agreed version
// in place of "2026-07-28".
nlohmann::ordered_json server_info();

// The version an initialize request is answered with.
std::string_view negotiate_version(std::string_view asked);

struct PendingCall {
    nlohmann::json id;
    ToolCall call;
    bool current = false;  // asked under the stateless version, answered in its form
};

struct SessionStep {
    // Cancel: the request `call.id` names is to stop, and to go unanswered.
    enum class Kind { None, Reply, Call, Cancel, Failed };
    Kind kind = Kind::None;
    std::string line;       // Reply: one message, without its line feed
    std::string_view when;  // Reply before the session is established: what is being sent
    PendingCall call;       // Call; Cancel: only its id
    std::string failure;    // Failed: what went wrong in the handshake
};

class McpSession {
public:
    explicit McpSession(const ToolServer& server) : server_(server) {}
    SessionStep take_line(std::string_view line);
    // A line past MAX_LINE_BYTES, which the reader dropped unread.
    SessionStep take_overlong_line();
    bool established() const { return state_ != State::Waiting; }

private:
    enum class State { Waiting, Initialized, Stateless };
    SessionStep handshake_request(const nlohmann::json& id, const std::string& method, const nlohmann::json& params);
    SessionStep mcp_handle_request(const nlohmann::json& id, const std::string& method, const nlohmann::json& params);
    const ToolServer& server_;
    State state_ = State::Waiting;
    std::string agreed_;  // the version of the initialize answer
};

// The answer to a tools/call: the answer object, or the message, as a
// tool result.
std::string call_reply(const PendingCall& call, const ToolAnswer& answer);
// The tool result of a call whose worker failed.
std::string call_failure_reply(const PendingCall& call, std::string_view description);

}  // namespace zk
