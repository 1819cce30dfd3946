// The real `zentaruko-cli mcp` on pipes: scripted lines and the exact
// answers, the handshake in every protocol version, the metadata of the
// stateless version, lines that are not messages, answers while a call
// runs, the end of input during a call, the busy lock of overlapping calls
// and the editor window that leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/locks.hpp"
#include "platform/process/process.hpp"
#include "tests/support/mcp_process.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools_cache.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace zk;

const fs::path CLI = fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko-cli";

const std::string INSTRUCTIONS =
    "Zentaruko converts and edits files on this computer, offline: pictures, video, sound, PDFs, documents. Pass "
    "absolute paths. Call `inspect` first when an edit needs numbers (a picture's size for an area, a video's "
    "length for a time, a PDF's page count), and `list_operations` to see what applies to the files. Times are "
    "seconds, areas pixels of the picture from the top left (points in a PDF), pages count from 1. Results are new "
    "files next to the originals (or in output_dir); answers give their paths, never the contents. Originals are "
    "never changed.";

const std::string SERVER_INFO =
    R"("serverInfo":{"name":"zentaruko","title":"Zentaruko","version":"1.0.1","description":"Offline file converter and editor"})";

std::string request(const json& id, const std::string& method, const std::string& params = "") {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}"{}}})", id.dump(), method,
                       params.empty() ? "" : ",\"params\":" + params);
}

std::string initialize(int id, const std::string& version) {
    return request(id, "initialize",
                   fmt::format(R"({{"protocolVersion":"{}","capabilities":{{}},"clientInfo":{{"name":"t","version":"1"}}}})",
                               version));
}

// Params whose metadata names VERSION and, with CAPS, the client's capabilities.
std::string meta(const std::string& version, bool caps = true, const std::string& rest = "") {
    std::string fields;
    if (!version.empty()) fields = fmt::format(R"("io.modelcontextprotocol/protocolVersion":"{}")", version);
    if (caps) fields += std::string(fields.empty() ? "" : ",") + R"("io.modelcontextprotocol/clientCapabilities":{})";
    return fmt::format(R"({{{}"_meta":{{{}}}}})", rest, fields);
}

std::string result(const json& id, const std::string& body) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{}}})", id.dump(), body);
}

std::string error(const json& id, int code, const std::string& message, const std::string& data = "") {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{{"code":{},"message":{}{}}}}})", id.dump(), code,
                       json(message).dump(), data.empty() ? "" : ",\"data\":" + data);
}

std::string initialized(int id, const std::string& version) {
    return result(id, fmt::format(R"({{"protocolVersion":"{}","capabilities":{{"tools":{{}}}},{},"instructions":{}}})",
                                  version, SERVER_INFO, json(INSTRUCTIONS).dump()));
}

const std::string SUPPORTED = R"(["2026-07-28","2025-11-25","2025-06-18","2025-03-26","2024-11-05"])";
const std::string BOTH_MISSING =
    "request _meta is missing or has malformed required fields: io.modelcontextprotocol/protocolVersion, "
    "io.modelcontextprotocol/clientCapabilities";
const std::string CAPS_MISSING =
    "request _meta is missing or has malformed required fields: io.modelcontextprotocol/clientCapabilities";

std::string unsupported(const json& id, const std::string& version) {
    return error(id, -32022, "Unsupported protocol version",
                 fmt::format(R"({{"requested":"{}","supported":{}}})", version, SUPPORTED));
}

// A refused call; `current`: asked under the stateless revision.
std::string tool_error(const json& id, const std::string& text, bool current = false) {
    return result(id, fmt::format(R"({{"content":[{{"type":"text","text":{}}}],"isError":true{}}})", json(text).dump(),
                                  current ? R"(,"resultType":"complete")" : ""));
}

// The stateless revision's discovery answer: the server's information
// under _meta, the result's type and its cache hints, keys in byte order.
const std::string DISCOVERED = fmt::format(
    R"({{"_meta":{{"io.modelcontextprotocol/{}}},"cacheScope":"public","capabilities":{{"tools":{{}}}},"instructions":{},)"
    R"("resultType":"complete","supportedVersions":{},"ttlMs":3600000}})",
    SERVER_INFO.substr(1), json(INSTRUCTIONS).dump(), SUPPORTED);
const std::string HANDSHAKE_CLOSED = "zentaruko-cli mcp: handshake failed: connection closed: initialize request\n";

