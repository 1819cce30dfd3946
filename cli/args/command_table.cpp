// The command table: each command's words, what carries it out, what its
// sub-word must be and its help text. The word lookup, the dispatch of both
// programs, the help and the making test read these rows.
#include <array>
#include <cstddef>

#include "cli/args/args.hpp"

namespace zk {

namespace {

// Printed as it stands when its row's text is asked for, so the layout here is the layout on
// screen. The text starts right after the opening parenthesis to avoid a blank first line, and the
// line break before the closing delimiter ends the output. The `zk` delimiter lets a text contain
// quotes and parentheses, since only `)zk"` closes it. Being a view of a string literal, it stays
// valid for the whole run.
constexpr std::string_view CONVERT_HELP = R"zk(zentaruko-cli convert FILES... --to EXT [-o DIR] [-r] [-j N] [--json]

Converts each file to EXT. The format each kind of file can go to is listed by
`zentaruko-cli ops FILE`. Examples:

    zentaruko-cli convert photo.heic --to jpg
    zentaruko-cli convert *.png --to webp -o web/
    zentaruko-cli convert talk.mov --to mp4
    zentaruko-cli convert -r scans --to pdf
)zk";

// Describes the options but does not define them: whether a word is a compress option, and whether
// it takes a value, is answered by `EditOptionRules::compress_option`. A change here therefore
// needs the same change in those rules, and the other way round. A target of `50%` is relative, so
// a 10 MB input is aimed at 5 MB, while `2MB` is the same limit for every input.
constexpr std::string_view COMPRESS_HELP = R"zk(zentaruko-cli compress FILES... [--strong] [--target SIZE] [--max-side PX | --half]
                               [--height PX] [-o DIR] [-r] [-j N] [--json]

Makes pictures, video, sound and PDFs smaller; each result is named `NAME (compressed).EXT`.

    --strong          Smaller files, lower quality (default: balanced)
    --target SIZE     What each result must fit: a share of the original (`50%`) or a size
                      (`2MB`, `500KB`). Pictures search the best quality that fits; video and
                      sound aim their bitrate at it; PDFs step down until one fits. A result
                      over its target is kept, with a warning on standard error and
                      `over_target` in --json; the exit code stays 0.
    --max-side PX     Pictures: make the longest side at most PX pixels
    --half            Pictures: half the width and height
    --height PX       Video: at most PX pixels high (1080, 720, 480...)

Video and sound need FFmpeg, PDFs need Ghostscript; pictures need nothing.
)zk";

// Also the text for `strip-metadata`, because the alias leads to the same row; the usage line
// shows only the main name.
constexpr std::string_view STRIP_HELP = R"zk(zentaruko-cli strip FILES... [-o DIR] [-r] [-j N] [--json]

Writes a copy of each picture, video, sound file or PDF without its metadata (EXIF with the
camera and GPS position, tags, the PDF's author and title...), named `NAME (no metadata).EXT`.
A photo keeps its orientation, so it still shows the right way up.
)zk";

// The row for `merge` has no sub-word, so the first plain word after it is already a PDF. `pdf
// merge` reaches the same page edit through a sub-word, and both leave "merge" in
// `CliArgs::page_edit`.
constexpr std::string_view MERGE_HELP = R"zk(zentaruko-cli merge PDFS... [-o DIR] [--json]

Joins the PDFs into one, in the order given, named after the first: `NAME (merged).pdf`.
)zk";

// The usage line has no -r and no -j: folders are packed as given, and all inputs go into a single
// result.
constexpr std::string_view ZIP_HELP = R"zk(zentaruko-cli zip FILES... [-o DIR] [--json]

Packs the files and folders into one ZIP named after the first.
)zk";

// Shown for `unzip` as well, which is an alias in the same row. Unlike `zip`, this makes one
// result per input, a folder for each archive.
constexpr std::string_view EXTRACT_HELP = R"zk(zentaruko-cli extract ARCHIVES... [-o DIR] [-r] [-j N] [--json]

Unpacks each archive into a new folder next to it (or in DIR).
)zk";

// OPERATION is this command's sub-word: it stands before the files, and the row's "an operation
// id" says what it has to be.
constexpr std::string_view RUN_HELP = R"zk(zentaruko-cli run OPERATION FILES... [-o DIR] [-r] [-j N] [--json]

