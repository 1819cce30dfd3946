#include "cli/mcp/session.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cli/mcp/tool_list.hpp"
#include "platform/text.hpp"

namespace zk {

using nlohmann::json;
using nlohmann::ordered_json;

const std::string_view SERVER_INSTRUCTIONS =
    "Zentaruko converts and edits files on this computer, offline: pictures, video, sound, PDFs, documents. Pass "
    "absolute paths. Call `inspect` first when an edit needs numbers (a picture's size for an area, a video's "
    "length for a time, a PDF's page count), and `list_operations` to see what applies to the files. Times are "
    "seconds, areas pixels of the picture from the top left (points in a PDF), pages count from 1. Results are new "
    "files next to the originals (or in output_dir); answers give their paths, never the contents. Originals are "
    "never changed.";

namespace {

constexpr std::string_view STATELESS_VERSION = "2026-07-28";
constexpr std::string_view META_VERSION = "io.modelcontextprotocol/protocolVersion";
constexpr std::string_view META_CAPABILITIES = "io.modelcontextprotocol/clientCapabilities";
constexpr std::string_view META_SERVER_INFO = "io.modelcontextprotocol/serverInfo";

constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int UNSUPPORTED_VERSION = -32022;

// Members of a result, each key with its value as JSON text.
using Members = std::vector<std::pair<std::string_view, std::string>>;

template <class J>
std::string compact(const J& value) {
    return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

bool known_version(std::string_view version) {
    return std::ranges::find(PROTOCOL_VERSIONS, version) != PROTOCOL_VERSIONS.end();
}

std::string result_line(const json& id, std::string_view result) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{}}})", compact(id), result);
}

std::string error_line(const json& id, int code, std::string_view message, const ordered_json* data = nullptr) {
    ordered_json error;
    error["code"] = code;
    error["message"] = message;
    if (data) error["data"] = *data;
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{}}})", compact(id), compact(error));
}

// The request a cancellation names; nothing when it names none.
SessionStep cancel_step(const json& params) {
    const auto id = params.find("requestId");
    if (id == params.end() || !(id->is_string() || id->is_number_integer())) return {};
    SessionStep step;
    step.kind = SessionStep::Kind::Cancel;
    step.call.id = *id;
    return step;
}

SessionStep reply(std::string line, std::string_view when = {}) {
    SessionStep step;
    step.kind = SessionStep::Kind::Reply;
    step.line = std::move(line);
    step.when = when;
    return step;
}

// What one line holds, before the session looks at the method.
struct Incoming {
    enum class Kind { Skip, Request, Notification, Response, Invalid };
    Kind kind = Kind::Skip;
    json id;  // Request; Invalid: the id when one could be read, else null
    std::string method;
    json params = json::object();
    std::string shown;  // a short text of the message for the log
};

Incoming read_incoming(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    Incoming in;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return in;
    in.kind = Incoming::Kind::Invalid;
    in.shown = quoted_text(line);
    if (json_nesting_past(line, MAX_NESTING)) return in;
    json message = json::parse(line, nullptr, false);
    if (!message.is_object()) return in;

    const auto id = message.find("id");
    const bool has_id = id != message.end();
    const bool good_id = has_id && (id->is_string() || id->is_number_integer());
    const auto method = message.find("method");
    if (method == message.end()) {
        if (has_id && (message.contains("result") || message.contains("error")))
            in.kind = Incoming::Kind::Response;
        else if (good_id)
            in.id = *id;
        return in;
    }
    const auto version = message.find("jsonrpc");
    const auto params = message.find("params");
    const bool well_formed = method->is_string() && version != message.end() && *version == "2.0" &&
                             (params == message.end() || params->is_object() || params->is_null());
    if (!has_id) {
        in.kind = well_formed ? Incoming::Kind::Notification : Incoming::Kind::Skip;
        if (well_formed) {
            in.method = method->get<std::string>();
            if (params != message.end() && params->is_object()) in.params = std::move(*params);
        }
        return in;
    }
    if (!good_id) return in;
    in.id = *id;
    if (!well_formed) return in;
    in.kind = Incoming::Kind::Request;
    in.method = method->get<std::string>();
    if (params != message.end() && params->is_object()) in.params = std::move(*params);
    return in;
}

// The version a request names in its metadata, when it names one as text.
std::optional<std::string> meta_version(const json& params) {
    const auto meta = params.find("_meta");
    if (meta == params.end() || !meta->is_object()) return std::nullopt;
    const auto version = meta->find(META_VERSION);
    if (version == meta->end() || !version->is_string()) return std::nullopt;
    return version->get<std::string>();
}