struct Script {
    std::string name;
    std::vector<std::string> lines;  // each sent with its line feed
    std::vector<std::string> answers;
    int code = 0;
    std::string err = {};
    std::vector<std::string> args = {};
};

class McpServer : public test::TempDirTest {
protected:
    void SetUp() override { test::seed_tools_cache(dir / "state" / "zentaruko"); }
    std::map<std::string, std::string> env(const std::map<std::string, std::string>& more = {}) const {
        std::map<std::string, std::string> e = {{"HOME", (dir / "home").string()},
                                                {"XDG_STATE_HOME", (dir / "state").string()},
                                                {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                {"XDG_DATA_HOME", (dir / "data").string()}};
        for (const auto& [k, v] : more) e[k] = v;
        return e;
    }
    fs::path log_file() const { return dir / "state" / "zentaruko" / "zentaruko.log"; }

    // initialize, then the initialized notification.
    static void handshake(test::McpProcess& server) {
        ASSERT_TRUE(server.send_line(initialize(0, "2025-06-18")));
        ASSERT_TRUE(server.send_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
        ASSERT_EQ(server.read_line(), initialized(0, "2025-06-18"));
    }

    // A stand-in FFmpeg: every job with an input takes a numbered ticket
    // and waits until the test opens the gate of that number; listings and
    // the probes of the real programs go through at once.
    fs::path gated_tools() {
        const auto real = test::run({"sh", "-c", "command -v ffmpeg"}).out;
        const fs::path ffmpeg = real.substr(0, real.find('\n'));
        const fs::path bin = dir / "gated";
        fs::create_directories(dir / "tickets");
        fs::create_directories(dir / "gates");
        test::write_executable(bin / "ffmpeg", fmt::format(R"(#!/bin/sh
case " $* " in
  *" -i "*)
    i=1
    while ! mkdir "{0}/$i" 2>/dev/null; do i=$((i+1)); done
    while [ ! -e "{1}/go-$i" ]; do sleep 0.02; done ;;
esac
echo stray output; echo stray error >&2
exec "{2}" "$@"
)",
                                                               (dir / "tickets").string(), (dir / "gates").string(),
                                                               ffmpeg.string()));
        fs::create_symlink(ffmpeg.parent_path() / "ffprobe", bin / "ffprobe");
        return bin;
    }
    bool ticket_taken(int n) const { return fs::exists(dir / "tickets" / std::to_string(n)); }
    void open_gate(int n) const { test::write_text(dir / "gates" / ("go-" + std::to_string(n)), ""); }

    fs::path sound(const std::string& name) const {
        const fs::path path = dir / name;
        test::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=0.3", path.string()});
        return path;
    }

    static std::string convert_call(int id, const fs::path& input) {
        return request(id, "tools/call",
                       fmt::format(R"({{"name":"convert","arguments":{{"files":[{}],"to":"flac"}}}})",
                                   json(input.string()).dump()));
    }

    void run_script(const Script& s) {
        SCOPED_TRACE(s.name);
        test::McpProcess server(CLI, [&] {
            std::vector<std::string> args = {"mcp"};
            args.insert(args.end(), s.args.begin(), s.args.end());
            return args;
        }(), env());
        ASSERT_TRUE(server.started());
        std::string input;
        for (const auto& line : s.lines) input += line + "\n";
        server.send(input);
        server.close_input();
        EXPECT_EQ(server.read_all(), s.answers);
        EXPECT_EQ(server.wait(), s.code);
        EXPECT_EQ(server.error_text(), s.err);
    }
};

TEST_F(McpServer, InstructionsAreWholeText) { EXPECT_EQ(INSTRUCTIONS.size(), 551u); }

TEST_F(McpServer, EmptyInputIsAFailedHandshake) {
    run_script({"empty", {}, {}, 1, HANDSHAKE_CLOSED});
    EXPECT_NE(test::read_text(log_file()).find("problem: mcp: handshake failed: connection closed: initialize request"),
              std::string::npos);
}

