#pragma once
// The fixed action catalogue (each row with its outside program and the
// built-in converter it can use), file kinds by extension and the predicates
// that decide whether an action can run with the outside tools that were
// found. Everything here is constant data or a pure function of its
// arguments; finding and probing the tools is core/tools.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zk {

enum class Ring : std::uint8_t { Convert = 0, Tools = 1, Actions = 2 };

enum class InputKind : std::uint8_t {
    Image = 0,
    Video = 1,
    Audio = 2,
    Pdf = 3,
    Document = 4,
    Spreadsheet = 5,
    Presentation = 6,
    Subtitle = 7,
    Archive = 8,
    Other = 9,
};
inline constexpr std::size_t INPUT_KIND_COUNT = 10;

enum class ToolKind : std::uint8_t { FFmpeg = 0, Ghostscript = 1, LibreOffice = 2, Builtin = 3 };

enum class FileActionKind : std::uint8_t {
    CopyPath = 0,
    Reveal = 1,
    Terminal = 2,
    CopyTo = 3,
    MoveTo = 4,
    Zip = 5,
    Extract = 6,
};

// How many files an editor window takes.
enum class EditorFiles : std::uint8_t { ExactlyOne = 0, TwoOrMore = 1, AnyNumber = 2 };

// "image", "video", ... "other".
std::string_view input_kind_name(InputKind kind);
// "FFmpeg", "Ghostscript", "LibreOffice", "Zentaruko".
std::string_view tool_display_name(ToolKind kind);
// "copy_path", "reveal", ...
std::string_view file_action_name(FileActionKind kind);

using TextList = std::span<const std::string_view>;

// The converter built into the programs that a row can use before, or
// instead of, its outside program.
enum class BuiltinConverter : std::uint8_t {
    None,
    Picture,          // the picture codec, to the row's format
    PictureFallback,  // the same, only while the row's own program cannot run
    Rotate,           // a quarter turn clockwise, in the picture's own format
    Subtitle,         // the subtitle converter, to the row's format
    Sheet,            // the spreadsheet readers and writers, to the row's format
    Document,         // the document readers and writers, to the row's format
    OfficePdf,        // office files to PDF: the office worker or the built-in layout
    PageSplit,        // PDF pages each into a file; the program only when that fails
};

// A conversion or quick tool carried out by a program. "{in}" and "{out}"
// in `args` stand for the input and output paths.
struct ToolRun {
    ToolKind tool = ToolKind::FFmpeg;
    bool per_page = false;     // one output file per page, written into a work folder
    bool multi_input = false;  // several input files at once
    std::optional<std::string_view> out_ext;  // absent: keep the input's lower-case extension
    std::optional<std::string_view> encoder;  // FFmpeg encoder the template uses
    std::string_view suffix;                  // added to the output's stem
    TextList args;
    TextList needs;  // capability names: encoder, "filter:NAME", "muxer:NAME"
    std::optional<std::string_view> hw_encoder;  // used instead when `encoder` is missing
    TextList hw_args;
    BuiltinConverter builtin = BuiltinConverter::None;
};

struct FileAction {
    FileActionKind kind = FileActionKind::CopyPath;
};

struct OpenEditor {
    std::string_view editor;  // the name the desktop program's `edit` command takes
    TextList needs;
    std::optional<ToolKind> tool;  // FFmpeg, Ghostscript or none
    EditorFiles file_count = EditorFiles::ExactlyOne;
};

using ActionRun = std::variant<ToolRun, FileAction, OpenEditor>;

struct Action {
    std::string_view id;    // "img.png"
    std::string_view icon;  // glyph name of the icon font
    std::span<const InputKind> accepts;
    std::optional<std::string_view> label;  // present on every Convert row
    Ring ring = Ring::Convert;
    ActionRun run;
    std::string_view title;  // what listings call a row of another ring: "Compress"

    const ToolRun* tool_run() const { return std::get_if<ToolRun>(&run); }
    const FileAction* file_action() const { return std::get_if<FileAction>(&run); }
    const OpenEditor* open_editor() const { return std::get_if<OpenEditor>(&run); }
    bool accepts_kind(InputKind kind) const;
};

// A tool run after the encoder choice: the hardware alternative, if it was
// taken, has replaced `encoder` and `args`. Views point into the catalogue.
struct ToolPlan {
    ToolKind tool = ToolKind::FFmpeg;
    bool per_page = false;
    bool multi_input = false;
    std::optional<std::string_view> out_ext;
    std::optional<std::string_view> encoder;
    std::string_view suffix;
    TextList args;
    TextList needs;
};

// The 4:2:0 encoders take only even sizes; an odd one loses its last row or column.
inline constexpr std::string_view EVEN_SIZE_FILTER = "crop=trunc(iw/2)*2:trunc(ih/2)*2";

// What was found on this computer.
struct ToolInventory {
    // FFmpeg's encoders as listed, then "filter:NAME", then "muxer:NAME";
    // hardware encoders that failed their self-test are left out.
    std::vector<std::string> capabilities;
    std::optional<std::filesystem::path> ffmpeg;
    std::optional<std::filesystem::path> ghostscript;
    std::optional<std::filesystem::path> libreoffice;
    std::optional<std::filesystem::path> office_worker;
};

inline constexpr std::size_t ACTION_COUNT = 85;

// Menu order: Convert rows, then Tools rows, then Actions rows.
extern const std::array<Action, ACTION_COUNT> ACTION_CATALOGUE;

// The row whose id equals `id` byte for byte.
const Action* find_action(std::string_view id);

// Extension after the last dot of the last component, lower-cased (full
// Unicode); "" when there is none or it is not valid UTF-8.
std::string lower_extension(const std::filesystem::path& path);
// Full Unicode lower case of UTF-8 text (root locale).
std::string unicode_lower(std::string_view utf8);

InputKind input_kind_of(const std::filesystem::path& path);

// Whether the conversion would produce the format the file already has.
bool same_format(const Action& action, const std::filesystem::path& path);

ToolPlan choose_tool_plan(const ToolRun& run, std::span<const std::string> capabilities);

bool has_capability(std::span<const std::string> capabilities, std::string_view name);

// The FFmpeg, Ghostscript or LibreOffice path when found; none for the
// built-in kind.
std::optional<std::filesystem::path> tool_path(const ToolInventory& inventory, ToolKind kind);

// Whether everything the action needs was found.
bool tools_present(const Action& action, const ToolInventory& inventory);

}  // namespace zk
