/*
 * Answers questions about the action catalogue and the files offered to it: what kind a path is,
 * whether an action would write the format it already has, and whether the installed programs can
 * run the action. Kinds and formats both rest on lower_extension, which reduces a path to its
 * lower-case extension. For an action that runs a tool, choose_tool_plan settles the encoder and
 * arguments from the capabilities found, and tools_present tests that plan against the inventory.
 */
#include "core/catalog/catalog.hpp"

#include <algorithm>

#include "platform/text.hpp"
#include "platform/unicode_library.hpp"

namespace zk {
namespace {

using SV = std::string_view;

// Entries in these lists are lower case and have no dot, because input_kind_of compares them with
// the result of lower_extension.
constexpr SV IMAGE_EXTS[] = {"png", "jpg", "jpeg", "webp", "avif", "bmp", "tif", "tiff", "gif", "ico"};
constexpr SV VIDEO_EXTS[] = {"mp4", "m4v", "mkv", "webm", "mov", "avi", "flv", "wmv", "mpg", "mpeg", "ts", "3gp"};
constexpr SV AUDIO_EXTS[] = {"mp3", "wav", "flac", "ogg", "oga", "opus", "m4a", "aac", "wma", "aif", "aiff"};
constexpr SV PDF_EXTS[] = {"pdf"};
constexpr SV DOCUMENT_EXTS[] = {"doc", "docx", "odt", "rtf", "txt", "md"};
constexpr SV SPREADSHEET_EXTS[] = {"xls", "xlsx", "xlsm", "ods", "csv", "tsv"};
constexpr SV PRESENTATION_EXTS[] = {"ppt", "pptx", "odp"};
constexpr SV SUBTITLE_EXTS[] = {"srt", "vtt"};
constexpr SV ARCHIVE_EXTS[] = {"zip", "tar", "gz", "tgz"};

struct KindExtensions {
    InputKind kind;
    std::span<const SV> exts;
};

// Searched from the top, and the first row that lists the extension wins.
constexpr KindExtensions KIND_EXTENSIONS[] = {
    {InputKind::Image, IMAGE_EXTS},       {InputKind::Video, VIDEO_EXTS},
    {InputKind::Audio, AUDIO_EXTS},       {InputKind::Pdf, PDF_EXTS},
    {InputKind::Document, DOCUMENT_EXTS}, {InputKind::Spreadsheet, SPREADSHEET_EXTS},
    {InputKind::Presentation, PRESENTATION_EXTS}, {InputKind::Subtitle, SUBTITLE_EXTS},
    {InputKind::Archive, ARCHIVE_EXTS},
};

// The raw bytes after the last dot of the last component; none for a name
// without a dot or whose only dot leads it.
std::optional<std::string> raw_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    // "name." yields an empty string here, not nullopt; lower_extension treats both as no
    // extension.
    return name.substr(dot + 1);
}

}  // namespace

std::string unicode_lower(SV utf8) {
    // ASCII lowers alike in every locale, without the library.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return ascii_lower(utf8);
    // The root locale's full lower case; bytes that are not UTF-8 read as U+FFFD.
    const UnicodeLibrary& icu = unicode_library();
    const auto n = static_cast<int32_t>(utf8.size());
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = 0;
    // Each ICU step runs twice: with no buffer to learn the length, then to fill it. The measuring
    // call reports a buffer overflow in err, and ICU functions do nothing once err holds a
    // failure, so it is reset before the next call.
    icu.u_strFromUTF8WithSub(nullptr, 0, &len, utf8.data(), n, 0xFFFD, nullptr, &err);
    std::u16string text(static_cast<std::size_t>(len), u'\0');
    err = U_ZERO_ERROR;
    icu.u_strFromUTF8WithSub(reinterpret_cast<UChar*>(text.data()), len, &len, utf8.data(), n, 0xFFFD, nullptr, &err);
    err = U_ZERO_ERROR;
    // The length is measured anew because lower-casing can change it: U+0130, one unit, becomes
    // two.
    const int32_t lower_len = icu.u_strToLower(nullptr, 0, reinterpret_cast<const UChar*>(text.data()), len, "", &err);
    std::u16string lower(static_cast<std::size_t>(lower_len), u'\0');
    err = U_ZERO_ERROR;
    icu.u_strToLower(reinterpret_cast<UChar*>(lower.data()), lower_len, reinterpret_cast<const UChar*>(text.data()), len,
                     "", &err);
    return utf16_to_utf8(lower);
}

std::string_view input_kind_name(InputKind kind) {
    // No default label, so a compiler that warns about unhandled enumerators points here when a
    // kind is added.
    switch (kind) {
        case InputKind::Image: return "image";
        case InputKind::Video: return "video";
        case InputKind::Audio: return "audio";
        case InputKind::Pdf: return "pdf";
        case InputKind::Document: return "document";
        case InputKind::Spreadsheet: return "spreadsheet";
        case InputKind::Presentation: return "presentation";
        case InputKind::Subtitle: return "subtitle";
        case InputKind::Archive: return "archive";
        case InputKind::Other: break;
    }
    return "other";
}

std::string_view tool_display_name(ToolKind kind) {
    switch (kind) {
        case ToolKind::FFmpeg: return "FFmpeg";
        case ToolKind::Ghostscript: return "Ghostscript";
        case ToolKind::LibreOffice: return "LibreOffice";
        case ToolKind::Builtin: break;
    }
    return "Zentaruko";
}