TEST_F(McpServer, ScriptedSessions) {
    const std::vector<Script> scripts = {
        {"every version of initialize, asked again after the first",
         {initialize(1, "2025-06-18"), initialize(2, "2024-11-05"), initialize(3, "2025-03-26"),
          initialize(4, "2025-11-25"), initialize(5, "2026-07-28"), initialize(6, "2031-01-01"),
          initialize(7, "banana")},
         {initialized(1, "2025-06-18"), initialized(2, "2024-11-05"), initialized(3, "2025-03-26"),
          initialized(4, "2025-11-25"), initialized(5, "2025-11-25"), initialized(6, "2025-11-25"),
          initialized(7, "2025-11-25")},
         0,
         ""},
        {"a session agreed on through initialize speaks the agreed version",
         {initialize(1, "2026-07-28"), request(2, "ping")},
         {initialized(1, "2025-11-25"), result(2, "{}")}},
        {"ping before initialize, then the session",
         {request(1, "ping"), initialize(2, "2025-11-25"), request("p", "ping")},
         {result(1, "{}"), initialized(2, "2025-11-25"), result("p", "{}")}},
        {"the stateless version's metadata before any session",
         {request(1, "tools/list"), request(2, "tools/list", meta("2026-07-28", false)),
          request(3, "tools/list", meta("2030-01-01")), request(4, "server/discover", meta("", true)),
          request(5, "server/discover", meta("2026-07-28")), request(6, "ping", meta("2026-07-28")),
          request(7, "resources/read", meta("2026-07-28")), request(8, "ping", meta("2026-07-28")),
          request(9, "ping"), request(10, "tools/call", meta("2026-07-28", true, R"("name":"nothing",)"))},
         {error(1, -32602, BOTH_MISSING), error(2, -32602, CAPS_MISSING), unsupported(3, "2030-01-01"),
          error(4, -32602, "request _meta is missing or has malformed required fields: "
                           "io.modelcontextprotocol/protocolVersion"),
          result(5, DISCOVERED), result(6, R"({"resultType":"complete"})"), error(7, -32601, "resources/read"),
          error(8, -32601, "ping"), error(9, -32602, BOTH_MISSING), tool_error(10, "no tool `nothing`", true)}},
        {"an initialized session asked under the stateless revision answers in its form",
         {initialize(1, "2025-11-25"), request(2, "prompts/list", meta("2026-07-28")),
          request(3, "resources/templates/list", meta("2026-07-28")), request(4, "completion/complete", meta("2026-07-28")),
          request(5, "server/discover", meta("2026-07-28")), request(6, "prompts/list", meta("2025-11-25"))},
         {initialized(1, "2025-11-25"),
          result(2, R"({"cacheScope":"public","prompts":[],"resultType":"complete","ttlMs":3600000})"),
          result(3, R"({"cacheScope":"public","resourceTemplates":[],"resultType":"complete","ttlMs":3600000})"),
          result(4, R"({"completion":{"values":[]},"resultType":"complete"})"), result(5, DISCOVERED),
          result(6, R"({"prompts":[]})")}},
        {"requests of an initialized session",
         {initialize(1, "2025-06-18"), R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
          request(2, "ping"), request(3, "ping", meta("2026-07-28")), request(4, "ping", meta("2026-07-28", false)),
          request(5, "ping", meta("1999-01-01")), request(6, "ping", meta("2025-06-18", false)),
          request(7, "server/discover"), request(8, "resources/read"), request(9, "foo/bar"),
          request(10, "prompts/list"), request(11, "resources/list"), request(12, "resources/templates/list"),
          request(13, "completion/complete"), request(14, "logging/setLevel"),
          R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})",
          R"({"jsonrpc":"2.0","id":99,"result":{}})", request(15, "tools/call", R"({"name":"inspect"})")},
         {initialized(1, "2025-06-18"), result(2, "{}"), error(3, -32601, "ping"), error(4, -32602, CAPS_MISSING),
          unsupported(5, "1999-01-01"), result(6, "{}"), error(7, -32602, BOTH_MISSING),
          error(8, -32601, "resources/read"), error(9, -32601, "foo/bar"), result(10, R"({"prompts":[]})"),
          result(11, R"({"resources":[]})"), result(12, R"({"resourceTemplates":[]})"),
          result(13, R"({"completion":{"values":[]}})"), error(14, -32601, "logging/setLevel"),
          tool_error(15, "pass at least one file in `files`")}},
        {"lines that are not messages, and the session goes on",
         {initialize(1, "2025-06-18"), "garbage", "", "   ", R"({"jsonrpc":"2.0","id":7})", "[1,2]",
          R"({"jsonrpc":"1.0","id":8,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
          R"({"jsonrpc":"2.0","id":9,"method":"ping","params":[1]})",
          R"({"jsonrpc":"2.0","id":20,"method":"ping","params":{"deep":)" + std::string(200, '[') +
              std::string(200, ']') + "}}",
          "\xEF\xBB\xBF" + request(10, "ping") + "\r", request(11, "tools/call", R"({"arguments":{}})"),
          request(12, "tools/call", R"({"name":"zip","arguments":[1]})"), request(13, "ping"),
          request(14, "tools/call", R"({"name":5})")},
         {initialized(1, "2025-06-18"), error(nullptr, -32600, "Invalid request"), error(7, -32600, "Invalid request"),
          error(nullptr, -32600, "Invalid request"), error(8, -32600, "Invalid request"),
          error(nullptr, -32600, "Invalid request"), error(9, -32600, "Invalid request"),
          error(nullptr, -32600, "Invalid request"), result(10, "{}"),
          error(11, -32602, "Invalid params: `name` must be a text"),
          error(12, -32602, "Invalid params: `arguments` must be an object"), result(13, "{}"),
          error(14, -32602, "Invalid params: `name` must be a text")}},
        {"open_editor is no tool without --open-editor",
         {initialize(1, "2025-06-18"),
          request(2, "tools/call", R"({"name":"open_editor","arguments":{"tool":"crop"}})")},
         {initialized(1, "2025-06-18"), tool_error(2, "no tool `open_editor`")}},
        {"a notification before initialize ends the handshake",
         {request(1, "ping"), R"({"jsonrpc":"2.0","method":"notifications/initialized"})", request(2, "ping")},
         {result(1, "{}")},
         1,
         "zentaruko-cli mcp: handshake failed: expect initialized request, but received: "
         R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
         "\n"},
        {"a response before initialize ends the handshake",
         {R"({"jsonrpc":"2.0","id":3,"result":{}})"},
         {},
         1,
         "zentaruko-cli mcp: handshake failed: expect initialized request, but received: "
         R"({"jsonrpc":"2.0","id":3,"result":{}})"
         "\n"},
        {"only bad lines and pings: the handshake never happened",
         {"nonsense", request(1, "ping")},
         {error(nullptr, -32600, "Invalid request"), result(1, "{}")},
         1,
         HANDSHAKE_CLOSED},
    };
    for (const Script& s : scripts) run_script(s);
}

