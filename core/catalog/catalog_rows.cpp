// The 85 catalogue rows in menu order.
#include "core/catalog/catalog.hpp"

namespace zk {
namespace {

using K = InputKind;
using SV = std::string_view;

constexpr K IMAGE[] = {K::Image};
constexpr K VIDEO[] = {K::Video};
constexpr K AUDIO[] = {K::Audio};
// Loudness is evened out in a video's sound too, its picture copied.
constexpr K VIDEO_AND_AUDIO[] = {K::Video, K::Audio};
constexpr K PDF[] = {K::Pdf};
constexpr K DOCUMENT[] = {K::Document};
constexpr K SPREADSHEET[] = {K::Spreadsheet};
constexpr K PRESENTATION[] = {K::Presentation};
constexpr K SUBTITLE[] = {K::Subtitle};
constexpr K ARCHIVE[] = {K::Archive};
constexpr K OFFICE[] = {K::Document, K::Spreadsheet, K::Presentation};
constexpr K MEDIA_AND_PDF[] = {K::Image, K::Video, K::Audio, K::Pdf};
constexpr K ALL_KINDS[] = {K::Image,        K::Video,    K::Audio,   K::Pdf,     K::Document,
                           K::Spreadsheet, K::Presentation, K::Subtitle, K::Archive, K::Other};

// Flattens a picture onto white before formats without transparency.
#define ZK_ON_WHITE "split[a][b];[a]drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill[bg];[bg][b]overlay=shortest=1,format=rgb24"

constexpr SV A_IMG_PNG[] = {"-i", "{in}", "-frames:v", "1", "{out}"};
constexpr SV A_IMG_JPG[] = {"-i", "{in}", "-frames:v", "1", "-vf", ZK_ON_WHITE, "-q:v", "2", "{out}"};
constexpr SV A_IMG_WEBP[] = {"-i", "{in}", "-c:v", "libwebp", "-quality", "90", "-loop", "0", "{out}"};
constexpr SV A_IMG_AVIF[] = {"-i",  "{in}", "-frames:v",  "1", "-c:v", "libaom-av1", "-still-picture",
                             "1",   "-crf", "28",         "-cpu-used", "6", "{out}"};
constexpr SV A_IMG_GIF[] = {"-i", "{in}", "{out}"};
constexpr SV A_IMG_BMP[] = {"-i", "{in}", "-frames:v", "1", "-vf", ZK_ON_WHITE, "{out}"};
constexpr SV A_IMG_TIFF[] = {"-i", "{in}", "-frames:v", "1", "{out}"};
constexpr SV A_IMG_ICO[] = {"-i", "{in}", "-frames:v", "1", "-vf",
                            "scale='min(256,iw)':'min(256,ih)':force_original_aspect_ratio=decrease", "{out}"};

#undef ZK_ON_WHITE

constexpr SV A_VID_MP4[] = {"-i",   "{in}", "-vf", EVEN_SIZE_FILTER, "-c:v", "libx264", "-crf",      "20",         "-preset", "medium",
                            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart",
                            "{out}"};
constexpr SV H_VID_MP4[] = {"-i",      "{in}", "-vf", EVEN_SIZE_FILTER, "-c:v",     "h264_mf", "-rate_control", "quality", "-quality",
                            "75",      "-pix_fmt", "yuv420p", "-c:a",  "aac",          "-b:a",    "192k",
                            "-movflags", "+faststart", "{out}"};
constexpr SV A_VID_MKV[] = {"-i", "{in}", "-map", "0", "-c", "copy", "{out}"};
constexpr SV A_VID_WEBM[] = {"-i",     "{in}", "-c:v",      "libvpx-vp9", "-crf", "32",     "-b:v",
                             "0",      "-row-mt", "1",      "-deadline",  "good", "-cpu-used", "4",
                             "-c:a",   "libopus", "{out}"};
constexpr SV A_VID_MOV[] = {"-i", "{in}", "-vf", EVEN_SIZE_FILTER, "-c:v", "libx264", "-crf", "20", "-pix_fmt", "yuv420p",
                            "-c:a", "aac", "{out}"};
constexpr SV H_VID_MOV[] = {"-i",       "{in}",    "-vf", EVEN_SIZE_FILTER, "-c:v", "h264_mf", "-rate_control", "quality", "-quality", "75",
                            "-pix_fmt", "yuv420p", "-c:a", "aac",     "{out}"};
constexpr SV A_VID_AVI[] = {"-i", "{in}", "-c:v", "mpeg4", "-vtag", "xvid", "-q:v", "3",
                            "-c:a", "libmp3lame", "-q:a", "3", "{out}"};
constexpr SV A_VID_WMV[] = {"-i", "{in}", "-vf", EVEN_SIZE_FILTER, "-c:v", "wmv2", "-q:v", "3", "-c:a", "wmav2", "-b:a", "192k", "{out}"};
constexpr SV A_VID_GIF[] = {
    "-i", "{in}", "-vf",
    "fps=15,scale='min(720,iw)':-2:flags=lanczos,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse", "-loop", "0",
    "{out}"};
constexpr SV A_TO_MP3[] = {"-i", "{in}", "-vn", "-c:a", "libmp3lame", "-q:a", "2", "{out}"};

constexpr SV A_AUD_WAV[] = {"-i", "{in}", "-vn", "-c:a", "pcm_s16le", "{out}"};
constexpr SV A_AUD_FLAC[] = {"-i", "{in}", "-vn", "-c:a", "flac", "{out}"};
constexpr SV A_AUD_OGG[] = {"-i", "{in}", "-vn", "-c:a", "libvorbis", "-q:a", "5", "{out}"};
constexpr SV A_AUD_OPUS[] = {"-i", "{in}", "-vn", "-c:a", "libopus", "-b:a", "128k", "{out}"};
constexpr SV A_AUD_M4A[] = {"-i", "{in}", "-vn", "-c:a", "aac", "-b:a", "192k", "{out}"};
constexpr SV A_AUD_AIFF[] = {"-i", "{in}", "-vn", "-c:a", "pcm_s16be", "{out}"};
constexpr SV A_AUD_WMA[] = {"-i", "{in}", "-vn", "-c:a", "wmav2", "-b:a", "192k", "{out}"};

constexpr SV A_PDF_PNG[] = {"-sDEVICE=png16m", "-r200", "-o", "{out}", "{in}"};
constexpr SV A_PDF_JPG[] = {"-sDEVICE=jpeg", "-r200", "-dJPEGQ=92", "-o", "{out}", "{in}"};
constexpr SV A_PDF_TXT[] = {"-sDEVICE=txtwrite", "-o", "{out}", "{in}"};

// LibreOffice rows: the conversion target handed over instead of the bare extension.
constexpr SV L_DOCX[] = {"docx:MS Word 2007 XML"};
constexpr SV L_TXT[] = {"txt:Text (encoded):UTF8"};
constexpr SV L_HTML[] = {"html:XHTML Writer File:UTF8"};
constexpr SV L_XLSX[] = {"xlsx:Calc MS Excel 2007 XML"};
constexpr SV L_CSV[] = {"csv:Text - txt - csv (StarCalc):44,34,76,1"};
constexpr SV L_TSV[] = {"csv:Text - txt - csv (StarCalc):9,34,76,1"};
constexpr SV L_PPTX[] = {"pptx:Impress MS PowerPoint 2007 XML"};

constexpr SV A_ROTATE_CW[] = {"-i", "{in}", "-frames:v", "1", "-vf", "transpose=1", "-q:v", "2", "{out}"};
constexpr SV A_DENOISE[] = {"-i", "{in}", "-c:v", "copy", "-af", "afftdn=nf=-25", "{out}"};
constexpr SV A_PDF_GRAY[] = {"-sDEVICE=pdfwrite", "-sColorConversionStrategy=Gray", "-dProcessColorModel=/DeviceGray",
                             "-dCompatibilityLevel=1.6", "-o", "{out}", "{in}"};
constexpr SV A_SPLIT_PDF[] = {"-sDEVICE=pdfwrite", "-o", "{out}", "{in}"};

constexpr SV N_AVI[] = {"libmp3lame", "muxer:avi"};
constexpr SV N_WMV[] = {"wmav2", "muxer:asf"};
constexpr SV N_AIFF[] = {"muxer:aiff"};
constexpr SV N_ASF[] = {"muxer:asf"};
constexpr SV N_SCALE[] = {"filter:scale"};
constexpr SV N_SUBTITLES[] = {"filter:subtitles"};
constexpr SV N_LOUDNORM[] = {"filter:loudnorm"};
constexpr SV N_BLEEP[] = {"filter:sine", "filter:amix"};
constexpr SV N_PAN[] = {"filter:pan"};
constexpr SV N_VISUALIZER[] = {"filter:loop", "filter:overlay"};
constexpr SV N_VOLUME[] = {"filter:volume"};
constexpr SV N_AFFTDN[] = {"filter:afftdn"};

constexpr std::optional<SV> none = std::nullopt;

constexpr ToolRun tool_run(ToolKind tool, bool per_page, std::optional<SV> out_ext, std::optional<SV> encoder,
                           SV suffix, TextList args, TextList needs) {
    ToolRun run;
    run.tool = tool;
    run.per_page = per_page;
    run.out_ext = out_ext;
    run.encoder = encoder;
    run.suffix = suffix;
    run.args = args;
    run.needs = needs;
    return run;
}

// A Convert row.
constexpr Action convert(SV id, std::span<const K> accepts, SV label, SV icon, ToolKind tool, SV out_ext,
                         std::optional<SV> encoder, TextList args, TextList needs = {}, bool per_page = false) {
    return Action{id, icon, accepts, label, Ring::Convert, tool_run(tool, per_page, out_ext, encoder, "", args, needs)};
}

constexpr Action with_hardware(Action a, SV hw_encoder, TextList hw_args) {
    ToolRun run = std::get<ToolRun>(a.run);
    run.hw_encoder = hw_encoder;
    run.hw_args = hw_args;
    a.run = run;
    return a;
}

constexpr Action with_builtin(Action a, BuiltinConverter builtin) {
    ToolRun run = std::get<ToolRun>(a.run);
    run.builtin = builtin;
    a.run = run;
    return a;
}

constexpr Action editor(SV id, SV title, std::span<const K> accepts, SV icon, SV name, std::optional<ToolKind> tool,
                        TextList needs, EditorFiles files) {
    return Action{id, icon, accepts, none, Ring::Tools,
                  OpenEditor{.editor = name, .needs = needs, .tool = tool, .file_count = files}, title};
}

// A quick tool: keeps the input's extension and adds a suffix.
constexpr Action quick_tool(SV id, SV title, std::span<const K> accepts, SV icon, ToolKind tool, SV suffix,
                            TextList needs, TextList args, bool per_page = false) {
    return Action{id, icon, accepts, none, Ring::Tools, tool_run(tool, per_page, none, none, suffix, args, needs), title};
}

constexpr Action file_action(SV id, SV title, std::span<const K> accepts, SV icon, FileActionKind kind) {
    return Action{id, icon, accepts, none, Ring::Actions, FileAction{kind}, title};
}

constexpr auto FF = ToolKind::FFmpeg;
constexpr auto GS = ToolKind::Ghostscript;
constexpr auto LO = ToolKind::LibreOffice;
constexpr auto BUILTIN = ToolKind::Builtin;
constexpr auto ONE = EditorFiles::ExactlyOne;
constexpr auto MANY = EditorFiles::TwoOrMore;
constexpr auto ANY = EditorFiles::AnyNumber;
constexpr std::optional<ToolKind> NO_TOOL = std::nullopt;
// The converters built into the programs that rows use.
constexpr auto OWN_PICTURE = BuiltinConverter::Picture;
constexpr auto OWN_PICTURE_FALLBACK = BuiltinConverter::PictureFallback;
constexpr auto OWN_ROTATE = BuiltinConverter::Rotate;
constexpr auto OWN_SUBTITLE = BuiltinConverter::Subtitle;
constexpr auto OWN_SHEET = BuiltinConverter::Sheet;
constexpr auto OWN_DOCUMENT = BuiltinConverter::Document;
constexpr auto OWN_OFFICE_PDF = BuiltinConverter::OfficePdf;
constexpr auto OWN_PAGE_SPLIT = BuiltinConverter::PageSplit;

}  // namespace

constexpr std::array<Action, ACTION_COUNT> ACTION_CATALOGUE = {{
    // Convert ring: pictures.
    with_builtin(convert("img.png", IMAGE, "PNG", "image", FF, "png", none, A_IMG_PNG), OWN_PICTURE),
    with_builtin(convert("img.jpg", IMAGE, "JPG", "image", FF, "jpg", "mjpeg", A_IMG_JPG), OWN_PICTURE),
    with_builtin(convert("img.webp", IMAGE, "WEBP", "image", FF, "webp", "libwebp", A_IMG_WEBP), OWN_PICTURE_FALLBACK),
    // FFmpeg's AVIF muxer here writes no alpha plane: our own encoder keeps transparency.
    with_builtin(convert("img.avif", IMAGE, "AVIF", "image", FF, "avif", "libaom-av1", A_IMG_AVIF), OWN_PICTURE),
    with_builtin(convert("img.gif", IMAGE, "GIF", "image", FF, "gif", none, A_IMG_GIF), OWN_PICTURE),
    with_builtin(convert("img.bmp", IMAGE, "BMP", "image", FF, "bmp", none, A_IMG_BMP), OWN_PICTURE),
    with_builtin(convert("img.tiff", IMAGE, "TIFF", "image", FF, "tiff", none, A_IMG_TIFF), OWN_PICTURE),
    with_builtin(convert("img.ico", IMAGE, "ICO", "image", FF, "ico", none, A_IMG_ICO), OWN_PICTURE),
    with_builtin(convert("img.pdf", IMAGE, "PDF", "document", BUILTIN, "pdf", none, {}), OWN_PICTURE),
    // Convert ring: video.
    with_hardware(convert("vid.mp4", VIDEO, "MP4", "video", FF, "mp4", "libx264", A_VID_MP4), "h264_mf", H_VID_MP4),
    convert("vid.mkv", VIDEO, "MKV", "video", FF, "mkv", none, A_VID_MKV),
    convert("vid.webm", VIDEO, "WEBM", "video", FF, "webm", "libvpx-vp9", A_VID_WEBM),
    with_hardware(convert("vid.mov", VIDEO, "MOV", "video", FF, "mov", "libx264", A_VID_MOV), "h264_mf", H_VID_MOV),
    convert("vid.avi", VIDEO, "AVI", "video", FF, "avi", "mpeg4", A_VID_AVI, N_AVI),
    convert("vid.wmv", VIDEO, "WMV", "video", FF, "wmv", "wmv2", A_VID_WMV, N_WMV),
    convert("vid.gif", VIDEO, "GIF", "video", FF, "gif", none, A_VID_GIF),
    convert("vid.mp3", VIDEO, "MP3", "audio", FF, "mp3", "libmp3lame", A_TO_MP3),
    // Convert ring: audio.
    convert("aud.mp3", AUDIO, "MP3", "audio", FF, "mp3", "libmp3lame", A_TO_MP3),
    convert("aud.wav", AUDIO, "WAV", "audio", FF, "wav", none, A_AUD_WAV),
    convert("aud.flac", AUDIO, "FLAC", "audio", FF, "flac", none, A_AUD_FLAC),
    convert("aud.ogg", AUDIO, "OGG", "audio", FF, "ogg", "libvorbis", A_AUD_OGG),
    convert("aud.opus", AUDIO, "OPUS", "audio", FF, "opus", "libopus", A_AUD_OPUS),
    convert("aud.m4a", AUDIO, "M4A", "audio", FF, "m4a", "aac", A_AUD_M4A),
    convert("aud.aiff", AUDIO, "AIFF", "audio", FF, "aiff", "pcm_s16be", A_AUD_AIFF, N_AIFF),
    convert("aud.wma", AUDIO, "WMA", "audio", FF, "wma", "wmav2", A_AUD_WMA, N_ASF),
    // Convert ring: PDF.
    convert("pdf.png", PDF, "PNG", "image", GS, "png", none, A_PDF_PNG, {}, true),
    convert("pdf.jpg", PDF, "JPG", "image", GS, "jpg", none, A_PDF_JPG, {}, true),
    convert("pdf.txt", PDF, "TXT", "document", GS, "txt", none, A_PDF_TXT),
    // Convert ring: office documents, text documents, spreadsheets, presentations, subtitles.
    with_builtin(convert("office.pdf", OFFICE, "PDF", "document", LO, "pdf", none, {}), OWN_OFFICE_PDF),
    with_builtin(convert("doc.docx", DOCUMENT, "DOCX", "document", LO, "docx", none, L_DOCX), OWN_DOCUMENT),
    with_builtin(convert("doc.odt", DOCUMENT, "ODT", "document", LO, "odt", none, {}), OWN_DOCUMENT),
    with_builtin(convert("doc.rtf", DOCUMENT, "RTF", "document", LO, "rtf", none, {}), OWN_DOCUMENT),
    with_builtin(convert("doc.txt", DOCUMENT, "TXT", "document", LO, "txt", none, L_TXT), OWN_DOCUMENT),
    with_builtin(convert("doc.html", DOCUMENT, "HTML", "document", LO, "html", none, L_HTML), OWN_DOCUMENT),
    with_builtin(convert("doc.epub", DOCUMENT, "EPUB", "document", LO, "epub", none, {}), OWN_DOCUMENT),
    with_builtin(convert("doc.md", DOCUMENT, "MD", "document", BUILTIN, "md", none, {}), OWN_DOCUMENT),
    with_builtin(convert("sheet.xlsx", SPREADSHEET, "XLSX", "table", LO, "xlsx", none, L_XLSX), OWN_SHEET),
    with_builtin(convert("sheet.ods", SPREADSHEET, "ODS", "table", LO, "ods", none, {}), OWN_SHEET),
    with_builtin(convert("sheet.csv", SPREADSHEET, "CSV", "table", LO, "csv", none, L_CSV), OWN_SHEET),
    with_builtin(convert("sheet.tsv", SPREADSHEET, "TSV", "table", LO, "tsv", none, L_TSV), OWN_SHEET),
    convert("slides.pptx", PRESENTATION, "PPTX", "slides", LO, "pptx", none, L_PPTX),
    convert("slides.odp", PRESENTATION, "ODP", "slides", LO, "odp", none, {}),
    with_builtin(convert("sub.srt", SUBTITLE, "SRT", "subtitles", BUILTIN, "srt", none, {}), OWN_SUBTITLE),
    with_builtin(convert("sub.vtt", SUBTITLE, "VTT", "subtitles", BUILTIN, "vtt", none, {}), OWN_SUBTITLE),
    with_builtin(convert("sub.txt", SUBTITLE, "TXT", "document", BUILTIN, "txt", none, {}), OWN_SUBTITLE),
    // Tools ring.
    editor("edit.compress", "Compress", MEDIA_AND_PDF, "minimize", "compress", NO_TOOL, {}, ANY),
    editor("edit.metadata", "Remove metadata", MEDIA_AND_PDF, "eraser", "metadata", NO_TOOL, {}, ANY),
    editor("edit.crop", "Crop", IMAGE, "crop", "crop", NO_TOOL, {}, ONE),
    editor("edit.photo", "Adjust the photo", IMAGE, "photo", "photo", NO_TOOL, {}, ONE),
    editor("edit.annotate", "Annotate", IMAGE, "annotate", "annotate", NO_TOOL, {}, ONE),
    editor("edit.redact", "Redact", IMAGE, "blur", "redact", NO_TOOL, {}, ONE),
    editor("edit.background", "Put on a background", IMAGE, "background", "background", NO_TOOL, {}, ONE),
    editor("edit.collage", "Collage", IMAGE, "collage", "collage", NO_TOOL, {}, MANY),
    editor("edit.resize", "Resize", IMAGE, "scaling", "resize", NO_TOOL, {}, ONE),
    with_builtin(quick_tool("tool.rotate_cw", "Rotate right", IMAGE, "rotate", FF, " (rotated)", {}, A_ROTATE_CW), OWN_ROTATE),
    editor("edit.trim_video", "Trim", VIDEO, "cut", "trim_video", FF, {}, ONE),
    editor("edit.crop_video", "Crop", VIDEO, "crop", "crop_video", FF, {}, ONE),
    editor("edit.speed", "Change the speed", VIDEO, "speed", "speed", FF, {}, ONE),
    editor("edit.split", "Split into clips", VIDEO, "split", "split", FF, {}, ONE),
    editor("edit.frames", "Save frames", VIDEO, "camera", "frames", FF, {}, ONE),
    editor("edit.redact_video", "Redact", VIDEO, "blur", "redact_video", FF, {}, ONE),
    editor("edit.join", "Join", VIDEO, "merge", "join", FF, {}, MANY),
    editor("edit.resize_video", "Resize", VIDEO, "scaling", "resize_video", FF, N_SCALE, ONE),
    editor("edit.mute", "Remove the sound", VIDEO, "volume-off", "mute", FF, {}, ONE),
    editor("edit.subtitles", "Draw subtitles", VIDEO, "subtitles", "subtitles", FF, N_SUBTITLES, ONE),
    editor("edit.normalize", "Even out the loudness", VIDEO_AND_AUDIO, "audio-lines", "normalize", FF, N_LOUDNORM, ONE),
    editor("edit.trim_audio", "Trim", AUDIO, "cut", "trim_audio", FF, {}, ONE),
    editor("edit.bleep", "Bleep", AUDIO, "volume-off", "bleep", FF, N_BLEEP, ONE),
    editor("edit.channels", "Channels", AUDIO, "mono", "channels", FF, N_PAN, ONE),
    editor("edit.visualizer", "Sound to video", AUDIO, "video", "visualizer", FF, N_VISUALIZER, ONE),
    editor("edit.fade", "Fade in and out", AUDIO, "audio-lines", "fade", FF, N_VOLUME, ONE),
    editor("edit.bitrate", "Change the bitrate", AUDIO, "minimize", "bitrate", FF, {}, ONE),
    quick_tool("tool.denoise", "Reduce noise", AUDIO, "denoise", FF, " (denoised)", N_AFFTDN, A_DENOISE),
    quick_tool("tool.pdf_grayscale", "Grayscale", PDF, "grayscale", GS, " (grayscale)", {}, A_PDF_GRAY),
    with_builtin(quick_tool("tool.split_pdf", "Split pages", PDF, "split", GS, " (pages)", {}, A_SPLIT_PDF, true), OWN_PAGE_SPLIT),
    editor("edit.organize_pdf", "Organize pages", PDF, "document", "organize_pdf", NO_TOOL, {}, ONE),
    editor("edit.merge_pdf", "Merge", PDF, "merge", "merge_pdf", NO_TOOL, {}, MANY),
    editor("edit.redact_pdf", "Redact", PDF, "blur", "redact_pdf", GS, {}, ONE),
    // Actions ring.
    file_action("act.copy_path", "", ALL_KINDS, "link", FileActionKind::CopyPath),
    file_action("act.reveal", "", ALL_KINDS, "folder-open", FileActionKind::Reveal),
    file_action("act.terminal", "", ALL_KINDS, "terminal", FileActionKind::Terminal),
    file_action("act.copy_to", "", ALL_KINDS, "copy", FileActionKind::CopyTo),
    file_action("act.move_to", "", ALL_KINDS, "folder-input", FileActionKind::MoveTo),
    file_action("act.zip", "Zip", ALL_KINDS, "zip", FileActionKind::Zip),
    file_action("act.extract", "Extract", ARCHIVE, "extract", FileActionKind::Extract),
}};

}  // namespace zk