Runs one operation by its id, as `zentaruko-cli ops` lists them: `img.png`, `vid.mp4`,
`tool.rotate_cw`, `tool.split_pdf`, `tool.denoise`, `edit.compress`...
)zk";

// The edits named here are also listed in the row's `sub_word_needs`, so a new edit has to be
// added in both places. In a ten-page PDF, `4-2` means pages 4, 3, 2 and `7-` means 7 to 10;
// `1,2@90,2` gives three pages, with page 2 first turned and then upright. For `redact`, `--area
// 72,72,144,36` starts one inch from the left and top and is two inches wide and half an inch
// high. The JSON keys are spelled with underscores, the options with hyphens.
constexpr std::string_view PDF_HELP = R"zk(zentaruko-cli pdf pages PDFS... [--pages LIST] [--remove LIST] [--rotate PAGE:TURN,...] [--same-width]
zentaruko-cli pdf split PDFS... [--ranges LIST | --every N]
zentaruko-cli pdf merge PDFS... [--same-width]
zentaruko-cli pdf redact PDFS... --area X,Y,W,H[@LIST] [--area ...] [--color #rrggbb] [--dpi 200]
zentaruko-cli pdf EDIT PDFS... --params FILE.json

Edits PDFs without re-rendering them: pages are copied as they are. Only `redact` differs.

LIST is like a print dialog: pages and ranges separated by commas, counted from 1.
`5`, `2-4`, `4-2` (backwards), `7-` (to the end), `-3` (from the start); in --pages an
entry can be turned clockwise with `@90`, `@180` or `@270`.

pdf pages   The pages of the result, in order: `--pages 3,1-2,5-` or `--pages 1,2@90,2`.
            --remove leaves pages of the input out; --rotate 2:90,5:180 turns every copy
            of those pages; --same-width scales wider pages down to the narrowest one.
            Result: NAME (organized).pdf
pdf split   One part per range (`--ranges 1-3,4-9,10-`), a part every N pages (`--every 2`),
            or one part per page. Several parts go in a folder NAME (parts).
pdf merge   The same as `merge`: one PDF from all, in the order given.
pdf redact  Remove areas for good. Needs Ghostscript. Areas are points from the top left of the
            page as shown (72 to the inch; `zentaruko-cli inspect` gives each page's size), on
            the pages of @LIST, or on every page. A page with an area becomes a picture, so its
            text can no longer be selected; the other pages stay as they are. Bookmarks,
            attachments, the form list and document information go too.
            Result: NAME (redacted).pdf

--params FILE.json takes the parameters as JSON, as AI apps send them over MCP:
    {"pages": "3,1-2", "remove": "4", "rotate": "", "same_width": false}
)zk";

// The ten edits here match the list in the row's `sub_word_needs`; keep the two in step. The time
// forms are interchangeable: `90` and `1:30` are the same moment, and `0:01:30.5` is half a second
// later. `split` and `frames` show alternatives with a bar, where one of the two is given.
constexpr std::string_view VIDEO_HELP = R"zk(zentaruko-cli video trim   VIDEOS... [--from T] [--to T] [--fast] [--no-audio]
zentaruko-cli video crop   VIDEOS... --area X,Y,W,H [--turn 90|180|270] [--size WxH]
zentaruko-cli video speed  VIDEOS... --factor <factor> [--change-pitch]
zentaruko-cli video split  VIDEOS... --at T,T,... | --parts N
zentaruko-cli video frames VIDEOS... --at T,T,... | --every T
zentaruko-cli video join   VIDEOS...
zentaruko-cli video redact VIDEOS... --area X,Y,W,H[@FROM-TO] [--area ...] [--blur | --color #rrggbb]
zentaruko-cli video resize VIDEOS... [--width W] [--height H]
zentaruko-cli video mute   VIDEOS...
zentaruko-cli video subtitles VIDEOS... --file SUBTITLES [--size 24]
zentaruko-cli video EDIT   VIDEOS... --params FILE.json

Needs FFmpeg. Times are seconds or clock times: 90, 1:30, 0:01:30.5. Areas are pixels of the
picture as it is shown (`zentaruko-cli inspect` gives its size), from the top left corner.

trim     Keep FROM..TO (the end when --to is left out). Re-encoded to MP4 for an exact cut;
         --fast copies the streams, cut at key frames. Result: NAME (trimmed).mp4
crop     Keep the area, then turn it clockwise. Result: NAME (cropped).mp4
speed    2 plays twice as fast; voices keep their pitch unless --change-pitch.
split    Cut at the times given, or into N equal clips: a folder NAME (clips).
frames   PNG pictures at the times given, or one every T seconds: a folder NAME (frames).
join     One video after another, each fitted to the first one's size: NAME (joined).mp4
redact   Cover areas, each for a time (all of it without @FROM-TO), black or blurred.
resize   Keep the proportions; with both --width and --height it fits inside them.
         Result: NAME (resized).mp4
mute     Leave the sound out, without encoding the picture again: NAME (no sound).EXT
subtitles  Draw an SRT, VTT, ASS or SSA file (UTF-8) into the picture: NAME (subtitled).mp4.
         Needs an FFmpeg with libass; `zentaruko-cli tools` says whether this one has it.
)zk";

// The seven edits repeat the row's `sub_word_needs` and must change together with it. The numbers
// in the usage lines, such as `--lufs -16`, include negative ones; `take_option_value` consumes
// the next argument whatever it looks like, so the leading minus does not make it an option.
constexpr std::string_view AUDIO_HELP = R"zk(zentaruko-cli audio trim      FILES... [--from T] [--to T] [--auto] [--shorten-pauses]
zentaruko-cli audio normalize FILES... [--lufs -16] [--lra 11] [--peak -1.5]
zentaruko-cli audio bleep     FILES... --at FROM-TO,FROM-TO,...
zentaruko-cli audio channels  FILES... --mono | --stereo [--left 1] [--right 1]
zentaruko-cli audio visualize FILES... [--still] [--shape landscape|portrait|square] [--color #rrggbb]
zentaruko-cli audio fade      FILES... [--fade-in T] [--fade-out T]
zentaruko-cli audio bitrate   FILES... --kbps 128
zentaruko-cli audio EDIT      FILES... --params FILE.json

Needs FFmpeg. Works on sound files; for the sound of a video, convert it first
(`zentaruko-cli convert clip.mp4 --to mp3`). Results keep the input's format.

trim       Keep FROM..TO; --auto cuts the silence at both ends instead; --shorten-pauses
           makes pauses inside half a second long.
normalize  Even out the loudness to --lufs (-16: podcasts and online video, -14: music).
bleep      Replace each section with a beep.
channels   Make it mono or stereo, with a volume (0 to 2) for each side.
visualize  The waveform as bars: an MP4 with the sound that lights them as it plays, or a
           PNG with --still; landscape 1920x1080, portrait 1080x1920 or square.
fade       Bring the sound up at the start and down at the end, over the times given.
bitrate    Encode again at this many kilobits per second (8 to 512), in the same format;
           WAV, FLAC and AIFF have no bitrate.
)zk";

// The order stated for `crop` decides how an area is measured: a 4000x3000 picture turned by 90 is
// 3000x4000 before the area is taken, so X may run to 3000 and Y to 4000. The seven edits are
// listed again in the row's `sub_word_needs`.
constexpr std::string_view IMAGE_HELP = R"zk(zentaruko-cli image crop     PICTURES... --area X,Y,W,H [--turn 90|180|270] [--flip-h] [--flip-v] [--size WxH]
zentaruko-cli image adjust   PICTURES... [--exposure <exposure>] [--contrast <contrast>] ...
zentaruko-cli image frame    PICTURES... [--gradient 1..9 | --color #rrggbb | --image FILE]
                                        [--padding 8] [--corners 2] [--shadow 2] [--blur 3] [--ratio 4:5]
zentaruko-cli image collage  PICTURES... [--layout grid|row|column|featured] [--columns N]
                                        [--ratio 1:1] [--width 2048] [--whole] [--spacing 16]
                                        [--corners 0] [--background #ffffff]
zentaruko-cli image redact   PICTURES... --area X,Y,W,H[@ellipse | @U,V;U,V;U,V] [--area ...]
                                        [--blur | --color #rrggbb]
zentaruko-cli image annotate PICTURES... --params marks.json
zentaruko-cli image resize   PICTURES... [--width W] [--height H] | --percent 50
zentaruko-cli image EDIT     PICTURES... --params FILE.json

Pixels of the picture as it is (`zentaruko-cli inspect` gives its size), from the top left.
Results keep the picture's format when it can be written, PNG otherwise.

crop     Turn and mirror first, then keep the area (in the turned picture); --size resizes the
         result exactly, e.g. 1080x1350 for an Instagram portrait post.
adjust   The Photo window's sliders: --exposure, --brightness, --contrast, --highlights,
         --shadows, --whites, --blacks, --gamma, --temperature, --tint, --saturation,
         --vibrance, --hue (<hue>), --clarity, --dehaze (<dehaze>), --sharpness,
         --noise-reduction, --grain (<grain>).
frame    The picture on a new canvas; padding, corners, shadow and blur are percent of its
         longer side.
collage  The pictures in one JPEG, in the order given.
redact   Cover areas: a box, the ellipse in it, or a free outline of points 0..1 in the box.
annotate Marks as JSON, for example:
           {"marks": [{"shape": "arrow", "from": [10, 10], "to": [200, 120]},
                      {"shape": "text", "at": [20, 300], "text": "Here", "size": 48,
                       "color": "#ffffff"}]}
<MARKS>resize   Keep the proportions; with both --width and --height it fits inside them.
)zk";

// Metadata has options of its own like the other edit commands, but its row has no sub-word, so
// files follow the command directly. The dots after `--remove FIELD` and `--set FIELD=VALUE` mean
// that these options can be repeated, one field at a time.
constexpr std::string_view METADATA_HELP = R"zk(zentaruko-cli metadata FILES... [--remove-all] [--remove-camera] [--remove FIELD]... [--set FIELD=VALUE]...

Writes a copy with the metadata changed, named NAME (edited).EXT. Fields are named GROUP/KEY,
as `zentaruko-cli inspect FILE` lists them: file/Title, exif/Model, gps/GPSLatitude,
track1-audio/title... Only the fields a file has can be set or removed (none is added), and only
text fields can be set. A photo keeps its orientation. (`zentaruko-cli strip FILES` is the quick
way to remove everything.)
)zk";

// Also reached through the word `list`. FILES are optional here, and leaving them out changes the
// answer from what fits those files to the full list.
constexpr std::string_view OPS_HELP = R"zk(zentaruko-cli ops [FILES...] [--json]

Lists what can be done with all of FILES together, with the command for each. Without FILES,
lists every operation and the kinds of file it takes. Operations marked interactive open an
editor window of the Zentaruko app.
)zk";

// The other help texts send readers here for the sizes that their areas are measured in, so it has
// to describe the shown size, not the stored one. A photo stored as 4000x3000 and turned sideways
// is given as 3000 wide and 4000 high, with `stored_width` 4000 beside it.
constexpr std::string_view INSPECT_HELP = R"zk(zentaruko-cli inspect FILES... [--json]

Shows what an edit needs to know about each file: its kind and size, a PDF's number of pages,
a picture's or video's width and height, a video's or sound's length. Changes nothing.
The width and height are those the edits use: a photo taken sideways is turned as its
orientation says, and the size as stored is given beside it (`stored_width`, `stored_height`).
)zk";