// A line past the limit is dropped as it arrives and answered once.
TEST_F(McpServer, AnOverlongLineIsRefusedAndTheSessionGoesOn) {
    test::McpProcess server(CLI, {"mcp"}, env());
    handshake(server);
    std::string line = R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"x":")";
    line.append(std::size_t{65} << 20, 'a');
    ASSERT_TRUE(server.send_line(line + "\"}}"));
    ASSERT_TRUE(server.send_line(request(6, "ping")));
    EXPECT_EQ(server.read_line(), error(nullptr, -32600, "Invalid request"));
    EXPECT_EQ(server.read_line(), result(6, "{}"));
    server.close_input();
    EXPECT_EQ(server.wait(), 0);
}

TEST_F(McpServer, ToolListHasEveryToolOnceBuilt) {
    for (const bool editor : {false, true}) {
        test::McpProcess server(CLI, editor ? std::vector<std::string>{"mcp", "--open-editor"} : std::vector<std::string>{"mcp"}, env());
        handshake(server);
        server.send_line(request(1, "tools/list", R"({"cursor":"x"})"));
        const auto first = server.read_line();
        server.send_line(request(1, "tools/list"));
        ASSERT_TRUE(first);
        EXPECT_EQ(server.read_line(), first) << "the same list every time";
        const json tools = json::parse(*first)["result"]["tools"];
        ASSERT_EQ(tools.size(), editor ? 38u : 37u);
        EXPECT_EQ(tools.back()["name"], editor ? "open_editor" : "extract");
        EXPECT_FALSE(json::parse(*first)["result"].contains("nextCursor"));
        server.close_input();
        EXPECT_EQ(server.wait(), 0);
    }
}