// The metadata fields that are missing or not of their type, joined.
std::string missing_meta(const json& params) {
    std::vector<std::string_view> missing;
    const auto meta = params.find("_meta");
    const bool has_meta = meta != params.end() && meta->is_object();
    const auto field_ok = [&](std::string_view key, bool object) {
        if (!has_meta) return false;
        const auto it = meta->find(key);
        return it != meta->end() && (object ? it->is_object() : it->is_string());
    };
    if (!field_ok(META_VERSION, false)) missing.push_back(META_VERSION);
    if (!field_ok(META_CAPABILITIES, true)) missing.push_back(META_CAPABILITIES);
    return fmt::format("{}", fmt::join(missing, ", "));
}

std::string unsupported_version_line(const json& id, const std::string& version) {
    ordered_json data;
    data["requested"] = version;
    data["supported"] = ordered_json::array();
    for (std::string_view v : PROTOCOL_VERSIONS) data["supported"].push_back(v);
    return error_line(id, UNSUPPORTED_VERSION, "Unsupported protocol version", &data);
}

std::string meta_error_line(const json& id, const std::string& missing) {
    return error_line(id, INVALID_PARAMS, "request _meta is missing or has malformed required fields: " + missing);
}

std::string initialize_line(const json& id, const json& params) {
    const auto asked = params.find("protocolVersion");
    const std::string_view version =
        negotiate_version(asked != params.end() && asked->is_string() ? asked->get_ref<const std::string&>() : "");
    ordered_json info = server_info();
    info["protocolVersion"] = version;
    return result_line(id, compact(info));
}

// An object of the members, their keys in byte order.
std::string object_text(Members members) {
    std::ranges::sort(members, {}, &Members::value_type::first);
    std::string text = "{";
    for (const auto& [key, value] : members) {
        if (text.size() > 1) text += ',';
        text += compact(json(key));
        text += ':';
        text += value;
    }
    return text + "}";
}

// A result of the stateless version: every result says it is whole, and
// the cacheable ones say for how long and for whom. Nothing in them is the
// user's, and they hold while the program stays the same.
std::string current_result(Members members, bool cacheable) {
    members.emplace_back("resultType", R"("complete")");
    if (cacheable) {
        members.emplace_back("cacheScope", R"("public")");
        members.emplace_back("ttlMs", "3600000");
    }
    return object_text(std::move(members));
}

// A list answer: the old form holds the list alone.
std::string list_result(std::string_view key, std::string items, bool current) {
    Members members;
    members.emplace_back(key, std::move(items));
    return current ? current_result(std::move(members), true) : object_text(std::move(members));
}

// Discovery belongs to the stateless version alone, so it always has its form.
std::string discover_line(const json& id) {
    ordered_json info = server_info();
    ordered_json versions = ordered_json::array();
    for (std::string_view v : PROTOCOL_VERSIONS) versions.push_back(v);
    ordered_json meta;
    meta[std::string(META_SERVER_INFO)] = info["serverInfo"];
    return result_line(id, current_result({{"_meta", compact(meta)},
                                           {"capabilities", compact(info["capabilities"])},
                                           {"instructions", compact(info["instructions"])},
                                           {"supportedVersions", compact(versions)}},
                                          true));
}

std::string tool_result_line(const json& id, std::string_view text, const std::string* structured, bool current) {
    std::string result = fmt::format(R"({{"content":[{{"type":"text","text":{}}}])", compact(json(text)));
    if (structured) result += fmt::format(R"(,"structuredContent":{})", *structured);
    result += structured ? R"(,"isError":false)" : R"(,"isError":true)";
    if (current) result += R"(,"resultType":"complete")";
    return result_line(id, result + "}");
}

}  // namespace

const std::string& ToolServer::tools() const {
    if (tools_.empty()) tools_ = compact(ordered_json(tool_list(open_editor)));
    return tools_;
}

ordered_json server_info() {
    ordered_json info;
    info["protocolVersion"] = STATELESS_VERSION;
    info["capabilities"] = {{"tools", ordered_json::object()}};
    ordered_json& server = info["serverInfo"];
    server["name"] = "zentaruko";
    server["title"] = "Zentaruko";
    server["version"] = "1.0.1";
    server["description"] = "Offline file converter and editor";
    info["instructions"] = SERVER_INSTRUCTIONS;
    return info;
}

std::string_view negotiate_version(std::string_view asked) {
    if (known_version(asked) && asked < STATELESS_VERSION) return *std::ranges::find(PROTOCOL_VERSIONS, asked);
    // The newest version spoken through initialize.
    return PROTOCOL_VERSIONS[1];
}

