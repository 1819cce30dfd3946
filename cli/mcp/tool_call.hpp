#pragma once
// One tools/call as the session hands it on, and what comes back: the
// session itself runs without the tools, which may live in another module.
#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/runner/progress.hpp"

namespace zk {

struct ToolCall {
    std::string name;
    nlohmann::json arguments = nlohmann::json::object();
    bool open_editor_enabled = false;
    // Set when the client cancels the call; the runs stop through it.
    std::shared_ptr<CancelFlag> cancel = std::make_shared<CancelFlag>(false);
};

// An answer object (keys in byte order), or the message of a refusal or
// failure.
using ToolAnswer = std::expected<nlohmann::json, std::string>;

// Where the calls run. `prepare`, when set, runs once on the session's
// own thread before the first call; `call` blocks for the whole call on a
// worker thread and may throw (the call's worker failed); `stopped`, when
// set, tells that the process is ending from outside, so that nothing more
// is written.
struct ToolRunner {
    void (*prepare)() = nullptr;
    ToolAnswer (*call)(const ToolCall& call) = nullptr;
    bool (*stopped)() = nullptr;
};

}  // namespace zk