// Answers leave while a call runs; the end of input lets the running call
// finish and answer, then the process ends normally.
TEST_F(McpServer, AnswersDuringACallAndTheCallOutlivesTheInput) {
    const fs::path input = sound("tone.wav");
    test::McpProcess server(CLI, {"mcp"}, env({{"PATH", gated_tools().string() + ":/usr/bin:/bin"}}));
    handshake(server);
    server.send_line(convert_call(1, input));
    ASSERT_TRUE(test::eventually([&] { return ticket_taken(1); }, test::HANG_GUARD)) << "the call reached FFmpeg";
    server.send_line(request(2, "ping"));
    EXPECT_EQ(server.read_line(), result(2, "{}"));
    server.send_line(request(3, "tools/list"));
    const auto listed = server.read_line();
    ASSERT_TRUE(listed);
    EXPECT_EQ(json::parse(*listed)["id"], 3);
    server.close_input();
    open_gate(1);

    const auto answer = server.read_line();
    ASSERT_TRUE(answer);
    const json reply = json::parse(*answer);
    EXPECT_EQ(reply["id"], 1);
    EXPECT_EQ(reply["result"]["isError"], false);
    const fs::path made = dir / "tone.flac";
    EXPECT_EQ(reply["result"]["structuredContent"], json({{"outputs", {made.string()}}, {"tool", "convert"}}));
    EXPECT_EQ(reply["result"]["content"][0]["text"], reply["result"]["structuredContent"].dump());
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.error_text(), "");
    const auto probe = test::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                  made.string()});
    EXPECT_EQ(probe.code, 0);
    EXPECT_NE(probe.out.find("0.3"), std::string::npos) << "the result is whole: " << probe.out;
}

// A cancelled call stops: its converter's group is ended, its work file
// goes, and it gets no answer; a call queued behind a
// cancellation never starts; the session answers the next call as usual.
TEST_F(McpServer, ACancelledCallStopsLeavesNothingAndIsNotAnswered) {
    const fs::path first = sound("first.wav");
    const fs::path second = sound("second.wav");
    test::McpProcess server(CLI, {"mcp"}, env({{"PATH", gated_tools().string() + ":/usr/bin:/bin"}}));
    handshake(server);
    fs::create_directories(dir / "state");
    const auto before = test::folder_names(dir);
    server.send_line(convert_call(1, first));
    ASSERT_TRUE(test::eventually([&] { return ticket_taken(1); }, test::HANG_GUARD)) << "the call reached FFmpeg";
    EXPECT_FALSE(fs::exists(dir / "first.flac")) << "the result's name is taken only when it is finished";
    const std::vector<pid_t> converter = server.children();
    ASSERT_EQ(converter.size(), 1u);
    server.send_line(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"t"}})");
    ASSERT_TRUE(test::eventually([&] { return live_group_members(converter[0]).empty(); }, test::HANG_GUARD))
        << "the converter's whole group ends";
    EXPECT_TRUE(test::eventually([&] { return test::folder_names(dir) == before; }, test::HANG_GUARD))
        << "no result, no work file";

    // A cancellation of an id that runs nothing, or of none, changes nothing.
    server.send_line(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"nothing"}})");
    server.send_line(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})");
    server.send_line(convert_call(2, second));
    ASSERT_TRUE(test::eventually([&] { return ticket_taken(2); }, test::HANG_GUARD));
    open_gate(2);
    const auto answer = server.read_line();
    ASSERT_TRUE(answer);
    const json reply = json::parse(*answer);
    EXPECT_EQ(reply["id"], 2);
    EXPECT_EQ(reply["result"]["structuredContent"], json({{"outputs", {(dir / "second.flac").string()}}, {"tool", "convert"}}));
    server.close_input();
    EXPECT_EQ(server.read_all(), std::vector<std::string>{}) << "no answer for the cancelled call";
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.error_text(), "");
}

// The client goes away mid-call as the protocol's own client does: input
// ended, then a termination request. The call's converter is ended, its
// files go, and the server exits with 143; a hang-up does the same with 129.
TEST_F(McpServer, EndedFromOutsideMidCallLeavesNothing) {
    const fs::path tools = gated_tools();
    for (const auto& [sig, code] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
        SCOPED_TRACE(sig);
        const fs::path input = sound(fmt::format("tone{}.wav", sig));
        fs::remove_all(dir / "tickets");
        fs::create_directories(dir / "tickets");
        test::McpProcess server(CLI, {"mcp"}, env({{"PATH", tools.string() + ":/usr/bin:/bin"}}));
        handshake(server);
        fs::create_directories(dir / "state");
        const auto before = test::folder_names(dir);
        server.send_line(convert_call(1, input));
        ASSERT_TRUE(test::eventually([&] { return ticket_taken(1); }, test::HANG_GUARD));
        const std::vector<pid_t> converter = server.children();
        ASSERT_EQ(converter.size(), 1u);
        server.close_input();
        ::kill(server.pid(), sig);
        EXPECT_EQ(server.wait(), code);
        EXPECT_EQ(server.read_all(), std::vector<std::string>{});
        EXPECT_EQ(test::folder_names(dir), before);
        EXPECT_EQ(live_group_members(converter[0]), std::vector<pid_t>{});
        EXPECT_FALSE(fs::exists(dir / "state" / "zentaruko" / fmt::format("wheel-busy-{}.lock", server.pid())));
    }
}

