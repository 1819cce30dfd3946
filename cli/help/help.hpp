#pragma once
// The help of `zentaruko-cli`: fixed English texts that scripts and users
// read, each ending with one line feed. Their examples are command lines
// that work.
#include <string_view>

#include "cli/args/args.hpp"

namespace zk {

inline constexpr std::string_view USAGE_TEXT = R"zk(zentaruko-cli: Zentaruko on the command line. Converts, compresses and cleans files on this
computer; nothing is uploaded. Works without a window, in scripts and over SSH.

USAGE:
    zentaruko-cli <COMMAND> [OPTIONS] [FILES...]

MAKING FILES (results go next to each file, under a new name; inputs are never changed):
    convert FILES... --to EXT     Convert to another format: png, jpg, webp, mp4, mp3, pdf, docx...
    compress FILES...             Make pictures, video, sound and PDFs smaller
    strip FILES...                Copy without metadata (EXIF and GPS, tags, PDF document info)
    merge PDFS...                 Join PDFs into one, in the order given
    pdf pages PDF --pages LIST    Reorder, remove, repeat or turn pages (see `help pdf`)
    pdf split PDF [--ranges LIST] Cut a PDF into parts
    video EDIT VIDEOS...          trim, crop, speed, split, frames, join, redact, resize, mute, subtitles (`help video`)
    audio EDIT FILES...           trim, normalize, bleep, channels, visualize, fade, bitrate (`help audio`)
    image EDIT PICTURES...        crop, adjust, frame, collage, redact, annotate, resize (`help image`)
    metadata FILES... OPTIONS     Change, remove or set metadata fields (`help metadata`)
    zip FILES...                  Pack files and folders into one ZIP
    extract ARCHIVES...           Unpack ZIP, TAR, TAR.GZ archives
    run OPERATION FILES...        Run any operation by its id (see `ops`)

AI APPS:
    mcp                           Serve AI apps over MCP on standard input and output

FINDING OUT:
    ops [FILES...]                What can be done with FILES (everything, without FILES)
    inspect FILES...              Pages, picture size, length: what you need to choose numbers
    tools                         The converters found: FFmpeg, Ghostscript, LibreOffice
    notices                       Licences of the open-source parts, FFmpeg's included

OPTIONS:
    -o, --out DIR        Write the results into DIR (made if needed)
    -r, --recursive      Take the files inside folders
    -j, --jobs N         Files to work on at once (default: what suits the converter)
        --fail-fast      Stop at the first file that fails
        --json           Print the result as JSON on standard output
    -q, --quiet          No progress on standard error
    -h, --help           Help (`zentaruko-cli help COMMAND` for one command)
    -V, --version        The version

FILES can be paths, folders (with -r) or patterns such as `*.jpg` or `photos/**/*.png`.
Standard output gets the paths of the files made, one per line (or the JSON); progress
and errors go to standard error.

EXIT CODES:
    0  everything done
    1  some files failed
    2  wrong command or option
    3  no such file, or no match
    4  a converter is missing
    129 ended by a hang-up (SIGHUP: the terminal closed)
    130 interrupted (Ctrl+C)
    143 ended by a termination request (SIGTERM)
)zk";

// The text of one command; the usage text for `tools`, `notices`, `help`
// and `version`.
std::string_view help_text_of_command(Command command);

}  // namespace zk
