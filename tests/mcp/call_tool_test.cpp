// Tool calls in this process: the argument readers and their messages,
// the refusals, the answers of the listing tools and of the tools that
// make files, with their keys in byte order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/mcp/call_tool.hpp"
#include "cli/mcp/tool_list.hpp"
#include "tests/support/env.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools_cache.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace zk;

class McpCallTool : public test::TempDirTest {
protected:
    void SetUp() override {
        env_.set("HOME", (dir / "home").string());
        env_.set("XDG_STATE_HOME", (dir / "state").string());
        env_.set("XDG_CONFIG_HOME", (dir / "config").string());
        env_.set("XDG_DATA_HOME", (dir / "data").string());
        test::seed_tools_cache(dir / "state" / "zentaruko");
    }
    fs::path picture(const std::string& name) const {
        const fs::path path = dir / name;
        test::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=8x8", "-frames:v", "1", path.string()});
        return path;
    }
    static ToolAnswer call(const std::string& name, const json& arguments, bool editor = false) {
        return call_tool({name, arguments, editor});
    }
    std::string p(const std::string& name) const { return (dir / name).string(); }
    test::EnvGuard env_;
};

TEST_F(McpCallTool, RefusalsAndArgumentErrors) {
    const std::string png = picture("x.png").string();
    const struct {
        std::string name;
        json arguments;
        std::string error;
        bool editor = false;
    } rows[] = {
        {"nothing", json::object(), "no tool `nothing`"},
        {"open_editor", {{"tool", "crop"}}, "no tool `open_editor`"},
        {"inspect", {{"files", png}}, "`files` is a list of absolute paths"},
        {"inspect", {{"files", {1, 2}}}, "`files` holds paths as text"},
        {"inspect", json::object(), "pass at least one file in `files`"},
        {"inspect", {{"files", nullptr}}, "pass at least one file in `files`"},
        {"inspect", json::array(), "pass at least one file in `files`"},
        {"inspect", {{"files", {"photo.jpg", png}}}, "`photo.jpg` is not an absolute path; pass the full path"},
        {"inspect", {{"files", {png, p("gone.png")}}}, fmt::format("`{}` does not exist", p("gone.png"))},
        {"convert", {{"files", "bad"}}, "`to` is missing"},
        {"convert", {{"to", 5}, {"files", {png}}}, "`to` is missing"},
        {"convert", {{"to", "jpg"}, {"files", {png}}, {"output_dir", "out"}}, "output_dir `out` is not an absolute path"},
        {"convert", {{"to", "jpg"}, {"files", {png}}, {"output_dir", png + "/in"}},
         fmt::format("cannot make {}/in: Not a directory", png)},
        {"run_operation", {{"files", {png}}}, "`operation` is missing"},
        {"run_operation", {{"operation", "img.nothing"}}, "no operation `img.nothing`; call list_operations"},
        {"run_operation", {{"operation", "edit.compress"}}, "`edit.compress` has its own tool: call `compress`"},
        {"run_operation", {{"operation", "edit.crop"}}, "`edit.crop` has its own tool: call `image_crop`"},
        {"run_operation", {{"operation", "edit.trim_video"}}, "`edit.trim_video` has its own tool: call `video_trim`"},
        {"run_operation", {{"operation", "act.zip"}}, "`act.zip` has its own tool: call `zip`"},
        {"run_operation", {{"operation", "edit.annotate"}}, "`edit.annotate` has its own tool: call `image_annotate`"},
        {"run_operation", {{"operation", "tool.rotate_cw"}}, "pass at least one file in `files`"},
        {"open_editor", json::object(), "`tool` is missing", true},
        {"open_editor", {{"tool", "edit.nothing"}}, "no editor `edit.nothing`", true},
        {"open_editor", {{"tool", "edit."}}, "no editor `edit.`", true},
        {"open_editor", {{"tool", "crop"}, {"files", "x"}}, "`files` is a list of absolute paths", true},
        {"convert", {{"to", ".PNG"}, {"files", {png, png}}},
         fmt::format("`convert` made nothing. {0}: it is already png; {0}: it is already png", png)},
    };
    for (const auto& row : rows) {
        const auto answer = call(row.name, row.arguments, row.editor);
        ASSERT_FALSE(answer) << row.name << " " << row.arguments << " answered " << answer->dump();
        EXPECT_EQ(answer.error(), row.error) << row.name << " " << row.arguments;
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(McpCallTool, ParametersAnEditDoesNotHave) {
    const std::string png = picture("x.png").string();
    const auto answer = call("strip_metadata", {{"files", {png}}, {"bogus", 1}, {"edit", "compress"}});
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("`strip_metadata`: the parameters do not fit: ")) << answer.error();
    EXPECT_NE(answer.error().find("unknown field `bogus`"), std::string::npos) << answer.error();
}

TEST_F(McpCallTool, ListOperations) {
    const auto all = call("list_operations", json::object());
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ((*all)["files"], 0);
    EXPECT_EQ((*all)["operations"].size(), 80u);
    const auto entry = [](const json& answer, const std::string& id) {
        for (const json& e : answer["operations"])
            if (e["id"] == id) return e;
        return json();
    };
    const json zip = entry(*all, "act.zip");
    EXPECT_EQ(zip.dump(),
              R"({"accepts":["image","video","audio","pdf","document","spreadsheet","presentation","subtitle","archive","other"],)"
              R"("id":"act.zip","name":"Zip","tool":"zip"})");
    EXPECT_EQ(entry(*all, "img.png")["to"], "png");
    EXPECT_EQ(entry(*all, "img.png")["tool"], "convert");
    EXPECT_EQ(entry(*all, "img.png")["name"], "Convert to PNG");
    EXPECT_EQ(entry(*all, "edit.crop")["tool"], "image_crop");
    EXPECT_EQ(entry(*all, "edit.metadata")["tool"], "strip_metadata");
    EXPECT_EQ(entry(*all, "tool.rotate_cw")["tool"], "run_operation");

    const std::string png = picture("x.png").string();
    const auto one = call("list_operations", {{"files", {png}}});
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ((*one)["files"], 1);
    EXPECT_TRUE(entry(*one, "img.png").is_null()) << "a PNG is not made a PNG";
    EXPECT_EQ(entry(*one, "edit.crop").dump(), R"({"id":"edit.crop","name":"Crop","tool":"image_crop"})");
}

TEST_F(McpCallTool, InspectKeepsGoingPastAFileItCannotRead) {
    const std::string png = picture("x.png").string();
    const std::string pdf = temp_.write("broken.pdf", "not a pdf").string();
    const auto answer = call("inspect", {{"files", {png, pdf}}});
    ASSERT_TRUE(answer) << answer.error();
    const json& files = (*answer)["files"];
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].dump(), fmt::format(R"({{"bytes":{},"file":{},"kind":"image","size":[8,8]}})",
                                           fs::file_size(png), json(png).dump()));
    EXPECT_TRUE(files[1]["error"].is_string());
    EXPECT_EQ(files[1]["file"], pdf);
    EXPECT_EQ(files[1].size(), 2u);
}