// The handshake and the tool list are answered by the program file alone:
// the work module and its converters' libraries load with the first call.
// Ended from outside before that, the server still exits with the signal's
// code.
TEST_F(McpServer, TheWorkModuleLoadsWithTheFirstCall) {
    const auto module_loaded = [](pid_t pid) {
        return test::read_text(fmt::format("/proc/{}/maps", pid)).find("zentaruko-cli-work.so") != std::string::npos;
    };
    test::McpProcess server(CLI, {"mcp"}, env());
    handshake(server);
    ASSERT_TRUE(server.send_line(request(1, "tools/list")));
    ASSERT_TRUE(server.read_line());
    EXPECT_FALSE(module_loaded(server.pid()));
    ASSERT_TRUE(server.send_line(request(2, "tools/call", R"({"name":"inspect","arguments":{"files":["rel.png"]}})")));
    const auto answer = server.read_line();
    ASSERT_TRUE(answer);
    EXPECT_EQ(json::parse(*answer)["result"]["isError"], true);
    EXPECT_TRUE(module_loaded(server.pid()));
    server.close_input();
    EXPECT_EQ(server.wait(), 0);

    for (const auto& [sig, code] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
        test::McpProcess idle(CLI, {"mcp"}, env());
        handshake(idle);
        ::kill(idle.pid(), sig);
        EXPECT_EQ(idle.wait(), code);
    }

    // A program file without its module still serves; each call says why
    // it cannot run, and the session goes on.
    fs::create_directories(dir / "alone");
    fs::copy_file(CLI, dir / "alone" / "zentaruko-cli");
    test::McpProcess alone(dir / "alone" / "zentaruko-cli", {"mcp"}, env());
    handshake(alone);
    ASSERT_TRUE(alone.send_line(request(1, "tools/call", R"({"name":"zip","arguments":{}})")));
    const auto refused = alone.read_line();
    ASSERT_TRUE(refused);
    const json refusal = json::parse(*refused)["result"];
    EXPECT_EQ(refusal["isError"], true);
    EXPECT_TRUE(refusal["content"][0]["text"].get<std::string>().starts_with(
        "Zentaruko failed: the work module could not be loaded: "))
        << *refused;
    ASSERT_TRUE(alone.send_line(request(2, "ping")));
    EXPECT_EQ(alone.read_line(), result(2, "{}"));
    alone.close_input();
    EXPECT_EQ(alone.wait(), 0);
}

// An update puts a new work module in place while a session waits for its
// first call: the session still loads the module it started with, which
// fits its program file.
TEST_F(McpServer, AnUpdateBeforeTheFirstCallLeavesTheSessionItsOwnModule) {
    const fs::path app = dir / "app";
    fs::create_directories(app);
    fs::copy_file(CLI, app / "zentaruko-cli");
    fs::copy_file(CLI.parent_path() / "zentaruko-cli-work.so", app / "zentaruko-cli-work.so");
    test::McpProcess server(app / "zentaruko-cli", {"mcp"}, env());
    handshake(server);
    test::write_text(app / "new.so", "not the module this program was built with");
    fs::rename(app / "new.so", app / "zentaruko-cli-work.so");
    ASSERT_TRUE(server.send_line(request(1, "tools/call", R"({"name":"zip","arguments":{}})")));
    EXPECT_EQ(server.read_line(), tool_error(1, "pass at least one file in `files`"));
    server.close_input();
    EXPECT_EQ(server.wait(), 0);
}