SessionStep McpSession::take_line(std::string_view line) {
    Incoming in = read_incoming(line);
    switch (in.kind) {
        case Incoming::Kind::Skip: return {};
        case Incoming::Kind::Invalid:
            return reply(error_line(in.id, INVALID_REQUEST, "Invalid request"), "sending invalid request response");
        case Incoming::Kind::Notification:
            if (established() && in.method == "notifications/cancelled") return cancel_step(in.params);
            [[fallthrough]];
        case Incoming::Kind::Response:
            if (established()) return {};
            {
                SessionStep failed;
                failed.kind = SessionStep::Kind::Failed;
                failed.failure = "expect initialized request, but received: " + in.shown;
                return failed;
            }
        case Incoming::Kind::Request: break;
    }
    if (!established()) return handshake_request(in.id, in.method, in.params);
    return mcp_handle_request(in.id, in.method, in.params);
}

SessionStep McpSession::take_overlong_line() {
    return reply(error_line(json(), INVALID_REQUEST, "Invalid request"), "sending invalid request response");
}

SessionStep McpSession::handshake_request(const json& id, const std::string& method, const json& params) {
    if (method == "initialize") {
        state_ = State::Initialized;
        agreed_ = negotiate_version(params.contains("protocolVersion") && params["protocolVersion"].is_string()
                                        ? params["protocolVersion"].get_ref<const std::string&>()
                                        : "");
        return reply(initialize_line(id, params), "sending initialize response");
    }
    if (method == "ping") {
        const auto version = meta_version(params);
        const bool current = version == STATELESS_VERSION;
        return reply(result_line(id, current ? current_result({}, false) : "{}"), "sending pre-init ping response");
    }
    if (auto version = meta_version(params); version && !known_version(*version))
        return reply(unsupported_version_line(id, *version), "sending unsupported inline version response");
    if (const std::string missing = missing_meta(params); !missing.empty())
        return reply(meta_error_line(id, missing), "sending pre-init metadata error response");
    if (method == "server/discover") return reply(discover_line(id), "sending bootstrap request response");
    state_ = State::Stateless;
    return mcp_handle_request(id, method, params);
}

SessionStep McpSession::mcp_handle_request(const json& id, const std::string& method, const json& params) {
    if (method == "initialize") return reply(initialize_line(id, params));
    const auto version = meta_version(params);
    if (version && !known_version(*version)) return reply(unsupported_version_line(id, *version));
    const bool needs_meta = method == "server/discover" || version == STATELESS_VERSION || state_ == State::Stateless;
    if (needs_meta) {
        if (const std::string missing = missing_meta(params); !missing.empty())
            return reply(meta_error_line(id, missing));
    }
    const std::string_view spoken = version ? std::string_view(*version) : std::string_view(agreed_);
    const bool old_protocol = spoken.empty() || spoken < STATELESS_VERSION;

    if (method == "ping")
        return reply(old_protocol ? result_line(id, "{}") : error_line(id, METHOD_NOT_FOUND, "ping"));
    if (method == "server/discover") return reply(discover_line(id));
    const bool current = !old_protocol;
    if (method == "tools/list") return reply(result_line(id, list_result("tools", server_.tools(), current)));
    if (method == "tools/call") {
        const auto name = params.find("name");
        if (name == params.end() || !name->is_string())
            return reply(error_line(id, INVALID_PARAMS, "Invalid params: `name` must be a text"));
        const auto arguments = params.find("arguments");
        if (arguments != params.end() && !arguments->is_object() && !arguments->is_null())
            return reply(error_line(id, INVALID_PARAMS, "Invalid params: `arguments` must be an object"));
        SessionStep step;
        step.kind = SessionStep::Kind::Call;
        step.call.id = id;
        step.call.call.name = name->get<std::string>();
        if (arguments != params.end() && arguments->is_object()) step.call.call.arguments = *arguments;
        step.call.call.open_editor_enabled = server_.open_editor;
        step.call.current = current;
        return step;
    }
    if (method == "prompts/list") return reply(result_line(id, list_result("prompts", "[]", current)));
    if (method == "resources/list") return reply(result_line(id, list_result("resources", "[]", current)));
    if (method == "resources/templates/list")
        return reply(result_line(id, list_result("resourceTemplates", "[]", current)));
    if (method == "completion/complete") {
        Members members = {{"completion", R"({"values":[]})"}};
        return reply(result_line(id, current ? current_result(std::move(members), false) : object_text(std::move(members))));
    }
    return reply(error_line(id, METHOD_NOT_FOUND, method));
}

std::string call_reply(const PendingCall& call, const ToolAnswer& answer) {
    if (!answer) return tool_result_line(call.id, answer.error(), nullptr, call.current);
    const std::string text = compact(*answer);
    return tool_result_line(call.id, text, &text, call.current);
}

std::string call_failure_reply(const PendingCall& call, std::string_view description) {
    return tool_result_line(call.id, fmt::format("Zentaruko failed: {}", description), nullptr, call.current);
}

}  // namespace zk
