// The catalogue rows against an independent listing, file kinds and the
// action predicates.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/catalog/catalog.hpp"

namespace zk {
namespace {

std::string quoted(TextList list) {
    std::string out;
    for (std::string_view s : list) {
        if (!out.empty()) out += ' ';
        out += '"';
        out += s;
        out += '"';
    }
    return out;
}

std::string kinds(std::span<const InputKind> accepts) {
    std::string out;
    for (InputKind k : accepts) {
        if (!out.empty()) out += ", ";
        out += input_kind_name(k);
    }
    return out;
}

std::string program_word(ToolKind kind) {
    return kind == ToolKind::Builtin ? std::string("built-in") : std::string(tool_display_name(kind));
}

std::string ring_word(Ring ring) {
    switch (ring) {
        case Ring::Convert: return "Convert";
        case Ring::Tools: return "Tools";
        case Ring::Actions: return "Actions";
    }
    return "?";
}

// One line per row, in the layout of the expected listing below.
std::string render(const Action& a) {
    std::string head = std::string(a.id) + " | " + ring_word(a.ring) + " | " + kinds(a.accepts) + " | " +
                       std::string(a.label.value_or("-")) + " | " + std::string(a.icon) + " | ";
    if (const ToolRun* t = a.tool_run()) {
        return head + "tool " + program_word(t->tool) + " | out " + std::string(t->out_ext.value_or("input's")) +
               " | encoder " + std::string(t->encoder.value_or("none")) + " | suffix \"" + std::string(t->suffix) +
               "\" | per page " + (t->per_page ? "yes" : "no") + " | needs " + quoted(t->needs) + " | args " +
               quoted(t->args) + " | hw " + std::string(t->hw_encoder.value_or("none")) + " | hw args " +
               quoted(t->hw_args) + (t->multi_input ? " | multi input" : "");
    }
    if (const OpenEditor* e = a.open_editor()) {
        const char* files = e->file_count == EditorFiles::ExactlyOne  ? "exactly one"
                            : e->file_count == EditorFiles::TwoOrMore ? "two or more"
                                                                      : "any number";
        return head + "editor " + std::string(e->editor) + " | program " +
               (e->tool ? program_word(*e->tool) : std::string("none")) + " | needs " + quoted(e->needs) +
               " | files " + files;
    }
    return head + "file action " + std::string(file_action_name(a.file_action()->kind));
}

const char* const EXPECTED_ROWS[] = {
    R"x(img.png | Convert | image | PNG | image | tool FFmpeg | out png | encoder none | suffix "" | per page no | needs  | args "-i" "{in}" "-frames:v" "1" "{out}" | hw none | hw args )x",
    R"x(img.jpg | Convert | image | JPG | image | tool FFmpeg | out jpg | encoder mjpeg | suffix "" | per page no | needs  | args "-i" "{in}" "-frames:v" "1" "-vf" "split[a][b];[a]drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill[bg];[bg][b]overlay=shortest=1,format=rgb24" "-q:v" "2" "{out}" | hw none | hw args )x",
    R"x(img.webp | Convert | image | WEBP | image | tool FFmpeg | out webp | encoder libwebp | suffix "" | per page no | needs  | args "-i" "{in}" "-c:v" "libwebp" "-quality" "90" "-loop" "0" "{out}" | hw none | hw args )x",
    R"x(img.avif | Convert | image | AVIF | image | tool FFmpeg | out avif | encoder libaom-av1 | suffix "" | per page no | needs  | args "-i" "{in}" "-frames:v" "1" "-c:v" "libaom-av1" "-still-picture" "1" "-crf" "28" "-cpu-used" "6" "{out}" | hw none | hw args )x",
    R"x(img.gif | Convert | image | GIF | image | tool FFmpeg | out gif | encoder none | suffix "" | per page no | needs  | args "-i" "{in}" "{out}" | hw none | hw args )x",
    R"x(img.bmp | Convert | image | BMP | image | tool FFmpeg | out bmp | encoder none | suffix "" | per page no | needs  | args "-i" "{in}" "-frames:v" "1" "-vf" "split[a][b];[a]drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill[bg];[bg][b]overlay=shortest=1,format=rgb24" "{out}" | hw none | hw args )x",
    R"x(img.tiff | Convert | image | TIFF | image | tool FFmpeg | out tiff | encoder none | suffix "" | per page no | needs  | args "-i" "{in}" "-frames:v" "1" "{out}" | hw none | hw args )x",
    R"x(img.ico | Convert | image | ICO | image | tool FFmpeg | out ico | encoder none | suffix "" | per page no | needs  | args "-i" "{in}" "-frames:v" "1" "-vf" "scale='min(256,iw)':'min(256,ih)':force_original_aspect_ratio=decrease" "{out}" | hw none | hw args )x",
    R"x(img.pdf | Convert | image | PDF | document | tool built-in | out pdf | encoder none | suffix "" | per page no | needs  | args  | hw none | hw args )x",
    R"x(vid.mp4 | Convert | video | MP4 | video | tool FFmpeg | out mp4 | encoder libx264 | suffix "" | per page no | needs  | args "-i" "{in}" "-vf" "crop=trunc(iw/2)*2:trunc(ih/2)*2" "-c:v" "libx264" "-crf" "20" "-preset" "medium" "-pix_fmt" "yuv420p" "-c:a" "aac" "-b:a" "192k" "-movflags" "+faststart" "{out}" | hw h264_mf | hw args "-i" "{in}" "-vf" "crop=trunc(iw/2)*2:trunc(ih/2)*2" "-c:v" "h264_mf" "-rate_control" "quality" "-quality" "75" "-pix_fmt" "yuv420p" "-c:a" "aac" "-b:a" "192k" "-movflags" "+faststart" "{out}")x",
    R"x(vid.mkv | Convert | video | MKV | video | tool FFmpeg | out mkv | encoder none | suffix "" | per page no | needs  | args "-i" "{in}" "-map" "0" "-c" "copy" "{out}" | hw none | hw args )x",
    R"x(vid.webm | Convert | video | WEBM | video | tool FFmpeg | out webm | encoder libvpx-vp9 | suffix "" | per page no | needs  | args "-i" "{in}" "-c:v" "libvpx-vp9" "-crf" "32" "-b:v" "0" "-row-mt" "1" "-deadline" "good" "-cpu-used" "4" "-c:a" "libopus" "{out}" | hw none | hw args )x",
    R"x(vid.mov | Convert | video | MOV | video | tool FFmpeg | out mov | encoder libx264 | suffix "" | per page no | needs  | args "-i" "{in}" "-vf" "crop=trunc(iw/2)*2:trunc(ih/2)*2" "-c:v" "libx264" "-crf" "20" "-pix_fmt" "yuv420p" "-c:a" "aac" "{out}" | hw h264_mf | hw args "-i" "{in}" "-vf" "crop=trunc(iw/2)*2:trunc(ih/2)*2" "-c:v" "h264_mf" "-rate_control" "quality" "-quality" "75" "-pix_fmt" "yuv420p" "-c:a" "aac" "{out}")x",
    R"x(vid.avi | Convert | video | AVI | video | tool FFmpeg | out avi | encoder mpeg4 | suffix "" | per page no | needs "libmp3lame" "muxer:avi" | args "-i" "{in}" "-c:v" "mpeg4" "-vtag" "xvid" "-q:v" "3" "-c:a" "libmp3lame" "-q:a" "3" "{out}" | hw none | hw args )x",
    R"x(vid.wmv | Convert | video | WMV | video | tool FFmpeg | out wmv | encoder wmv2 | suffix "" | per page no | needs "wmav2" "muxer:asf" | args "-i" "{in}" "-vf" "crop=trunc(iw/2)*2:trunc(ih/2)*2" "-c:v" "wmv2" "-q:v" "3" "-c:a" "wmav2" "-b:a" "192k" "{out}" | hw none | hw args )x",
    R"x(vid.gif | Convert | video | GIF | video | tool FFmpeg | out gif | encoder none | suffix "" | per page no | needs  | args "-i" "{in}" "-vf" "fps=15,scale='min(720,iw)':-2:flags=lanczos,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse" "-loop" "0" "{out}" | hw none | hw args )x",
    R"x(vid.mp3 | Convert | video | MP3 | audio | tool FFmpeg | out mp3 | encoder libmp3lame | suffix "" | per page no | needs  | args "-i" "{in}" "-vn" "-c:a" "libmp3lame" "-q:a" "2" "{out}" | hw none | hw args )x",
    R"x(aud.mp3 | Convert | audio | MP3 | audio | tool FFmpeg | out mp3 | encoder libmp3lame | suffix "" | per page no | needs  | args "-i" "{in}" "-vn" "-c:a" "libmp3lame" "-q:a" "2" "{out}" | hw none | hw args )x",
    R"x(aud.wav | Convert | audio | WAV | audio | tool FFmpeg | out wav | encoder none | suffix "" | per page no | needs  | args "-i" "{in}" "-vn" "-c:a" "pcm_s16le" "{out}" | hw none | hw args )x",
    R"x(aud.flac | Convert | audio | FLAC | audio | tool FFmpeg | out flac | encoder none | suffix "" | per page no | needs  | args "-i" "{in}" "-vn" "-c:a" "flac" "{out}" | hw none | hw args )x",
    R"x(aud.ogg | Convert | audio | OGG | audio | tool FFmpeg | out ogg | encoder libvorbis | suffix "" | per page no | needs  | args "-i" "{in}" "-vn" "-c:a" "libvorbis" "-q:a" "5" "{out}" | hw none | hw args )x",
    R"x(aud.opus | Convert | audio | OPUS | audio | tool FFmpeg | out opus | encoder libopus | suffix "" | per page no | needs  | args "-i" "{in}" "-vn" "-c:a" "libopus" "-b:a" "128k" "{out}" | hw none | hw args )x",
    R"x(aud.m4a | Convert | audio | M4A | audio | tool FFmpeg | out m4a | encoder aac | suffix "" | per page no | needs  | args "-i" "{in}" "-vn" "-c:a" "aac" "-b:a" "192k" "{out}" | hw none | hw args )x",
    R"x(aud.aiff | Convert | audio | AIFF | audio | tool FFmpeg | out aiff | encoder pcm_s16be | suffix "" | per page no | needs "muxer:aiff" | args "-i" "{in}" "-vn" "-c:a" "pcm_s16be" "{out}" | hw none | hw args )x",
    R"x(aud.wma | Convert | audio | WMA | audio | tool FFmpeg | out wma | encoder wmav2 | suffix "" | per page no | needs "muxer:asf" | args "-i" "{in}" "-vn" "-c:a" "wmav2" "-b:a" "192k" "{out}" | hw none | hw args )x",
    R"x(pdf.png | Convert | pdf | PNG | image | tool Ghostscript | out png | encoder none | suffix "" | per page yes | needs  | args "-sDEVICE=png16m" "-r200" "-o" "{out}" "{in}" | hw none | hw args )x",
    R"x(pdf.jpg | Convert | pdf | JPG | image | tool Ghostscript | out jpg | encoder none | suffix "" | per page yes | needs  | args "-sDEVICE=jpeg" "-r200" "-dJPEGQ=92" "-o" "{out}" "{in}" | hw none | hw args )x",
    R"x(pdf.txt | Convert | pdf | TXT | document | tool Ghostscript | out txt | encoder none | suffix "" | per page no | needs  | args "-sDEVICE=txtwrite" "-o" "{out}" "{in}" | hw none | hw args )x",
    R"x(office.pdf | Convert | document, spreadsheet, presentation | PDF | document | tool LibreOffice | out pdf | encoder none | suffix "" | per page no | needs  | args  | hw none | hw args )x",
    R"x(doc.docx | Convert | document | DOCX | document | tool LibreOffice | out docx | encoder none | suffix "" | per page no | needs  | args "docx:MS Word 2007 XML" | hw none | hw args )x",
    R"x(doc.odt | Convert | document | ODT | document | tool LibreOffice | out odt | encoder none | suffix "" | per page no | needs  | args  | hw none | hw args )x",
    R"x(doc.rtf | Convert | document | RTF | document | tool LibreOffice | out rtf | encoder none | suffix "" | per page no | needs  | args  | hw none | hw args )x",
    R"x(doc.txt | Convert | document | TXT | document | tool LibreOffice | out txt | encoder none | suffix "" | per page no | needs  | args "txt:Text (encoded):UTF8" | hw none | hw args )x",
    R"x(doc.html | Convert | document | HTML | document | tool LibreOffice | out html | encoder none | suffix "" | per page no | needs  | args "html:XHTML Writer File:UTF8" | hw none | hw args )x",
    R"x(doc.epub | Convert | document | EPUB | document | tool LibreOffice | out epub | encoder none | suffix "" | per page no | needs  | args  | hw none | hw args )x",
    R"x(doc.md | Convert | document | MD | document | tool built-in | out md | encoder none | suffix "" | per page no | needs  | args  | hw none | hw args )x",
    R"x(sheet.xlsx | Convert | spreadsheet | XLSX | table | tool LibreOffice | out xlsx | encoder none | suffix "" | per page no | needs  | args "xlsx:Calc MS Excel 2007 XML" | hw none | hw args )x",
    R"x(sheet.ods | Convert | spreadsheet | ODS | table | tool LibreOffice | out ods | encoder none | suffix "" | per page no | needs  | args  | hw none | hw args )x",
    R"x(sheet.csv | Convert | spreadsheet | CSV | table | tool LibreOffice | out csv | encoder none | suffix "" | per page no | needs  | args "csv:Text - txt - csv (StarCalc):44,34,76,1" | hw none | hw args )x",
    R"x(sheet.tsv | Convert | spreadsheet | TSV | table | tool LibreOffice | out tsv | encoder none | suffix "" | per page no | needs  | args "csv:Text - txt - csv (StarCalc):9,34,76,1" | hw none | hw args )x",
    R"x(slides.pptx | Convert | presentation | PPTX | slides | tool LibreOffice | out pptx | encoder none | suffix "" | per page no | needs  | args "pptx:Impress MS PowerPoint 2007 XML" | hw none | hw args )x",
    R"x(slides.odp | Convert | presentation | ODP | slides | tool LibreOffice | out odp | encoder none | suffix "" | per page no | needs  | args  | hw none | hw args )x",
    R"x(sub.srt | Convert | subtitle | SRT | subtitles | tool built-in | out srt | encoder none | suffix "" | per page no | needs  | args  | hw none | hw args )x",
    R"x(sub.vtt | Convert | subtitle | VTT | subtitles | tool built-in | out vtt | encoder none | suffix "" | per page no | needs  | args  | hw none | hw args )x",
    R"x(sub.txt | Convert | subtitle | TXT | document | tool built-in | out txt | encoder none | suffix "" | per page no | needs  | args  | hw none | hw args )x",
    R"x(edit.compress | Tools | image, video, audio, pdf | - | minimize | editor compress | program none | needs  | files any number)x",
    R"x(edit.metadata | Tools | image, video, audio, pdf | - | eraser | editor metadata | program none | needs  | files any number)x",
    R"x(edit.crop | Tools | image | - | crop | editor crop | program none | needs  | files exactly one)x",
    R"x(edit.photo | Tools | image | - | photo | editor photo | program none | needs  | files exactly one)x",
    R"x(edit.annotate | Tools | image | - | annotate | editor annotate | program none | needs  | files exactly one)x",
    R"x(edit.redact | Tools | image | - | blur | editor redact | program none | needs  | files exactly one)x",
    R"x(edit.background | Tools | image | - | background | editor background | program none | needs  | files exactly one)x",
    R"x(edit.collage | Tools | image | - | collage | editor collage | program none | needs  | files two or more)x",
    R"x(edit.resize | Tools | image | - | scaling | editor resize | program none | needs  | files exactly one)x",
    R"x(tool.rotate_cw | Tools | image | - | rotate | tool FFmpeg | out input's | encoder none | suffix " (rotated)" | per page no | needs  | args "-i" "{in}" "-frames:v" "1" "-vf" "transpose=1" "-q:v" "2" "{out}" | hw none | hw args )x",
    R"x(edit.trim_video | Tools | video | - | cut | editor trim_video | program FFmpeg | needs  | files exactly one)x",
    R"x(edit.crop_video | Tools | video | - | crop | editor crop_video | program FFmpeg | needs  | files exactly one)x",
    R"x(edit.speed | Tools | video | - | speed | editor speed | program FFmpeg | needs  | files exactly one)x",
    R"x(edit.split | Tools | video | - | split | editor split | program FFmpeg | needs  | files exactly one)x",
    R"x(edit.frames | Tools | video | - | camera | editor frames | program FFmpeg | needs  | files exactly one)x",
    R"x(edit.redact_video | Tools | video | - | blur | editor redact_video | program FFmpeg | needs  | files exactly one)x",
    R"x(edit.join | Tools | video | - | merge | editor join | program FFmpeg | needs  | files two or more)x",
    R"x(edit.resize_video | Tools | video | - | scaling | editor resize_video | program FFmpeg | needs "filter:scale" | files exactly one)x",
    R"x(edit.mute | Tools | video | - | volume-off | editor mute | program FFmpeg | needs  | files exactly one)x",
    R"x(edit.subtitles | Tools | video | - | subtitles | editor subtitles | program FFmpeg | needs "filter:subtitles" | files exactly one)x",
    R"x(edit.normalize | Tools | video, audio | - | audio-lines | editor normalize | program FFmpeg | needs "filter:loudnorm" | files exactly one)x",
    R"x(edit.trim_audio | Tools | audio | - | cut | editor trim_audio | program FFmpeg | needs  | files exactly one)x",
    R"x(edit.bleep | Tools | audio | - | volume-off | editor bleep | program FFmpeg | needs "filter:sine" "filter:amix" | files exactly one)x",
    R"x(edit.channels | Tools | audio | - | mono | editor channels | program FFmpeg | needs "filter:pan" | files exactly one)x",
    R"x(edit.visualizer | Tools | audio | - | video | editor visualizer | program FFmpeg | needs "filter:loop" "filter:overlay" | files exactly one)x",
    R"x(edit.fade | Tools | audio | - | audio-lines | editor fade | program FFmpeg | needs "filter:volume" | files exactly one)x",
    R"x(edit.bitrate | Tools | audio | - | minimize | editor bitrate | program FFmpeg | needs  | files exactly one)x",
    R"x(tool.denoise | Tools | audio | - | denoise | tool FFmpeg | out input's | encoder none | suffix " (denoised)" | per page no | needs "filter:afftdn" | args "-i" "{in}" "-c:v" "copy" "-af" "afftdn=nf=-25" "{out}" | hw none | hw args )x",
    R"x(tool.pdf_grayscale | Tools | pdf | - | grayscale | tool Ghostscript | out input's | encoder none | suffix " (grayscale)" | per page no | needs  | args "-sDEVICE=pdfwrite" "-sColorConversionStrategy=Gray" "-dProcessColorModel=/DeviceGray" "-dCompatibilityLevel=1.6" "-o" "{out}" "{in}" | hw none | hw args )x",
    R"x(tool.split_pdf | Tools | pdf | - | split | tool Ghostscript | out input's | encoder none | suffix " (pages)" | per page yes | needs  | args "-sDEVICE=pdfwrite" "-o" "{out}" "{in}" | hw none | hw args )x",
    R"x(edit.organize_pdf | Tools | pdf | - | document | editor organize_pdf | program none | needs  | files exactly one)x",
    R"x(edit.merge_pdf | Tools | pdf | - | merge | editor merge_pdf | program none | needs  | files two or more)x",
    R"x(edit.redact_pdf | Tools | pdf | - | blur | editor redact_pdf | program Ghostscript | needs  | files exactly one)x",
    R"x(act.copy_path | Actions | image, video, audio, pdf, document, spreadsheet, presentation, subtitle, archive, other | - | link | file action copy_path)x",
    R"x(act.reveal | Actions | image, video, audio, pdf, document, spreadsheet, presentation, subtitle, archive, other | - | folder-open | file action reveal)x",
    R"x(act.terminal | Actions | image, video, audio, pdf, document, spreadsheet, presentation, subtitle, archive, other | - | terminal | file action terminal)x",
    R"x(act.copy_to | Actions | image, video, audio, pdf, document, spreadsheet, presentation, subtitle, archive, other | - | copy | file action copy_to)x",
    R"x(act.move_to | Actions | image, video, audio, pdf, document, spreadsheet, presentation, subtitle, archive, other | - | folder-input | file action move_to)x",
    R"x(act.zip | Actions | image, video, audio, pdf, document, spreadsheet, presentation, subtitle, archive, other | - | zip | file action zip)x",
    R"x(act.extract | Actions | archive | - | extract | file action extract)x",
};

TEST(Catalogue, EveryRowAsListed) {
    ASSERT_EQ(std::size(EXPECTED_ROWS), ACTION_CATALOGUE.size());
    for (std::size_t i = 0; i < ACTION_CATALOGUE.size(); ++i)
        EXPECT_EQ(render(ACTION_CATALOGUE[i]), EXPECTED_ROWS[i]) << "row " << i + 1;
}

TEST(Catalogue, RingsInMenuOrderAndUniqueIds) {
    std::set<std::string_view> ids;
    int counts[3] = {};
    Ring last = Ring::Convert;
    for (const Action& a : ACTION_CATALOGUE) {
        EXPECT_TRUE(ids.insert(a.id).second) << a.id;
        EXPECT_GE(static_cast<int>(a.ring), static_cast<int>(last)) << a.id;
        last = a.ring;
        ++counts[static_cast<int>(a.ring)];
        EXPECT_EQ(a.label.has_value(), a.ring == Ring::Convert) << a.id;
    }
    EXPECT_EQ(counts[0], 45);
    EXPECT_EQ(counts[1], 33);
    EXPECT_EQ(counts[2], 7);
}

TEST(Catalogue, FindActionIsExact) {
    ASSERT_NE(find_action("img.png"), nullptr);
    EXPECT_EQ(find_action("img.png"), &ACTION_CATALOGUE[0]);
    EXPECT_EQ(find_action("IMG.PNG"), nullptr);
    EXPECT_EQ(find_action("img.pn"), nullptr);
    EXPECT_EQ(find_action(""), nullptr);
    EXPECT_EQ(find_action("act.extract")->id, "act.extract");
    EXPECT_TRUE(find_action("img.png")->accepts_kind(InputKind::Image));
    EXPECT_FALSE(find_action("img.png")->accepts_kind(InputKind::Pdf));
}

TEST(Catalogue, DisplayNames) {
    EXPECT_EQ(tool_display_name(ToolKind::FFmpeg), "FFmpeg");
    EXPECT_EQ(tool_display_name(ToolKind::Ghostscript), "Ghostscript");
    EXPECT_EQ(tool_display_name(ToolKind::LibreOffice), "LibreOffice");
    EXPECT_EQ(tool_display_name(ToolKind::Builtin), "Zentaruko");
}

TEST(FileKinds, ByExtension) {
    struct Case {
        const char* path;
        InputKind kind;
        const char* ext;
    } cases[] = {
        {"photo.JPG", InputKind::Image, "jpg"},
        {"dir/photo.Jpeg", InputKind::Image, "jpeg"},
        {"notes", InputKind::Other, ""},
        {".png", InputKind::Other, ""},
        {"/a/.hidden/.png", InputKind::Other, ""},
        {"backup.tar.gz", InputKind::Archive, "gz"},
        {"film.3gp", InputKind::Video, "3gp"},
        {"song.AIF", InputKind::Audio, "aif"},
        {"deck.ODP", InputKind::Presentation, "odp"},
        {"table.XLSM", InputKind::Spreadsheet, "xlsm"},
        {"subs.vtt", InputKind::Subtitle, "vtt"},
        {"report.pdf", InputKind::Pdf, "pdf"},
        {"readme.md", InputKind::Document, "md"},
        {"trailing.", InputKind::Other, ""},
        {"dir.png/file", InputKind::Other, ""},
        {"x.unknown", InputKind::Other, "unknown"},
        // Full lower-casing: the Kelvin sign and dotted capital I are not ASCII.
        {"a.\xE2\x84\xAA", InputKind::Other, "k"},
        {"a.T\xC4\xB0" "F", InputKind::Other, "ti\xCC\x87" "f"},
        {"a.\xC3\x89PUB", InputKind::Other, "\xC3\xA9pub"},
        // Not valid UTF-8.
        {"a.pn\xFF", InputKind::Other, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(input_kind_of(c.path), c.kind) << c.path;
        EXPECT_EQ(lower_extension(c.path), c.ext) << c.path;
    }
}

// Any text lowers in full, ASCII alone and beyond it alike; bytes that are
// not UTF-8 become U+FFFD only where the library reads the text.
TEST(FileKinds, UnicodeLowerOfAnyText) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Report-2024_FINAL.PDF", "report-2024_final.pdf"},
        {std::string("A\0B", 3), std::string("a\0b", 3)},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},
        {"\xC3\x84\xFF" "B", "\xC3\xA4\xEF\xBF\xBD" "b"},
        {std::string("\xC3\x96\0Z", 4), std::string("\xC3\xB6\0z", 4)},
    };
    for (const auto& [text, lower] : cases) EXPECT_EQ(unicode_lower(text), lower) << text;
}