// Two calls at once hold the process's one busy lock; the first to end
// does not drop it while the other still works.
TEST_F(McpServer, OverlappingCallsShareTheBusyLock) {
    const fs::path a = sound("a.wav");
    const fs::path b = sound("b.wav");
    test::McpProcess server(CLI, {"mcp"}, env({{"PATH", gated_tools().string() + ":/usr/bin:/bin"}}));
    handshake(server);
    server.send_line(convert_call(1, a));
    server.send_line(convert_call(2, b));
    ASSERT_TRUE(test::eventually([&] { return ticket_taken(1) && ticket_taken(2); }, test::HANG_GUARD));
    const fs::path lock = dir / "state" / "zentaruko" / fmt::format("wheel-busy-{}.lock", server.pid());
    EXPECT_TRUE(lock_file_held(lock));

    open_gate(1);
    const auto first = server.read_line();
    ASSERT_TRUE(first);
    EXPECT_EQ(json::parse(*first)["result"]["isError"], false);
    EXPECT_TRUE(lock_file_held(lock)) << "the other call still works";

    open_gate(2);
    const auto second = server.read_line();
    ASSERT_TRUE(second);
    EXPECT_EQ(json::parse(*second)["result"]["isError"], false);
    EXPECT_FALSE(fs::exists(lock)) << "given up with the last call";
    server.close_input();
    EXPECT_EQ(server.wait(), 0);
}

// The desktop program beside this one is started and let go at once: the
// server has no child left, running or dead.
TEST_F(McpServer, OpenEditorStartsTheProgramBesideAndLeavesNoChild) {
    const fs::path app = dir / "app";
    fs::create_directories(app);
    fs::create_symlink(CLI, app / "zentaruko-cli");
    test::write_executable(app / "zentaruko", fmt::format("#!/bin/sh\necho stray output; echo stray error >&2\n"
                                                           "printf '%s\\n' \"$@\" > \"{}.tmp\"\nmv \"{}.tmp\" \"{}\"\n",
                                                           (dir / "args").string(), (dir / "args").string(),
                                                           (dir / "args").string()));
    test::McpProcess server(app / "zentaruko-cli", {"mcp", "--open-editor"}, env());
    handshake(server);
    const fs::path photo = test::write_text(dir / "photo one.jpg", "x");
    server.send_line(request(1, "tools/call",
                             fmt::format(R"({{"name":"open_editor","arguments":{{"tool":"edit.trim_video","files":[{}]}}}})",
                                         json(photo.string()).dump())));
    const std::string note = "The editor window is open on the user's screen; the user finishes there.";
    const std::string answer = fmt::format(R"({{"files":1,"note":"{}","opened":"trim_video"}})", note);
    EXPECT_EQ(server.read_line(),
              result(1, fmt::format(R"({{"content":[{{"type":"text","text":{}}}],"structuredContent":{},"isError":false}})",
                                    json(answer).dump(), answer)));
    EXPECT_EQ(server.children(), std::vector<pid_t>{});
    ASSERT_TRUE(test::eventually([&] { return fs::exists(dir / "args"); }, test::HANG_GUARD));
    EXPECT_EQ(test::read_text(dir / "args"), "edit\ntrim_video\n" + photo.string() + "\n");

    server.send_line(request(2, "tools/call", R"({"name":"open_editor","arguments":{"tool":"edit.nothing"}})"));
    EXPECT_EQ(server.read_line(), tool_error(2, "no editor `edit.nothing`"));
    server.close_input();
    EXPECT_EQ(server.wait(), 0);
}

// A `zentaruko` planted in the current folder, reachable through an empty
// PATH entry, is never run.
TEST_F(McpServer, OpenEditorNeverTakesTheProgramFromPath) {
    const fs::path app = dir / "app";
    const fs::path planted = dir / "planted";
    fs::create_directories(app);
    fs::create_symlink(CLI, app / "zentaruko-cli");
    test::write_executable(planted / "zentaruko", fmt::format("#!/bin/sh\ntouch \"{}\"\n", (dir / "ran").string()));
    test::McpProcess server(app / "zentaruko-cli", {"mcp", "--open-editor"},
                            env({{"PATH", ":.:" + planted.string() + ":/usr/bin:/bin"}}), planted);
    handshake(server);
    server.send_line(request(1, "tools/call", R"({"name":"open_editor","arguments":{"tool":"crop"}})"));
    // The desktop program beside the real command-line program answers.
    EXPECT_NE(server.read_line().value_or("").find(R"("opened":"crop"},"isError":false)"), std::string::npos);
    server.close_input();
    EXPECT_EQ(server.wait(), 0);
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

}  // namespace
