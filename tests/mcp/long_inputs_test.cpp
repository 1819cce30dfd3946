// Texts quoted in error messages are cut to 200 characters and "…", on the
// command line and in the tool server alike: one table of huge inputs and
// the longest message each may give.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/text.hpp"
#include "tests/support/mcp_process.hpp"
#include "tests/support/process.hpp"
#include "tests/support/streams.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace zk;

const fs::path CLI = fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko-cli";

// Command-line arguments stay below the system's 128 KiB per argument.
const std::string HUGE(100'000, 'x');
const std::string CUT = std::string(QUOTED_TEXT_LIMIT, 'x') + "…";

std::size_t characters(const std::string& text) { return decode_utf8(text).size(); }

struct LongInput {
    std::string name;
    std::vector<std::string> command;  // a command line; empty for a tool call
    std::string tool;
    json arguments;
    std::string quoted;  // the shortened text the message holds
    std::size_t most;    // characters of the message at most
};

class LongInputs : public test::TempDirTest {
protected:
    std::map<std::string, std::string> env() const {
        return {{"HOME", (dir / "home").string()},
                {"XDG_STATE_HOME", (dir / "state").string()},
                {"XDG_CONFIG_HOME", (dir / "config").string()}};
    }
};

TEST_F(LongInputs, QuotedTextsAreCut) {
    const fs::path picture = dir / "tiny.png";
    ASSERT_EQ(test::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=s=2x2", "-frames:v", "1",
                         picture.string()})
                  .code,
              0);
    const std::string long_path = "/" + HUGE;
    const std::string path_cut = "/" + std::string(QUOTED_TEXT_LIMIT - 1, 'x') + "…";
    const std::vector<LongInput> table = {
        {"cli convert to", {"convert", "tiny.png", "--to", HUGE}, "", nullptr, CUT, 400},
        {"cli inspect path", {"inspect", long_path}, "", nullptr, path_cut, 300},
        {"cli unknown option", {"convert", "tiny.png", "--" + HUGE}, "", nullptr, "--" + std::string(198, 'x') + "…", 300},
        {"cli option value", {"image", "crop", "tiny.png", "--area", HUGE}, "", nullptr, CUT, 400},
        {"cli operation", {"run", HUGE, "tiny.png"}, "", nullptr, CUT, 300},
        {"tool convert to", {}, "convert", {{"files", {picture.string()}}, {"to", std::string(1'000'000, 'x')}}, CUT, 600},
        {"tool inspect path", {}, "inspect", {{"files", {long_path}}}, path_cut, 300},
        {"tool relative path", {}, "inspect", {{"files", {HUGE}}}, CUT, 300},
        {"tool output_dir", {}, "zip", {{"files", {picture.string()}}, {"output_dir", HUGE}}, CUT, 300},
        {"tool name", {}, HUGE, json::object(), CUT, 300},
        {"tool operation", {}, "run_operation", {{"operation", HUGE}, {"files", {picture.string()}}}, CUT, 300},
        {"tool edit value", {}, "image_crop", {{"files", {picture.string()}}, {"area", HUGE}},
         "string \"" + std::string(QUOTED_TEXT_LIMIT - 1, 'x') + "…", 400},
    };

    std::vector<std::pair<std::string, std::string>> tool_rows;  // name, message
    test::McpProcess server(CLI, {"mcp"}, env());
    ASSERT_TRUE(server.send_line(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"));
    ASSERT_TRUE(server.read_line());
    int id = 0;
    for (const LongInput& row : table) {
        SCOPED_TRACE(row.name);
        std::string message;
        if (!row.command.empty()) {
            std::vector<std::string> argv = {CLI.string()};
            argv.insert(argv.end(), row.command.begin(), row.command.end());
            test::StreamsOptions o;
            o.cwd = dir;
            o.env = env();
            const auto r = test::run_streams(argv, o);
            EXPECT_NE(r.code, 0);
            message = r.err;
        } else {
            ++id;
            const json call = {{"jsonrpc", "2.0"},
                               {"id", id},
                               {"method", "tools/call"},
                               {"params", {{"name", row.tool}, {"arguments", row.arguments}}}};
            ASSERT_TRUE(server.send_line(call.dump()));
            const auto line = server.read_line();
            ASSERT_TRUE(line);
            const json answer = json::parse(*line);
            EXPECT_EQ(answer["result"]["isError"], true) << *line;
            message = answer["result"]["content"][0]["text"].get<std::string>();
        }
        EXPECT_NE(message.find(row.quoted), std::string::npos) << message.substr(0, 600);
        EXPECT_LE(characters(message), row.most) << message.substr(0, 600);
    }
    server.close_input();
    EXPECT_EQ(server.wait(), 0);
}

TEST(QuotedText, CutsByCharactersNeverInsideOne) {
    EXPECT_EQ(quoted_text("short"), "short");
    EXPECT_EQ(quoted_text(std::string(200, 'a')), std::string(200, 'a'));
    EXPECT_EQ(quoted_text(std::string(201, 'a')), std::string(200, 'a') + "…");
    std::string wide;
    for (int i = 0; i < 300; ++i) wide += "é";
    const std::string cut = quoted_text(wide);
    EXPECT_EQ(decode_utf8(cut).size(), 201u);
    EXPECT_TRUE(cut.ends_with("é…"));
    EXPECT_EQ(quoted_text("\xff"), "\xEF\xBF\xBD") << "invalid bytes are replaced";
}

}  // namespace