// The "mcp" in the sample configuration is the command word from this row, so renaming the command
// would break configurations copied from this text. Standard output carries the protocol while the
// command runs.
constexpr std::string_view MCP_HELP = R"zk(zentaruko-cli mcp [--open-editor]

Serves AI apps on this computer (Claude, ChatGPT/Codex, Cursor, VS Code...) over the Model
Context Protocol on standard input and output. An AI app starts it; there is no network
listener. Settings, AI apps in the Zentaruko app writes the configuration for you, or add:

    { "mcpServers": { "zentaruko": { "command": "/path/to/zentaruko-cli", "args": ["mcp"] } } }

Tools: list_operations, inspect, convert, run_operation, compress, strip_metadata, metadata,
one per edit (pdf_pages, video_trim, audio_normalize, image_crop... as `zentaruko-cli ops`
lists them), zip and extract.
--open-editor adds open_editor, which opens an editor window of the Zentaruko app.
)zk";

using H = CommandHandlers;

// In the order of `Command`.
constexpr std::array<CommandRow, COMMAND_COUNT> COMMAND_TABLE{{
    {Command::Convert, "convert", {}, &H::make_files, {}, CONVERT_HELP},
    {Command::Compress, "compress", {}, &H::make_files, {}, COMPRESS_HELP},
    {Command::Strip, "strip", {"strip-metadata"}, &H::make_files, {}, STRIP_HELP},
    {Command::Merge, "merge", {}, &H::make_files, {}, MERGE_HELP},
    {Command::Zip, "zip", {}, &H::make_files, {}, ZIP_HELP},
    {Command::Extract, "extract", {"unzip"}, &H::make_files, {}, EXTRACT_HELP},
    {Command::Run, "run", {}, &H::make_files, "an operation id", RUN_HELP},
    {Command::Pdf, "pdf", {}, &H::make_files, "an edit: pages, split, merge or redact", PDF_HELP},
    {Command::Video, "video", {}, &H::make_files,
     "an edit: trim, crop, speed, split, frames, join, redact, resize, mute or subtitles", VIDEO_HELP},
    {Command::Audio, "audio", {}, &H::make_files,
     "an edit: trim, normalize, bleep, channels, visualize, fade or bitrate", AUDIO_HELP},
    {Command::Image, "image", {"picture"}, &H::make_files,
     "an edit: crop, adjust, frame, collage, redact, annotate or resize", IMAGE_HELP},
    {Command::Metadata, "metadata", {}, &H::make_files, {}, METADATA_HELP},
    {Command::Ops, "ops", {"list"}, &H::list_operations, {}, OPS_HELP},
    {Command::Inspect, "inspect", {"info"}, &H::inspect, {}, INSPECT_HELP},
    {Command::Mcp, "mcp", {}, &H::serve_mcp, {}, MCP_HELP},
    {Command::Tools, "tools", {}, &H::list_tools},
    {Command::Notices, "notices", {"licenses", "licences"}, &H::notices},
    {Command::Help, "help", {}, &H::help},
    {Command::Version, "version", {}, &H::version},
}};

