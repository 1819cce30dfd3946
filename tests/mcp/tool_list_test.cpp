// The tool list: names and order, the edit tools' schemas and
// descriptions, the hints, and the schema simplification with its own
// equality of values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/mcp/tool_list.hpp"
#include "ops/edit/edit.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace zk;

std::vector<std::string> names(const std::vector<ordered_json>& tools) {
    std::vector<std::string> out;
    for (const auto& t : tools) out.push_back(t["name"].get<std::string>());
    return out;
}

const ordered_json& tool_named(const std::vector<ordered_json>& tools, const std::string& name) {
    for (const auto& t : tools)
        if (t["name"] == name) return t;
    throw std::runtime_error("no tool " + name);
}

TEST(McpToolList, NamesInOrder) {
    std::vector<std::string> want = {"list_operations", "inspect", "convert", "run_operation"};
    for (const auto& row : EDIT_CATALOG) want.emplace_back(row.name);
    want.insert(want.end(), {"zip", "extract"});
    EXPECT_EQ(names(tool_list(false)), want);
    want.push_back("open_editor");
    EXPECT_EQ(names(tool_list(true)), want);
    EXPECT_EQ(want.size(), 38u);
}

TEST(McpToolList, FixedToolsExactly) {
    const auto tools = tool_list(true);
    EXPECT_EQ(tool_named(tools, "list_operations").dump(),
              R"({"name":"list_operations","title":"List operations","description":"What Zentaruko can do with all of )"
              R"(the given files together, each with the tool that does it (and the extension for `convert`). Without )"
              R"(files, every operation and the kinds of file it takes.","inputSchema":{"properties":{"files":{)"
              R"("description":"Absolute paths.","items":{"type":"string"},"type":"array"}},"required":[],"type":)"
              R"("object"},"annotations":{"title":"List operations","readOnlyHint":true,"destructiveHint":false,)"
              R"("idempotentHint":true,"openWorldHint":false}})");
    EXPECT_EQ(tool_named(tools, "inspect")["annotations"].dump(),
              R"({"title":"Inspect files","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false})");
    EXPECT_EQ(tool_named(tools, "convert")["inputSchema"]["required"], json({"files", "to"}));
    EXPECT_EQ(tool_named(tools, "run_operation")["inputSchema"]["required"], json({"operation", "files"}));
    EXPECT_EQ(tool_named(tools, "open_editor")["inputSchema"].dump(),
              R"({"properties":{"files":{"description":"Absolute paths.","items":{"type":"string"},"type":"array"},)"
              R"("tool":{"description":"The editor: crop, trim_video, redact, annotate...","type":"string"}},)"
              R"("required":["tool"],"type":"object"})");
    EXPECT_EQ(tool_named(tools, "zip")["annotations"]["readOnlyHint"], false);
}

TEST(McpToolList, EditToolsTakeFilesAndTheirOwnFields) {
    const auto tools = tool_list(false);
    const json files = {{"description", "Absolute paths."}, {"items", {{"type", "string"}}}, {"type", "array"}};
    const json output_dir = {{"description", "Absolute folder for the results; default: the user's setting."},
                             {"type", "string"}};
    for (const auto& row : EDIT_CATALOG) {
        SCOPED_TRACE(std::string(row.name));
        const auto& tool = tool_named(tools, std::string(row.name));
        EXPECT_TRUE(tool["title"].get<std::string>().starts_with(row.title)) << tool["title"];
        EXPECT_EQ(tool["annotations"]["title"], tool["title"]);
        const json schema = json(tool["inputSchema"]);
        EXPECT_EQ(schema["required"], json({"files"}));
        EXPECT_EQ(schema["properties"]["files"], files);
        EXPECT_EQ(schema["properties"]["output_dir"], output_dir);
        EXPECT_EQ(schema["type"], "object");
        for (const char* gone : {"$schema", "title", "description"}) EXPECT_FALSE(schema.contains(gone));
        EXPECT_EQ(tool["annotations"]["readOnlyHint"], false);
    }
    const auto ends_with = [&](const std::string& name, const std::string& tail) {
        const std::string d = tool_named(tools, name)["description"];
        return d.size() >= tail.size() && d.compare(d.size() - tail.size(), tail.size(), tail) == 0;
    };
    const std::string kept = " The files given are never changed: each result is a new file.";
    EXPECT_TRUE(ends_with("video_join", ". Takes video files. One result from all the files, in the order given. "
                                        "Needs FFmpeg." + kept));
    EXPECT_TRUE(ends_with("compress", ". Takes image, video, audio, pdf files." + kept));
    EXPECT_TRUE(ends_with("pdf_redact", ". Takes pdf files. Needs Ghostscript." + kept));
    EXPECT_TRUE(ends_with("image_collage", ". Takes image files. One result from all the files, in the order given." + kept));
}

