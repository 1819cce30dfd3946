#pragma once
// `zentaruko-cli mcp`: the tool server on standard input and output. One
// thread reads and answers; each tool call runs on a worker thread and
// writes its own answer; every answer is one whole line, written under a
// lock. Nothing but protocol messages ever reaches standard output.
#include <string_view>

#include "cli/mcp/tool_call.hpp"

namespace zk {

// 0 after a normal end (input closed once the session was established and
// every call had answered), 1 when it could not start, the handshake
// failed or the session stopped abnormally. A cancelled call stops and is
// not answered; a termination request or a hang-up ends the process at
// once, running calls and all, with nothing of theirs left (143, 129).
// The calls run through `runner`.
int serve_mcp(bool open_editor, const ToolRunner& runner);

// A problem of the session: "problem: mcp: …" in the log and
// "zentaruko-cli mcp: …" on standard error.
void mcp_log(std::string_view message);

}  // namespace zk
