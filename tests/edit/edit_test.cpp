// The edit catalogue, edit objects read from JSON, the error conversions and
// the one saving road.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ops/edit/edit.hpp"
#include "ops/edit/edit_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

std::string read_edit(std::string_view text) {
    auto edit = edit_from_json(nlohmann::json::parse(text));
    return edit ? "ok " + std::string(edit_name(*edit)) : edit.error();
}

TEST(EditCatalog, EveryRowIsReadByItsNameAsItsAlternative) {
    for (std::size_t i = 0; i < EDIT_CATALOG.size(); ++i) {
        const auto& row = EDIT_CATALOG[i];
        auto edit = edit_from_json({{"edit", row.name}});
        ASSERT_TRUE(edit) << row.name << ": " << edit.error();
        EXPECT_EQ(edit->index(), i);
        EXPECT_EQ(&catalog_entry(*edit), &row);
        EXPECT_EQ(find_catalog_entry(row.name), &row);
    }
    EXPECT_EQ(find_catalog_entry("Video_Trim"), nullptr);
    const auto& merge = catalog_entry(Edit{PdfMerge{}});
    EXPECT_TRUE(merge.multi);
    EXPECT_EQ(merge.title, "Merge");
    EXPECT_EQ(catalog_entry(Edit{PdfRedact{}}).tool, ToolKind::Ghostscript);
    EXPECT_EQ(catalog_entry(Edit{Compress{}}).tool, std::nullopt);
    EXPECT_EQ(catalog_entry(Edit{StripMetadata{}}).kinds.size(), 4u);
}