// What assistants read: no title twice (the kind tells the edits apart), and
// every description, down to the schemas' definitions, one paragraph.
TEST(McpToolList, TitlesTellTheKindAndDescriptionsAreOneParagraph) {
    const auto tools = tool_list(true);
    std::vector<std::string> titles;
    for (const auto& tool : tools) titles.push_back(tool["title"]);
    std::ranges::sort(titles);
    EXPECT_EQ(std::ranges::adjacent_find(titles), titles.end()) << *std::ranges::adjacent_find(titles);
    for (const auto& [name, title] : {std::pair{"video_trim", "Trim video"}, {"audio_trim", "Trim sound"},
                                      {"pdf_redact", "Redact PDF"}, {"image_crop", "Crop picture"},
                                      {"video_resize", "Resize video"}, {"pdf_pages", "Organize pages"}})
        EXPECT_EQ(tool_named(tools, name)["title"], title);

    std::vector<std::string> broken;
    const auto visit = [&](const auto& self, const json& value, const std::string& at) -> void {
        if (value.is_object()) {
            for (const auto& [key, item] : value.items()) {
                if ((key == "description" || key == "title") && item.is_string() &&
                    item.template get<std::string>().find('\n') != std::string::npos)
                    broken.push_back(at + "/" + key);
                self(self, item, at + "/" + key);
            }
        } else if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i) self(self, value[i], at + "/" + std::to_string(i));
        }
    };
    for (const auto& tool : tools) visit(visit, json(tool), tool["name"].get<std::string>());
    EXPECT_TRUE(broken.empty()) << broken.front();
}

// Every input schema is a valid schema for an independent checker.
TEST(McpToolList, SchemasPassAnIndependentChecker) {
    test::TempDir dir;
    json all = json::array();
    for (const auto& tool : tool_list(true)) all.push_back(json(tool["inputSchema"]));
    const auto file = dir.write("schemas.json", all.dump());
    const auto run = test::run({"python3", "-c",
                                "import json,sys,jsonschema\n"
                                "for s in json.load(open(sys.argv[1])): jsonschema.Draft202012Validator.check_schema(s)\n"
                                "print('ok')",
                                file.string()},
                               {test::ErrTo::Out});
    EXPECT_EQ(run.out, "ok\n");
}

TEST(McpSimplifySchema, Table) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"type":"integer","format":"uint32"})", R"({"type":"integer"})"},
        {R"({"properties":{"format":{"type":"string","format":"date"}}})", R"({"properties":{"format":{"type":"string"}}})"},
        {R"({"type":"array","prefixItems":[{"type":"number"},{"type":"number"}],"minItems":2,"maxItems":2})",
         R"({"items":{"type":"number"},"maxItems":2,"minItems":2,"type":"array"})"},
        {R"({"prefixItems":[{"type":"number"},{"type":"string"}]})", R"({"prefixItems":[{"type":"number"},{"type":"string"}]})"},
        {R"({"prefixItems":[{"const":2},{"const":2.0}]})", R"({"prefixItems":[{"const":2},{"const":2.0}]})"},
        {R"({"prefixItems":[{"const":2},{"const":2}],"items":false})", R"({"items":{"const":2}})"},
        {R"({"prefixItems":[]})", R"({"prefixItems":[]})"},
        {R"({"prefixItems":[{"type":"integer","format":"uint32"},{"type":"integer"}]})", R"({"items":{"type":"integer"}})"},
        {R"({"$defs":{"A":{"anyOf":[{"format":"x"},{"prefixItems":[true,true]}]}}})", R"({"$defs":{"A":{"anyOf":[{},{"items":true}]}}})"},
        {R"([{"format":1},"format"])", R"([{"format":1},"format"])"},
    };
    for (const auto& [in, out] : rows) {
        json value = json::parse(in);
        simplify_schema(value);
        EXPECT_EQ(value.dump(), out) << in;
    }
}

TEST(McpSameJson, TellsIntegersFromFloats) {
    const std::vector<std::tuple<json, json, bool>> rows = {
        {2, 2.0, false},
        {2, 2u, true},
        {-1, json(std::uint64_t(-1)), false},
        {json::parse("[1,{\"a\":2}]"), json::parse("[1,{\"a\":2}]"), true},
        {json::parse("[1,{\"a\":2}]"), json::parse("[1,{\"a\":2.0}]"), false},
        {json::parse("{\"a\":1}"), json::parse("{\"a\":1,\"b\":1}"), false},
        {"x", "x", true},
        {nullptr, false, false},
    };
    for (const auto& [a, b, same] : rows) {
        EXPECT_EQ(same_json(a, b), same) << a << " " << b;
        EXPECT_EQ(same_json(b, a), same) << b << " " << a;
    }
}

TEST(McpMakeTool, AnyOtherSchemaBecomesAnEmptyObject) {
    EXPECT_EQ(make_tool("t", "T", "d", json::array(), false)["inputSchema"].dump(), "{}");
}

}  // namespace