TEST(FileKinds, SameFormat) {
    struct Case {
        const char* id;
        const char* path;
        bool same;
    } cases[] = {
        {"img.jpg", "a.jpeg", true},  {"img.jpg", "a.JPG", true},     {"img.png", "a.jpg", false},
        {"img.tiff", "a.tif", true},  {"aud.aiff", "b.aif", true},    {"tool.rotate_cw", "a.png", false},
        {"img.png", "a.PNG", true},   {"vid.mp3", "a.mp3", true},     {"act.zip", "a.zip", false},
        {"edit.crop", "a.png", false}, {"img.png", "png", false},     {"doc.txt", "a.TXT", true},
        // The other spellings count only for their own format.
        {"img.png", "a.tif", false},  {"aud.mp3", "b.aif", false},    {"img.png", "a.jpeg", false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_format(*find_action(c.id), c.path), c.same) << c.id << " " << c.path;
}

ToolInventory inventory_with(std::vector<std::string> caps, bool ffmpeg, bool gs) {
    ToolInventory inv;
    inv.capabilities = std::move(caps);
    if (ffmpeg) inv.ffmpeg = "/usr/bin/ffmpeg";
    if (gs) inv.ghostscript = "/usr/bin/gs";
    return inv;
}

TEST(Predicates, ToolsPresent) {
    const ToolInventory everything = inventory_with({"libx264", "aac", "mjpeg", "filter:scale", "filter:loudnorm"}, true, true);
    const ToolInventory nothing;
    EXPECT_FALSE(tools_present(*find_action("img.pdf"), everything));
    EXPECT_FALSE(tools_present(*find_action("doc.md"), everything));
    EXPECT_TRUE(tools_present(*find_action("tool.split_pdf"), nothing));
    for (const Action& a : ACTION_CATALOGUE) {
        if (a.ring == Ring::Actions) {
            EXPECT_TRUE(tools_present(a, nothing)) << a.id;
        }
    }

    EXPECT_FALSE(tools_present(*find_action("vid.mp4"), nothing));
    EXPECT_TRUE(tools_present(*find_action("vid.mp4"), everything));
    EXPECT_FALSE(tools_present(*find_action("vid.mp4"), inventory_with({"aac"}, true, false)));
    // The FFmpeg path alone does not do: the encoder must be listed.
    EXPECT_FALSE(tools_present(*find_action("img.webp"), everything));
    EXPECT_TRUE(tools_present(*find_action("img.png"), inventory_with({}, true, false)));
    EXPECT_FALSE(tools_present(*find_action("vid.avi"), inventory_with({"mpeg4", "libmp3lame"}, true, false)));
    EXPECT_TRUE(tools_present(*find_action("vid.avi"), inventory_with({"mpeg4", "libmp3lame", "muxer:avi"}, true, false)));

    // Editors: their program and their needs.
    EXPECT_TRUE(tools_present(*find_action("edit.crop"), nothing));
    EXPECT_FALSE(tools_present(*find_action("edit.trim_video"), nothing));
    EXPECT_TRUE(tools_present(*find_action("edit.trim_video"), inventory_with({}, true, false)));
    EXPECT_FALSE(tools_present(*find_action("edit.resize_video"), inventory_with({}, true, false)));
    EXPECT_TRUE(tools_present(*find_action("edit.resize_video"), everything));
    EXPECT_FALSE(tools_present(*find_action("edit.redact_pdf"), inventory_with({}, true, false)));
    EXPECT_FALSE(tools_present(*find_action("pdf.png"), inventory_with({}, true, false)));
    EXPECT_TRUE(tools_present(*find_action("pdf.png"), inventory_with({}, false, true)));
}

TEST(Predicates, HardwareEncoderPlan) {
    const Action& mp4 = *find_action("vid.mp4");
    const ToolInventory hw = inventory_with({"h264_mf", "aac"}, true, false);
    EXPECT_TRUE(tools_present(mp4, hw));
    const ToolPlan plan = choose_tool_plan(*mp4.tool_run(), hw.capabilities);
    EXPECT_EQ(plan.encoder, "h264_mf");
    EXPECT_EQ(quoted(plan.args), quoted(mp4.tool_run()->hw_args));
    EXPECT_EQ(plan.out_ext, "mp4");

    // The software encoder wins when both are there; with neither the own fields stay.
    const std::vector<std::string> both = {"libx264", "h264_mf"};
    EXPECT_EQ(choose_tool_plan(*mp4.tool_run(), both).encoder, "libx264");
    const ToolPlan none = choose_tool_plan(*mp4.tool_run(), std::vector<std::string>{});
    EXPECT_EQ(none.encoder, "libx264");
    EXPECT_EQ(quoted(none.args), quoted(mp4.tool_run()->args));
    EXPECT_FALSE(tools_present(mp4, inventory_with({"aac"}, true, false)));
}

}  // namespace
}  // namespace zk