TEST(EditFromJson, MessagesAndResults) {
    struct Case {
        std::string_view json;
        std::string_view want;
    };
    const Case cases[] = {
        {"[]", "`edit` must name the edit, e.g. \"video_trim\""},
        {"\"video_trim\"", "`edit` must name the edit, e.g. \"video_trim\""},
        {"5", "`edit` must name the edit, e.g. \"video_trim\""},
        {"null", "`edit` must name the edit, e.g. \"video_trim\""},
        {"{}", "`edit` must name the edit, e.g. \"video_trim\""},
        {R"({"edit": 5})", "`edit` must name the edit, e.g. \"video_trim\""},
        {R"({"edit": null, "strong": true})", "`edit` must name the edit, e.g. \"video_trim\""},
        {R"({"edit": "Video_Trim"})", "no edit `Video_Trim`"},
        {R"({"edit": ""})", "no edit ``"},
        {R"({"edit": " compress"})", "no edit ` compress`"},
        {R"({"edit": "video_mute", "x": 1})", "x: unknown field `x`, there are no fields"},
        {R"({"edit": "strip_metadata", "keep": true})", "keep: unknown field `keep`, there are no fields"},
        {R"({"edit": "compress"})", "ok compress"},
        {R"({"edit": "compress", "target_mb": 5})", "ok compress"},
        {R"({"edit": "compress", "target_mb": null, "target_percent": 40})", "ok compress"},
        {R"({"edit": "compress", "max_side": 1080.0})", "max_side: invalid type: floating point `1080.0`, expected u32"},
        {R"({"edit": "compress", "max_side": -1})", "max_side: invalid value: integer `-1`, expected u32"},
        {R"({"edit": "compress", "max_side": "1080"})", "max_side: invalid type: string \"1080\", expected u32"},
        {R"({"edit": "compress", "strong": null})", "strong: invalid type: null, expected a boolean"},
        {R"({"edit": "compress", "zzz": 1, "half": "no"})", "half: invalid type: string \"no\", expected a boolean"},
        {R"({"edit": "compress", "zzz": 1})",
         "zzz: unknown field `zzz`, expected one of `strong`, `target_percent`, `target_mb`, `max_side`, `half`, "
         "`video_height`"},
        // The name is taken out first, so it is never an unknown field.
        {R"({"half": true, "edit": "compress"})", "ok compress"},
        {R"({"edit": "metadata"})", "ok metadata"},
        {R"({"edit": "metadata", "remove": "exif/Model"})",
         "remove: invalid type: string \"exif/Model\", expected a sequence"},
        {R"({"edit": "metadata", "set": {"file/Title": 5}})",
         "set.file/Title: invalid type: integer `5`, expected a string"},
        {R"({"edit": "metadata", "remove": ["exif/Model"], "set": {"file/Title": "Holiday"}})", "ok metadata"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_edit(c.json), c.want) << c.json;

    auto compress = edit_from_json(nlohmann::json::parse(R"({"edit": "compress", "target_mb": 5, "half": true})"));
    ASSERT_TRUE(compress);
    const auto& c = std::get<Compress>(*compress);
    EXPECT_EQ(c.target_mb, 5.0);
    EXPECT_EQ(c.target_percent, std::nullopt);
    EXPECT_TRUE(c.half);
    EXPECT_FALSE(c.strong);
    auto metadata =
        edit_from_json(nlohmann::json::parse(R"({"edit": "metadata", "set": {"b": "2", "a": "1"}, "remove": ["x"]})"));
    ASSERT_TRUE(metadata);
    const auto& m = std::get<MetadataChange>(*metadata);
    EXPECT_EQ(m.remove, std::vector<std::string>{"x"});
    EXPECT_EQ(m.set, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
}

TEST(EditErrors, FromEngineAndIo) {
    struct Case {
        EngineError from;
        EditError want;
    };
    const Case cases[] = {
        {EngineError::tool_not_found("FFmpeg"), EditError::missing_tool("FFmpeg")},
        {EngineError::tool_failed("FFmpeg", "Invalid data found when processing input"),
         EditError::failed("Invalid data found when processing input")},
        {EngineError::cancelled(), EditError::cancelled()},
        {product_error("the PDF is damaged"), EditError::failed("the PDF is damaged")},
        {EngineError::from_io(IoError::from_errno(ENOSPC)), EditError::failed(IoError::from_errno(ENOSPC).text)},
        {EngineError::not_a_regular_file("/a/b"), EditError::failed("`/a/b` is not a regular file")},
    };
    for (const auto& c : cases) EXPECT_EQ(edit_error_from_engine(c.from), c.want) << c.from.message();
    EXPECT_EQ(edit_error_from_io(IoError::from_errno(ENOENT)), EditError::failed("No such file or directory"));
    EXPECT_EQ(EditError::missing_tool("Ghostscript").display(), "this needs Ghostscript, which was not found");
    EXPECT_EQ(field_error("height", "give `width`, `height` or both").display(),
              "`height`: give `width`, `height` or both");
}

class SaveViaWorkFile : public test::TempDirTest {};

TEST_F(SaveViaWorkFile, NamesResultsAndLeavesNothingOnFailure) {
    const fs::path input = dir / "in" / "Trip.pdf";
    fs::create_directories(dir / "out");
    auto write = [](std::string bytes) {
        return [bytes](const fs::path& work) -> EditResult<void> {
            test::write_text(work, bytes);
            return {};
        };
    };
    auto first = save_via_work_file(input, dir / "out", " (organized)", "pdf", write("one"));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, dir / "out" / "Trip (organized).pdf");
    auto second = save_via_work_file(input, dir / "out", " (organized)", "pdf", write("two"));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, dir / "out" / "Trip (organized) 2.pdf");
    EXPECT_EQ(test::read_text(*first), "one");
    EXPECT_EQ(test::read_text(*second), "two");

    // The writer's own error comes back as it is; the reserved name and the
    // half-written work file are gone.
    auto failed = save_via_work_file(input, dir / "out", " (organized)", "pdf", [](const fs::path& work) {
        test::write_text(work, "partial");
        return EditResult<void>(std::unexpected(field_error("pages", "3: the PDF has 2 pages")));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), field_error("pages", "3: the PDF has 2 pages"));
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "out")) ++left;
    EXPECT_EQ(left, 2u);

    auto nowhere = save_via_work_file(input, dir / "missing", " (organized)", "pdf", write("x"));
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().kind, EditError::Kind::Failed);
}

TEST(CheckInputFile, OnlyRegularFiles) {
    test::TempDir temp;
    const fs::path file = temp.write("a.png", "x");
    fs::create_directory(temp / "folder.png");
    fs::create_symlink(file, temp / "link.png");
    EXPECT_TRUE(check_input_file(file));
    EXPECT_TRUE(check_input_file(temp / "link.png"));
    for (const fs::path& p : {temp / "folder.png", temp / "gone.png", fs::path("/dev/null"), fs::path("")})
        EXPECT_EQ(check_input_file(p).error(), EditError::message(p.string() + ": no such file")) << p;
    const fs::path odd = temp / "bad\xff.png";
    EXPECT_EQ(check_input_file(odd).error().text, (temp / "bad\xef\xbf\xbd.png").string() + ": no such file");
}

}  // namespace
}  // namespace zk
