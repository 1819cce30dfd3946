// The protocol reader under mutated lines: every line ends in an answer
// that is itself a well-formed message, a call, nothing, or a failed
// handshake, and never in a crash.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/mcp/session.hpp"
#include "tests/support/mutation.hpp"

namespace {

using nlohmann::json;
using namespace zk;

// The test sends entry 0 unmutated as its handshake, so the initialize request has to stay first;
// the order of the others doesn't matter.
const std::vector<std::string> SAMPLES = {
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"x","version":"1"}}})",
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
    R"({"jsonrpc":"2.0","id":2,"method":"ping"})",
    R"({"jsonrpc":"2.0","id":"a","method":"tools/list","params":{"cursor":"c"}})",
    R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"convert","arguments":{"files":["/a.png"],"to":"jpg"}}})",
    R"({"jsonrpc":"2.0","id":4,"method":"server/discover","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})",
    R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2099-01-01"}}})",
    R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3,"reason":"x"}})",
    R"({"jsonrpc":"2.0","id":9,"result":{}})",
};

const std::vector<std::string> TOKENS = {"{", "}", "[", "]", "\"", ",", ":", "null", "\"id\"", "\"method\"",
                                         "\"params\"", "\"_meta\"", "\\u0000", "\xC3", "\xEF\xBB\xBF", "\r",
                                         "1e999", "-0", "\"2026-07-28\"", "\"tools/call\"", "\"initialize\""};

// Has to return void because ASSERT_TRUE leaves by a plain return. That ends only this function,
// so the caller must check for a fatal failure itself.
void check_step(const SessionStep& step) {
    switch (step.kind) {
        case SessionStep::Kind::Reply: {
            // With exceptions off, bad JSON gives a discarded value, which is not an object and so
            // fails the next assertion instead of throwing.
            const json reply = json::parse(step.line, nullptr, false);
            ASSERT_TRUE(reply.is_object()) << step.line;
            EXPECT_EQ(reply["jsonrpc"], "2.0");
            EXPECT_TRUE(reply.contains("id"));
            // Comparing the two bools makes an exclusive or: a reply with both result and error
            // fails, and so does one with neither.
            EXPECT_NE(reply.contains("result"), reply.contains("error")) << step.line;
            break;
        }
        case SessionStep::Kind::Call: EXPECT_TRUE(step.call.call.arguments.is_object()); break;
        case SessionStep::Kind::Cancel:
            EXPECT_TRUE(step.call.id.is_string() || step.call.id.is_number_integer()) << step.call.id;
            break;
        case SessionStep::Kind::Failed: EXPECT_FALSE(step.failure.empty()); break;
        case SessionStep::Kind::None: break;
    }
}

TEST(McpSessionMutation, EveryLineHasAnOutcome) {
    const ToolServer server(true);
    // The fixed seed gives the same engine sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(20250625);
    for (int round = 0; round < 300000; ++round) {
        // A new session each round keeps protocol state from carrying over; only the server and
        // the generator are shared.
        McpSession session(server);
        // Half the rounds after a handshake, half before one.
        if (round % 2) (void)session.take_line(SAMPLES[0]);
        const std::string line = test::mutate(SAMPLES[test::pick(rng, SAMPLES.size())], rng, TOKENS);
        check_step(session.take_line(line));
        // EXPECT failures don't end the loop; only the fatal object check does, after adding the
        // mutated input to the report.
        if (HasFatalFailure()) {
            ADD_FAILURE() << "line: " << line;
            return;
        }
    }
}

}  // namespace
