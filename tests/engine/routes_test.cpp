// How catalogue actions meet files: built-in routes, applicability and the
// extension aliases.
#include <gtest/gtest.h>

#include <algorithm>

#include "codec/codec.hpp"
#include "core/document/document.hpp"
#include "core/engine/routes.hpp"
#include "core/sheet/sheet.hpp"
#include "core/subtitle/subtitle.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;

const Action& act(std::string_view id) {
    const Action* a = find_action(id);
    if (!a) std::abort();
    return *a;
}

ToolInventory with_ffmpeg(std::vector<std::string> caps = {"libx264", "aac", "libmp3lame", "libwebp", "mjpeg"}) {
    ToolInventory inv;
    inv.ffmpeg = "/usr/bin/ffmpeg";
    inv.capabilities = std::move(caps);
    return inv;
}

bool offered(std::string_view id, const fs::path& file, const ToolInventory& inv) {
    const Action& a = act(id);
    const auto list = actions_for_file(file, a.ring, inv);
    return std::find(list.begin(), list.end(), &a) != list.end();
}

TEST(BuiltinRoute, TableOfActionsAndFiles) {
    ToolInventory none;
    ToolInventory lo;
    lo.libreoffice = "/usr/bin/soffice";
    ToolInventory worker;
    worker.office_worker = "/opt/z/zentaruko-cli";
    struct Case {
        const char* id;
        const char* file;
        const ToolInventory* inv;
        BuiltinRoute want;
    };
    const Case cases[] = {
        {"img.png", "photo.jpg", &none, PictureStep{false, ImageFormat::Png, 90}},
        {"img.jpg", "a.PNG", &none, PictureStep{false, ImageFormat::Jpeg, 90}},
        {"img.webp", "a.png", &none, PictureStep{false, ImageFormat::WebP, 90}},
        {"img.bmp", "a.png", &none, PictureStep{false, ImageFormat::Bmp, 90}},
        {"img.tiff", "a.png", &none, PictureStep{false, ImageFormat::Tiff, 90}},
        {"img.gif", "a.png", &none, PictureStep{false, ImageFormat::Gif, 90}},
        {"img.ico", "a.png", &none, PictureStep{false, ImageFormat::Ico, 90}},
        {"img.pdf", "a.png", &none, PictureStep{false, ImageFormat::Pdf, 90}},
        {"img.avif", "a.png", &none, PictureStep{false, ImageFormat::Avif, 90}},
        {"img.avif", "a.heic", &none, {}},
        {"img.png", "scan.pdf", &none, {}},
        {"img.png", "notes.txt", &none, {}},
        {"tool.rotate_cw", "a.jpeg", &none, PictureStep{true, ImageFormat::None, 90}},
        {"tool.rotate_cw", "a.pdf", &none, {}},
        {"sub.srt", "a.vtt", &none, SubtitleFormat::SubRip},
        {"sub.vtt", "a.srt", &none, SubtitleFormat::WebVtt},
        {"sub.txt", "a.srt", &none, SubtitleFormat::PlainText},
        {"sub.srt", "a.txt", &none, {}},
        {"sheet.xlsx", "a.csv", &none, SheetFormat::Xlsx},
        {"sheet.ods", "a.xlsx", &none, SheetFormat::Ods},
        {"sheet.csv", "a.ods", &none, SheetFormat::Csv},
        {"sheet.tsv", "a.xls", &none, SheetFormat::Tsv},
        {"sheet.csv", "a.docx", &none, {}},
        {"doc.docx", "a.md", &none, DocumentTarget::Docx},
        {"doc.odt", "a.txt", &none, DocumentTarget::Odt},
        {"doc.rtf", "a.docx", &none, DocumentTarget::Rtf},
        {"doc.txt", "a.odt", &none, DocumentTarget::Text},
        {"doc.html", "a.rtf", &none, DocumentTarget::Html},
        {"doc.md", "a.docx", &none, DocumentTarget::Markdown},
        {"doc.epub", "a.txt", &none, DocumentTarget::Epub},
        {"doc.docx", "minutes.doc", &none, {}},
        {"office.pdf", "report.docx", &lo, {}},
        {"office.pdf", "report.docx", &worker, OfficeWorkerStep{}},
        {"office.pdf", "report.docx", &none, DocumentTarget::Pdf},
        {"office.pdf", "book.xlsx", &none, DocumentTarget::Pdf},
        {"office.pdf", "slides.pptx", &none, {}},
        {"office.pdf", "slides.pptx", &worker, OfficeWorkerStep{}},
        {"office.pdf", "notes.odt", &lo, DocumentTarget::Pdf},
        {"office.pdf", "table.ods", &lo, DocumentTarget::Pdf},
        {"office.pdf", "old.doc", &none, {}},
        {"office.pdf", "old.ppt", &worker, {}},
        {"office.pdf", "deck.odp", &none, {}},
        {"vid.mp4", "a.mkv", &none, {}},
        {"tool.split_pdf", "a.pdf", &none, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(builtin_route(act(c.id), c.file, *c.inv), c.want) << c.id << " on " << c.file;
}

TEST(BuiltinRoute, WebpPrefersAnFfmpegWithTheEncoder) {
    EXPECT_TRUE(builtin_route(act("img.webp"), "a.png", with_ffmpeg()).none());
    EXPECT_TRUE(builtin_route(act("img.webp"), "a.gif", with_ffmpeg()).none());
    EXPECT_FALSE(builtin_route(act("img.webp"), "a.png", with_ffmpeg({"libx264"})).none());
    // A JPEG is one still photo: no program started for it.
    for (const char* jpeg : {"photo.jpg", "PHOTO.JPEG"})
        EXPECT_EQ(builtin_route(act("img.webp"), jpeg, with_ffmpeg()), BuiltinRoute(PictureStep{false, ImageFormat::WebP, 90}))
            << jpeg;
    EXPECT_EQ(tool_kind_for_file(act("img.webp"), "photo.jpg", with_ffmpeg()), std::nullopt)
        << "a batch of photos runs as many at once as built-in work does";
    EXPECT_TRUE(is_ooxml_file("A.DOCX"));
    EXPECT_FALSE(is_ooxml_file("a.doc"));
}

TEST(Applicability, CountsKindsFormatsAndTools) {
    const ToolInventory none;
    const ToolInventory ff = with_ffmpeg();
    EXPECT_TRUE(offered("vid.mp4", "clip.mkv", ff));
    EXPECT_FALSE(offered("vid.mp4", "clip.mkv", none)) << "FFmpeg is missing";
    EXPECT_FALSE(offered("vid.mkv", "clip.mkv", ff)) << "same format";
    EXPECT_FALSE(offered("img.jpg", "photo.JPEG", ff)) << "jpeg is jpg";
    EXPECT_TRUE(offered("img.png", "photo.jpg", none)) << "built in";
    EXPECT_FALSE(offered("img.png", "photo.png", none));
    EXPECT_TRUE(offered("tool.split_pdf", "a.pdf", none));
    EXPECT_FALSE(offered("pdf.png", "a.pdf", none));
    EXPECT_FALSE(offered("edit.join", "clip.mp4", ff)) << "two or more files";
    EXPECT_FALSE(offered("edit.merge_pdf", "a.pdf", none));
    EXPECT_TRUE(offered("edit.trim_video", "clip.mp4", ff));
    EXPECT_TRUE(offered("edit.compress", "clip.mp4", none)) << "any number of files";
    EXPECT_TRUE(offered("act.extract", "a.zip", none));
    EXPECT_FALSE(offered("act.extract", "a.txt", none));

    const std::vector<fs::path> two = {"a.mp4", "b.mov"};
    EXPECT_TRUE(action_applies(act("edit.join"), Ring::Tools, two, ff));
    EXPECT_FALSE(action_applies(act("edit.trim_video"), Ring::Tools, two, ff));
    EXPECT_FALSE(action_applies(act("vid.mov"), Ring::Convert, two, ff)) << "one of them is already mov";
    EXPECT_FALSE(action_applies(act("vid.mp4"), Ring::Tools, two, ff)) << "wrong ring";
    const std::vector<fs::path> two_pdfs = {"a.pdf", "b.pdf"};
    EXPECT_TRUE(action_applies(act("edit.merge_pdf"), Ring::Tools, two_pdfs, none)) << "two is enough";
    // A program run that takes several inputs at once: two is enough, one is not.
    Action several = act("vid.mkv");
    std::get<ToolRun>(several.run).multi_input = true;
    EXPECT_TRUE(action_applies(several, Ring::Convert, two, ff));
    EXPECT_FALSE(action_applies(several, Ring::Convert, std::vector<fs::path>{"a.mp4"}, ff));

    // No files: the counts still decide, the tools do not.
    const std::vector<fs::path> no_files;
    EXPECT_TRUE(action_applies(act("vid.mp4"), Ring::Convert, no_files, none));
    EXPECT_TRUE(action_applies(act("edit.compress"), Ring::Tools, no_files, none));
    EXPECT_FALSE(action_applies(act("edit.join"), Ring::Tools, no_files, none));
    EXPECT_FALSE(action_applies(act("edit.crop"), Ring::Tools, no_files, none));
    const auto convert_ring = applicable_actions(Ring::Convert, no_files, none);
    EXPECT_EQ(convert_ring.size(), static_cast<std::size_t>(std::count_if(
                                       ACTION_CATALOGUE.begin(), ACTION_CATALOGUE.end(),
                                       [](const Action& a) { return a.ring == Ring::Convert; })));
}

TEST(ExtensionAlias, ExactLowerCaseKeysOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"jpe", "jpg"}, {"jpeg", "jpg"}, {"tif", "tiff"}, {"htm", "html"}, {"aif", "aiff"}, {"markdown", "md"},
        {"jpg", "jpg"}, {"JPEG", "JPEG"}, {"", ""},      {"jpeg ", "jpeg "}, {"mkv", "mkv"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(extension_alias(in), out) << in;
    EXPECT_TRUE(extensions_match("jpeg", "jpe"));
    EXPECT_FALSE(extensions_match("JPG", "jpg"));
}

TEST(ToolKindForFile, NoneForBuiltInRoutesAndNonTools) {
    const ToolInventory none;
    EXPECT_EQ(tool_kind_for_file(act("img.png"), "a.jpg", none), std::nullopt);
    EXPECT_EQ(tool_kind_for_file(act("img.avif"), "a.heic", none), ToolKind::FFmpeg);
    EXPECT_EQ(tool_kind_for_file(act("pdf.png"), "a.pdf", none), ToolKind::Ghostscript);
    EXPECT_EQ(tool_kind_for_file(act("doc.docx"), "a.doc", none), ToolKind::LibreOffice);
    EXPECT_EQ(tool_kind_for_file(act("edit.crop"), "a.jpg", none), std::nullopt);
    EXPECT_EQ(tool_kind_for_file(act("act.zip"), "a.jpg", none), std::nullopt);
}

}  // namespace