std::string_view file_action_name(FileActionKind kind) {
    switch (kind) {
        case FileActionKind::CopyPath: return "copy_path";
        case FileActionKind::Reveal: return "reveal";
        case FileActionKind::Terminal: return "terminal";
        case FileActionKind::CopyTo: return "copy_to";
        case FileActionKind::MoveTo: return "move_to";
        case FileActionKind::Zip: return "zip";
        case FileActionKind::Extract: break;
    }
    return "extract";
}

bool Action::accepts_kind(InputKind kind) const {
    return std::find(accepts.begin(), accepts.end(), kind) != accepts.end();
}

// Returns a pointer into the catalogue, or null when no row has the id.
const Action* find_action(std::string_view id) {
    for (const Action& action : ACTION_CATALOGUE)
        if (action.id == id) return &action;
    return nullptr;
}

// Gives an empty string for no extension and for bytes that are not UTF-8, which unicode_lower
// would turn into replacement characters.
std::string lower_extension(const std::filesystem::path& path) {
    const auto ext = raw_extension(path);
    if (!ext || ext->empty() || !is_valid_utf8(*ext)) return {};
    return unicode_lower(*ext);
}

// Goes by the name alone and opens nothing: a folder called "x.zip" counts as an archive.
InputKind input_kind_of(const std::filesystem::path& path) {
    const std::string ext = lower_extension(path);
    if (ext.empty()) return InputKind::Other;
    for (const auto& entry : KIND_EXTENSIONS)
        if (std::find(entry.exts.begin(), entry.exts.end(), ext) != entry.exts.end()) return entry.kind;
    return InputKind::Other;
}

// Tells whether the action would write the format the file already has. A row with a suffix is not
// counted as such. With out "jpg", "a.JPEG" matches; with out "jpeg", "a.jpg" does not.
bool same_format(const Action& action, const std::filesystem::path& path) {
    const ToolRun* run = action.tool_run();
    if (!run || !run->out_ext || !run->suffix.empty()) return false;
    const std::string ext = lower_extension(path);
    const SV out = *run->out_ext;
    if (ext == out) return true;
    // Other spellings of the same format, one way: no row writes the short forms.
    return (out == "tiff" && ext == "tif") || (out == "aiff" && ext == "aif") || (out == "jpg" && ext == "jpeg");
}

bool has_capability(std::span<const std::string> capabilities, std::string_view name) {
    return std::find(capabilities.begin(), capabilities.end(), name) != capabilities.end();
}

ToolPlan choose_tool_plan(const ToolRun& run, std::span<const std::string> capabilities) {
    ToolPlan plan{.tool = run.tool,
                  .per_page = run.per_page,
                  .multi_input = run.multi_input,
                  .out_ext = run.out_ext,
                  .encoder = run.encoder,
                  .suffix = run.suffix,
                  .args = run.args,
                  .needs = run.needs};
    // The hardware encoder steps in only when the row's own encoder is missing and the hardware
    // one is present. With neither, the plan keeps the row's encoder, and tools_present then turns
    // it down.
    if (run.encoder && run.hw_encoder && !has_capability(capabilities, *run.encoder) &&
        has_capability(capabilities, *run.hw_encoder)) {
        plan.encoder = run.hw_encoder;
        plan.args = run.hw_args;
    }
    return plan;
}

// An empty result covers both a program that was not found and Builtin, which has no path.
std::optional<std::filesystem::path> tool_path(const ToolInventory& inventory, ToolKind kind) {
    switch (kind) {
        case ToolKind::FFmpeg: return inventory.ffmpeg;
        case ToolKind::Ghostscript: return inventory.ghostscript;
        case ToolKind::LibreOffice: return inventory.libreoffice;
        case ToolKind::Builtin: break;
    }
    return std::nullopt;
}

namespace {

// An empty needs list is satisfied.
bool all_capabilities(TextList needs, std::span<const std::string> capabilities) {
    return std::all_of(needs.begin(), needs.end(), [&](SV need) { return has_capability(capabilities, need); });
}

}  // namespace

bool tools_present(const Action& action, const ToolInventory& inventory) {
    if (action.file_action()) return true;
    if (const OpenEditor* editor = action.open_editor()) {
        if (editor->tool && (*editor->tool == ToolKind::FFmpeg || *editor->tool == ToolKind::Ghostscript) &&
            !tool_path(inventory, *editor->tool))
            return false;
        return all_capabilities(editor->needs, inventory.capabilities);
    }
    // This is neither a file action nor an editor, so the action must carry a tool run; the
    // dereference relies on it.
    const ToolRun& run = *action.tool_run();
    if (run.tool == ToolKind::Builtin) return false;
    // The built-in page splitter always exists; the program is only its fallback.
    if (run.builtin == BuiltinConverter::PageSplit) return true;
    // The check uses the plan, not the row: where only hw_encoder is available the plan names it,
    // and the encoder test below passes.
    const ToolPlan plan = choose_tool_plan(run, inventory.capabilities);
    if (!tool_path(inventory, plan.tool)) return false;
    if (plan.encoder && !has_capability(inventory.capabilities, *plan.encoder)) return false;
    return all_capabilities(plan.needs, inventory.capabilities);
}

}  // namespace zk