TEST_F(McpCallTool, ConvertListsWhatFailedBesideWhatWasMade) {
    const std::string png = picture("x.png").string();
    const std::string jpg = picture("y.jpg").string();
    const auto answer = call("convert", {{"to", ".PNG"}, {"files", {png, jpg}}, {"output_dir", p("out/deep")}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json({{"failed", {{{"error", "it is already png"}, {"file", png}}}},
                             {"outputs", {p("out/deep/y.png")}},
                             {"tool", "convert"}}));
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "deep" / "y.png"));

    const auto empty_dir = call("convert", {{"to", "png"}, {"files", {jpg}}, {"output_dir", ""}});
    ASSERT_TRUE(empty_dir) << empty_dir.error();
    EXPECT_EQ((*empty_dir)["outputs"], json({p("y.png")})) << "an empty output_dir is the input's own folder";
    const auto number_dir = call("convert", {{"to", "png"}, {"files", {jpg}}, {"output_dir", 7}});
    ASSERT_TRUE(number_dir) << number_dir.error();
    EXPECT_EQ((*number_dir)["outputs"], json({p("y 2.png")}));
}

TEST_F(McpCallTool, RunOperationRunsAConversionById) {
    const std::string jpg = picture("y.jpg").string();
    const auto answer = call("run_operation", {{"operation", "img.webp"}, {"files", {jpg}}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json({{"outputs", {p("y.webp")}}, {"tool", "img.webp"}}));
}

TEST_F(McpCallTool, ZipAndExtract) {
    test::write_text(dir / "folder" / "a.txt", "a");
    test::write_text(dir / "folder" / "sub" / "b.txt", "b");
    const auto zipped = call("zip", {{"files", {p("folder")}}});
    ASSERT_TRUE(zipped) << zipped.error();
    EXPECT_EQ(*zipped, json({{"outputs", {p("folder.zip")}}, {"tool", "zip"}}));

    const auto extracted = call("extract", {{"files", {p("folder.zip")}}, {"output_dir", p("unpacked")}});
    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_EQ((*extracted)["tool"], "extract");
    ASSERT_EQ((*extracted)["outputs"].size(), 1u);
    const fs::path made = (*extracted)["outputs"][0].get<std::string>();
    EXPECT_EQ(made.parent_path(), dir / "unpacked");
    EXPECT_EQ(made, dir / "unpacked" / "folder");
    EXPECT_EQ(test::read_text(made / "sub" / "b.txt"), "b");

    const std::string text = temp_.write("notes.txt", "x").string();
    const auto refused = call("extract", {{"files", {text}}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with(fmt::format("`extract` made nothing. {}: ", text))) << refused.error();
}

TEST_F(McpCallTool, EditsOneFileAtATimeAndReportTheMissedTarget) {
    const std::string png = picture("x.png").string();
    const auto stripped = call("strip_metadata", {{"files", {png}}, {"edit", "ignored"}});
    ASSERT_TRUE(stripped) << stripped.error();
    EXPECT_EQ(*stripped, json({{"outputs", {p("x (no metadata).png")}}, {"tool", "strip_metadata"}}));

    const auto compressed = call("compress", {{"files", {png}}, {"target_percent", 5}});
    ASSERT_TRUE(compressed) << compressed.error();
    ASSERT_EQ((*compressed)["outputs"].size(), 1u);
    const std::string made = (*compressed)["outputs"][0];
    EXPECT_EQ((*compressed)["over_target"],
              json({{{"bytes", fs::file_size(made)}, {"output", made}, {"target_bytes", fs::file_size(png) * 5 / 100}}}));

    const auto merged = call("pdf_merge", {{"files", {png}}});
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error(), "`pdf_merge` made nothing. `pdf merge` needs two or more files");
}

// An argument that a tool's schema does not name is refused before the
// tool runs, with the names it does take; an edit's reader refuses its own.
TEST_F(McpCallTool, UnknownArgumentsRefusedWithTheNamesTheToolTakes) {
    const fs::path png = picture("x.png");
    const fs::path elsewhere = dir / "elsewhere";
    const struct {
        std::string name;
        json arguments;
        std::string error;
    } rows[] = {
        {"convert",
         {{"files", {png.string()}}, {"to", "jpg"}, {"output_folder", elsewhere.string()}},
         "unknown argument `output_folder`; this tool takes: `files`, `output_dir`, `to`"},
        {"inspect", {{"files", {png.string()}}, {"verbose", true}}, "unknown argument `verbose`; this tool takes: `files`"},
        {"list_operations", {{"file", png.string()}}, "unknown argument `file`; this tool takes: `files`"},
        {"zip", {{"files", {png.string()}}, {"name", "all"}}, "unknown argument `name`; this tool takes: `files`, `output_dir`"},
        {"run_operation",
         {{"operation", "tool.rotate_cw"}, {"files", {png.string()}}, {"output_folder", elsewhere.string()}},
         "unknown argument `output_folder`; this tool takes: `files`, `operation`, `output_dir`"},
        {"image_resize",
         {{"files", {png.string()}}, {"output_folder", elsewhere.string()}, {"width", 4}},
         "`image_resize`: the parameters do not fit: output_folder: unknown field `output_folder`, expected one of "
         "`width`, `height`, `percent`"},
    };
    for (const auto& row : rows) {
        const ToolAnswer answer = call(row.name, row.arguments);
        ASSERT_FALSE(answer) << row.name;
        EXPECT_EQ(answer.error(), row.error) << row.name;
    }
    EXPECT_FALSE(fs::exists(dir / "x.jpg")) << "nothing is made beside the input";
    EXPECT_FALSE(fs::exists(elsewhere));

    // Every name a schema lists is let through to the tool.
    for (const auto& listed : tool_list(true)) {
        const std::string name = listed["name"];
        std::vector<std::string> want;
        for (const auto& [key, value] : listed["inputSchema"]["properties"].items()) want.push_back(key);
        EXPECT_EQ(tool_argument_names(name), want) << name;
    }
    EXPECT_TRUE(tool_argument_names("nothing").empty());
}

}  // namespace