// Runs while compiling, because `command_row` uses a command's value as its index. Swapping the
// rows of Strip and Merge puts value 3 at index 2 and stops the build. A forgotten last row does
// too: it is filled with zeros, so it reads as Convert with a null handler. A command added at the
// end of the enum also needs COMMAND_COUNT raised, as the loop runs only that far.
static_assert([] {
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i)
        if (static_cast<std::size_t>(COMMAND_TABLE[i].command) != i || !COMMAND_TABLE[i].handler) return false;
    return true;
}(), "the command table stands in the order of `Command`, and each row has its handler");

}  // namespace

// Direct indexing without a range check: COMMAND must be one of the enumerators, not a number cast
// to the type. The reference points into the constant table and stays valid for the whole run.
const CommandRow& command_row(Command command) { return COMMAND_TABLE[static_cast<std::size_t>(command)]; }

// Goes through the rows in order and returns at the first match. For "unzip", the rows before
// Extract match neither by name nor by alias, then Extract's first alias does, and the result is
// Command::Extract. "Unzip" finds nothing.
std::optional<Command> command_of_word(std::string_view word) {
    for (const CommandRow& row : COMMAND_TABLE) {
        // A word should stand in one row only. If two rows shared one, the earlier row would win,
        // even where its alias equals the later row's name, and the build check above does not
        // compare words.
        if (row.name == word) return row.command;
        // Unused alias slots are empty views, and an empty view equals an empty word. Without the
        // first test, an empty argument would match the unused slot of the first row and come back
        // as Convert.
        for (const std::string_view alias : row.aliases)
            if (!alias.empty() && alias == word) return row.command;
    }
    // Not an error in itself: the caller decides what an unknown word means.
    return std::nullopt;
}

// Together with `command_of_word` this turns an alias into its main name: "licences" gives
// Command::Notices, which gives "notices". The view refers to a literal, so it can be kept.
std::string_view command_name(Command command) { return command_row(command).name; }

// Compares which slot the row names, not the function stored there, so the answer is the same in a
// program that leaves `make_files` null. Convert up to Metadata give true, Ops and those after it
// false. Pointing a row at another slot changes this answer along with the dispatch.
bool is_making_command(Command command) { return command_row(command).handler == &CommandHandlers::make_files; }

// Two steps: the row names a slot of `CommandHandlers`, and HANDLERS supply the function in it. A
// request for help outranks the command, so `convert --help` uses the Help row and returns
// `handlers.help`, not `make_files`.
CommandHandler command_handler(const CommandHandlers& handlers, const CliArgs& args) {
    // Only reads the pointer and calls nothing; the caller has to test it for null before calling.
    // ARGS still hold the original command, which the help handler can read.
    return handlers.*(command_row(args.wants_help() ? Command::Help : args.command).handler);
}

}  // namespace zk
