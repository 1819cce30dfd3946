/*
 * Turns argument templates into command lines, runs the tools and lets a result through only after
 * checking it. run_tool_job checks the inputs, finds the program and then goes one of two ways:
 * run_tool_action for one file per page, or run_tool_to_file for a single file that is published
 * afterwards. Both run the tool through run_collecting, which sorts out cancelling, a full disk,
 * signals and exit codes. Output is written to a temporary place first and gets its final name
 * last. The one shared state is a Ghostscript waiting for its arguments, guarded by a mutex.
 */
#include "core/runner/runner.hpp"

#include "platform/text.hpp"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/output/naming.hpp"
#include "core/pdf/pdf_pages.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

// "-progress pipe:1" puts key=value lines on standard output, which progress_fraction reads, while
// "-loglevel error" keeps standard error for the lines that tool_error_text picks from. "-y" is
// needed because the work file may already exist when FFmpeg opens it, and "-nostdin" keeps it
// from waiting for a key.
constexpr std::string_view FFMPEG_LEADING[] = {"-nostdin", "-hide_banner", "-loglevel", "error",
                                               "-nostats", "-progress",    "pipe:1",    "-y"};
// Without "-dBATCH" Ghostscript would stay at its prompt after the last file, and without
// "-dNOPAUSE" it would wait after each page; either way the run would not end.
constexpr std::string_view GHOSTSCRIPT_LEADING[] = {"-dBATCH", "-dNOPAUSE", "-dSAFER", "-dQUIET"};
// FFmpeg applies an input option to the next "-i" only, so this pair has to be repeated in front
// of each input.
constexpr std::string_view PROTOCOLS[] = {"-protocol_whitelist", "file,pipe"};
constexpr std::size_t ERROR_TAIL = 2048;
constexpr auto POLL = std::chrono::milliseconds(60);

// The path is normalised as text, so links in it are not followed. When the current folder cannot
// be read the path is kept as given rather than reported as an error.
fs::path absolute_of(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return (ec ? p : abs).lexically_normal();
}

// The lists must hold lower-case extensions without the dot, as lower_extension gives them.
bool has_extension_in(const fs::path& p, std::span<const std::string_view> exts) {
    std::string ext = lower_extension(p);
    return std::find(exts.begin(), exts.end(), ext) != exts.end();
}

// Pictures that FFmpeg writes through its numbered-sequence muxer; only that
// muxer takes "-update".
bool is_sequence_picture_output(const fs::path& p) {
    static constexpr std::string_view exts[] = {"png", "jpg", "jpeg", "bmp", "tif", "tiff"};
    return has_extension_in(p, exts);
}

// A .webp name that reads as a frame pattern would go to the sequence muxer,
// which writes one file per frame; its own muxer keeps an animation whole.
bool is_webp_output(const fs::path& p) {
    static constexpr std::string_view exts[] = {"webp"};
    return has_extension_in(p, exts);
}

// FFmpeg's picture-sequence reader takes a name with exactly one "%d"-like
// sequence (other "%" doubled) as a frame pattern; only then it needs to
// be told that the name is literal, and only that reader knows the option.
// It is chosen for these extensions (FFmpeg 5.1), also for the formats only
// FFmpeg reads, such as a picture loaded after our codecs gave up.
bool read_as_frame_pattern(const fs::path& p) {
    static constexpr std::string_view exts[] = {
        "bmp",  "cri",    "dds",  "dng",  "dpx",  "exr",  "im1",  "im24", "im32",  "im8",   "img",    "j2c",
        "j2k",  "jls",    "jp2",  "jpc",  "jpeg", "jpg",  "jps",  "jxl",  "ljpg",  "mng",   "mpo",    "pam",
        "pbm",  "pcd",    "pct",  "pcx",  "pfm",  "pgm",  "pgmyuv", "phm", "pic",  "pict",  "pix",    "png",
        "pnm",  "pns",    "ppm",  "ptx",  "qoi",  "ras",  "raw",  "rs",   "sgi",   "sun",   "sunras", "svg",
        "svgz", "tga",    "tif",  "tiff", "timg", "vbn",  "webp", "xbm",  "xface", "ximg",  "xpm",    "xwd",
        "y",    "yuv10"};
    if (!has_extension_in(p, exts)) return false;
    // The whole path is scanned, folders included, since FFmpeg reads the pattern from all of it.
    // "/a/x%03d.png" has one number and is a pattern; "/a/100%.png" fails at the "." after "%",
    // "/a/100%%d.png" has only a doubled sign and counts 0, and "/a/%d-%d.png" counts 2, so none
    // of these three is one.
    const std::string& s = p.native();
    int numbers = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        std::size_t j = i + 1;
        if (j < s.size() && s[j] == '%') {
            i = j;
            continue;
        }
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        if (j >= s.size() || s[j] != 'd') return false;
        ++numbers;
        i = j;
    }
    return numbers == 1;
}

// Ghostscript reads "%" in its output name as a page number format, so each one is doubled to
// stand for itself: "100%.pdf" is passed as "100%%.pdf".
std::string ghostscript_single_output(const fs::path& p) {
    std::string out;
    const std::string text = absolute_of(p).native();
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// A placeholder counts only when it is a whole template element; "x{in}" is passed through
// unchanged. "{in}" becomes one argument per input. For FFmpeg the template "-i", "{in}", "{out}"
// with /t/a.mp4 and the single output /t/b.png gives, after the leading options,
// "-protocol_whitelist", "file,pipe", "-i", "file:/t/a.mp4", "-update", "1", "file:/t/b.png".
// Added options stand directly before the file they belong to, because FFmpeg applies options to
// the next file named.
template <class Text>
std::vector<std::string> expand(ToolKind kind, std::span<const Text> tmpl, std::span<const fs::path> inputs,
                                const fs::path& output, OutputForm form) {
    std::vector<std::string> args;
    if (kind == ToolKind::FFmpeg) args.assign(std::begin(FFMPEG_LEADING), std::end(FFMPEG_LEADING));
    if (kind == ToolKind::Ghostscript)
        args.assign(std::begin(GHOSTSCRIPT_LEADING), std::end(GHOSTSCRIPT_LEADING));
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        std::string_view el = tmpl[i];
        if (el == "{in}") {
            for (const auto& in : inputs)
                args.push_back(kind == ToolKind::FFmpeg ? ffmpeg_path_arg(in) : absolute_of(in).native());
        } else if (el == "{out}") {
            if (kind == ToolKind::FFmpeg) {
                // A single picture named like "100%d" would otherwise be a pattern.
                if (form == OutputForm::Single && is_sequence_picture_output(output)) {
                    args.emplace_back("-update");
                    args.emplace_back("1");
                } else if (form == OutputForm::Single && is_webp_output(output)) {
                    args.emplace_back("-f");
                    args.emplace_back("webp");
                }
                args.push_back(form == OutputForm::Single ? ffmpeg_path_arg(output)
                                                          : "file:" + absolute_of(output).native());
            } else if (kind == ToolKind::Ghostscript && form == OutputForm::Single) {
                args.push_back(ghostscript_single_output(output));
            } else {
                // A page pattern reaches Ghostscript as it is, because its "%03d" must survive;
                // run_tool_action has already doubled the other percent signs.
                args.push_back(absolute_of(output).native());
            }
        } else if (kind == ToolKind::FFmpeg && el == "-i") {
            // Nothing an input names (playlists, concat lists) may reach
            // the network or other protocols.
            args.insert(args.end(), std::begin(PROTOCOLS), std::end(PROTOCOLS));
            // A picture input with "%" in its name is not a frame pattern.
            if (i + 1 < tmpl.size() && std::string_view(tmpl[i + 1]) == "{in}" && !inputs.empty() &&
                read_as_frame_pattern(absolute_of(inputs.front()))) {
                args.emplace_back("-pattern_type");
                args.emplace_back("none");
            }
            args.emplace_back(el);
        } else {
            args.emplace_back(el);
        }
    }
    return args;
}

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 only continuation bytes
// have. "é" is C3 A9 and counts as 1.
std::size_t count_scalars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Stops at the first byte of the character after the last one wanted, so a character is never cut
// in two. For "éa" and a count of 1 the loop breaks at index 2 and returns both bytes of "é".
std::string first_scalars(std::string_view s, std::size_t count) {
    std::size_t seen = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == count) break;
            ++seen;
        }
    }
    return std::string(s.substr(0, i));
}

// Works backwards from the end, dropping one line at a time: "a\n\n" yields two blank lines and
// then "a". Empty means that there was nothing but white space.
std::string last_nonempty_line(std::string_view text) {
    while (!text.empty()) {
        auto nl = text.rfind('\n');
        std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
        std::string t(trim_ascii_space(line));
        if (!t.empty()) return t;
        if (nl == std::string_view::npos) break;
        text = text.substr(0, nl);
    }
    return {};
}

}  // namespace

namespace {

// An extension kept on a link when it is plain, so that nothing reads it
// otherwise than the real name's.
std::string link_extension(const fs::path& p) {
    // "Scan.PDF" gives ".pdf"; "x.a-b" and an extension longer than 8 bytes give no extension at
    // all.
    const std::string ext = lower_extension(p);
    if (ext.empty() || ext.size() > 8) return {};
    for (char c : ext)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
    return "." + ext;
}

}  // namespace

// Only Ghostscript gets links, under names such as "in-1.pdf" and "out.pdf" in a private folder. A
// quote or backslash in a user's file name then does not reach its command line, where
// ghostscript_argument_file would have to refuse it. Other tools get the paths unchanged, and
// folder_ stays empty, which tells the destructor that there is nothing to remove.
EngineResult<ToolNames> ToolNames::make(ToolKind kind, std::span<const fs::path> inputs, const fs::path& output) {
    ToolNames names;
    if (kind != ToolKind::Ghostscript) {
        names.inputs_.assign(inputs.begin(), inputs.end());
        names.output_ = output;
        return names;
    }
    auto folder = create_private_temp_dir("gs");
    if (!folder) return std::unexpected(EngineError::from_io(folder.error()));
    // Set before the first link is made, so that an early return on a failed link still removes
    // the folder through the destructor.
    names.folder_ = *folder;
    const auto link = [](const fs::path& target, const fs::path& at) -> EngineResult<void> {
        std::error_code ec;
        // The target must be absolute: a relative one would be looked up from the link's folder,
        // not from the current one. It need not exist for the link to be made.
        fs::create_symlink(absolute_of(target), at, ec);
        if (ec) return std::unexpected(EngineError::from_io(IoError::from_code(ec)));
        return {};
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        names.inputs_.push_back(names.folder_ / fmt::format("in-{}{}", i + 1, link_extension(inputs[i])));
        TRY(link(inputs[i], names.inputs_.back()));
    }
    names.output_ = names.folder_ / ("out" + link_extension(output));
    TRY(link(output, names.output_));
    return names;
}

// A moved-from path has no promised value, so folder_ is emptied explicitly. Otherwise the old
// value's destructor could remove the links that the new value still uses.
ToolNames::ToolNames(ToolNames&& other) noexcept
    : folder_(std::exchange(other.folder_, {})),
      inputs_(std::move(other.inputs_)),
      output_(std::move(other.output_)) {}

ToolNames::~ToolNames() {
    // The links only; what they lead to stays.
    if (!folder_.empty()) remove_temp_paths({folder_});
}

// With the "file:" prefix a colon in the name is not read as the end of a protocol name, and the
// argument cannot begin with "-" and pass for an option.
std::string ffmpeg_path_arg(const fs::path& path) { return "file:" + absolute_of(path).native(); }

// The same protection for an input as expand gives, for command lines put together without a
// template.
std::vector<std::string> ffmpeg_input_args(const fs::path& input) {
    std::vector<std::string> args(std::begin(PROTOCOLS), std::end(PROTOCOLS));
    const fs::path abs = absolute_of(input);
    if (read_as_frame_pattern(abs)) {
        args.emplace_back("-pattern_type");
        args.emplace_back("none");
    }
    args.emplace_back("-i");
    args.push_back(ffmpeg_path_arg(abs));
    return args;
}

std::vector<std::string> tool_arguments(ToolKind kind, std::span<const std::string_view> tmpl,
                                        std::span<const fs::path> inputs, const fs::path& output,
                                        OutputForm form) {
    return expand(kind, tmpl, inputs, output, form);
}

std::vector<std::string> tool_arguments(ToolKind kind, std::span<const std::string> tmpl,
                                        std::span<const fs::path> inputs, const fs::path& output,
                                        OutputForm form) {
    return expand(kind, tmpl, inputs, output, form);
}

// Standard input is null so that a tool that asks a question meets the end of input instead of
// waiting. Both outputs are pipes, which the caller has to keep reading, or a tool that writes
// much would block.
ProcessSpec make_tool_command(const fs::path& program, std::vector<std::string> args, bool below_normal_priority) {
    ProcessSpec launch;
    launch.program = program;
    launch.args = std::move(args);
    launch.in = StdioMode::Null;
    launch.out = StdioMode::Pipe;
    launch.err = StdioMode::Pipe;
    launch.below_normal_priority = below_normal_priority;
    return launch;
}

// Reads only a complete "out_time_us=" line: with a duration of 10 seconds, "out_time_us=5000000"
// gives 0.5. A value that is not a plain whole number, such as "N/A", gives nothing, as does an
// unknown duration.
std::optional<float> progress_fraction(std::string_view line, std::optional<double> duration) {
    constexpr std::string_view key = "out_time_us=";
    if (!line.starts_with(key)) return std::nullopt;
    std::string_view rest = line.substr(key.size());
    if (rest.starts_with('+')) rest.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (rest.empty() || ec != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
    if (!duration) return std::nullopt;
    double f = static_cast<double>(value) / 1'000'000.0 / *duration;
    // Written as a negated comparison so that NaN becomes 0 too, which is what 0 divided by a
    // duration of 0 gives.
    if (!(f >= 0.0)) f = 0.0;
    // Held below 1 because a tool may reach the end of the media and still fail while closing the
    // file; the callers report 1.0 themselves after their checks.
    if (f > 0.99) f = 0.99;
    return static_cast<float>(f);
}

namespace {

// FFmpeg's closing lines that only say that something before them failed.
bool is_generic_failure_line(std::string_view line) {
    static constexpr std::string_view GENERIC[] = {
        "Error initializing output stream", "Error while opening encoder", "Conversion failed",
        "Error marking filters as finished", "Error while filtering", "Error while processing the decoded data",
        "Failed to inject frame into filter network", "Error reinitializing filters", "Nothing was written into output",
        "Error opening output files", "Error opening output file", "Error initializing complex filters"};
    return std::any_of(std::begin(GENERIC), std::end(GENERIC),
                       [&](std::string_view g) { return line.find(g) != std::string_view::npos; });
}

// The last non-empty line that names a cause, else the last non-empty line.
std::string cause_line(std::string_view text) {
    // Keeps the very last line for the case that every line is a generic one. From "a.mp4:
    // Permission denied\nConversion failed!\n" the second line is kept here, recognised as generic
    // and cut off, and the first is returned.
    std::string fallback;
    while (!text.empty()) {
        std::string line = last_nonempty_line(text);
        if (line.empty()) break;
        if (fallback.empty()) fallback = line;
        if (!is_generic_failure_line(line)) return line;
        // The line was taken from the end of the text, so its last occurrence is the line itself.
        // Cutting there shortens the text in each round, which is what ends the loop.
        const auto at = text.rfind(line);
        text = text.substr(0, at);
    }
    return fallback;
}

// FFmpeg's words for an input it found no stream in ("file:PATH: Invalid
// data found when processing input") in the user's.
std::string cause_in_user_terms(std::string line) {
    // Replaces the whole line, so the path that FFmpeg printed in front goes too.
    if (line.ends_with(": Invalid data found when processing input")) return "no audio or video in this file";
    return line;
}

}  // namespace

// Makes one short line for the user. A leading tag is removed, so "[mp3 @ 0x1] bad header" becomes
// "bad header". The result has at most 140 characters: a longer line keeps its first 139 and gets
// an ellipsis as the 140th.
std::string tool_error_text(std::string_view error_output) {
    std::string line = cause_in_user_terms(cause_line(error_output));
    if (line.empty()) return "unknown error";
    if (line.starts_with('[')) {
        auto tag = line.find("] ");
        if (tag != std::string::npos) line.erase(0, tag + 2);
    }
    if (count_scalars(line) > 140) return first_scalars(line, 139) + "\u2026";
    return line;
}

// Unlike tool_error_text this keeps the tag and the full length of the line.
EngineError ffmpeg_error_from_output(std::string_view output) {
    std::string line = cause_in_user_terms(cause_line(output));
    return EngineError::tool_failed("FFmpeg", line.empty() ? "no output" : line);
}

std::string utf8_lossy(std::string_view s) { return to_valid_utf8(s); }

namespace {

// Signal 9 reads "stopped by signal SIGKILL". sigabbrev_np returns null for a number it has no
// name for, and then the number itself is shown.
std::string signal_text(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    if (abbrev) return fmt::format("stopped by signal SIG{}", abbrev);
    return fmt::format("stopped by signal {}", sig);
}

// Whether the folder's disk has too little room left for one more file of
// `needed` bytes (at least 1 MiB): what a program that stopped short without
// a word most likely ran into.
bool disk_is_full(const fs::path& folder, std::uintmax_t needed) {
    std::error_code ec;
    const auto room = fs::space(folder, ec);
    // When the free space cannot be read the answer is no, so the caller reports the tool's
    // failure rather than guessing at the disk.
    return !ec && room.available < std::max<std::uintmax_t>(needed, 1u << 20);
}

// Guards ahead_slot, which holds at most one waiting Ghostscript.
std::mutex ahead_mutex;
std::optional<GhostscriptAhead> ahead_slot;

// One run to its end; when it exited cleanly, the program's error output
// and, for Ghostscript, which reports page errors on standard output, the
// end of that too.
EngineResult<std::string> run_collecting(ToolKind kind, const fs::path& program, std::vector<std::string> args,
                                         std::optional<double> duration, const CancelFlag& cancel,
                                         const ProgressFn& progress) {
    // The outcomes are tested in a fixed order: could not start, could not be watched, cancelled,
    // disk full, signal, exit code. An earlier one hides the later ones, so a disk message wins
    // over the signal or exit code that came with it.
    std::string tool(tool_display_name(kind));
    std::optional<ChildProcess> ahead;
    if (kind == ToolKind::Ghostscript)
        if (auto waiting = take_ghostscript_ahead(program)) ahead = waiting->give(args);
    // args is moved only when a new process is started; give merely reads it. If give hands over
    // nothing, the waiting child has already been dropped with its owner at this point and args is
    // still whole for the plain start.
    auto started = ahead ? IoResult<ChildProcess>(std::move(*ahead))
                         : start_process(make_tool_command(program, std::move(args), true));
    if (!started) return std::unexpected(EngineError::tool_failed(tool, started.error().text));
    if (progress) progress(Progress::busy());

    CaptureOptions watch;
    watch.cancel = &cancel;
    watch.poll_interval = POLL;
    watch.out_limit = 0;  // standard output is FFmpeg's progress report only
    if (kind == ToolKind::Ghostscript) {
        watch.out_limit = ERROR_TAIL;
        watch.out_keep_tail = true;
    }
    watch.err_tail = ERROR_TAIL;
    // Most progress lines carry other keys and are ignored here, as are FFmpeg's times when the
    // duration is unknown; the job then stays at busy.
    watch.on_out_line = [&](std::string_view line) {
        if (auto f = progress_fraction(line, duration); f && progress) progress(Progress::at(*f));
    };
    auto run = run_child(*started, watch);
    if (!run) return std::unexpected(EngineError::from_io(run.error()));
    if (run->end != CaptureEnd::Exited) return std::unexpected(EngineError::cancelled());
    // A tool may print file names in any encoding, and a kept tail can begin in the middle of a
    // character, so the text is made valid UTF-8 before it goes into a message.
    std::string err = utf8_lossy(run->err);
    std::string said = err;
    if (kind == ToolKind::Ghostscript) {
        said = utf8_lossy(run->out);
        if (!said.empty() && !said.ends_with('\n')) said += '\n';
        said += err;
    }
    // Tested even after a clean exit, since a tool can report a failed write and still return 0.
    if (tool_says_disk_full(kind, said)) return std::unexpected(disk_full_error());
    if (run->status.signal != 0) {
        const std::string cause = signal_text(run->status.signal);
        // What the program said last may explain the signal.
        if (last_nonempty_line(err).empty()) return std::unexpected(EngineError::tool_failed(tool, cause));
        return std::unexpected(EngineError::tool_failed(tool, fmt::format("{} ({})", cause, tool_error_text(err))));
    }
    if (!run->status.success()) return std::unexpected(EngineError::tool_failed(tool, tool_error_text(err)));
    return said;
}

// A clean exit that left the output empty or missing is still a failure,
// in the program's own words where it gave any.
EngineResult<void> require_output(ToolKind kind, const fs::path& output, std::string_view err) {
    std::error_code ec;
    // A missing file sets ec and an empty one has size 0, so both fall through to the error below.
    const auto size = fs::file_size(output, ec);
    if (!ec && size > 0) return {};
    const std::string said = last_nonempty_line(err).empty() ? std::string("nothing was written") : tool_error_text(err);
    return std::unexpected(EngineError::tool_failed(std::string(tool_display_name(kind)), said));
}

}  // namespace

void keep_ghostscript_ahead(GhostscriptAhead ahead) {
    std::lock_guard lock(ahead_mutex);
    ahead_slot = std::move(ahead);
}

// A Ghostscript started from another program path stays in the slot for a later call. Taking it
// empties the slot, so no two runs can get the same child.
std::optional<GhostscriptAhead> take_ghostscript_ahead(const fs::path& program) {
    std::lock_guard lock(ahead_mutex);
    if (!ahead_slot || ahead_slot->program() != program) return std::nullopt;
    return std::exchange(ahead_slot, std::nullopt);
}

void drop_ghostscript_ahead() {
    // Declared before the lock so that it is destroyed after it: the child is killed once the
    // mutex is free, and other threads do not wait for that.
    std::optional<GhostscriptAhead> dropped;
    std::lock_guard lock(ahead_mutex);
    dropped.swap(ahead_slot);
}

EngineError disk_full_error() { return EngineError::from_io(IoError::from_errno(ENOSPC)); }

bool tool_says_disk_full(ToolKind kind, std::string_view said) {
    // Ghostscript names a failed output device only in a line such as
    // "ERROR: ioerror (-12) on closing pdfwrite device".
    if (kind == ToolKind::Ghostscript && said.find("ioerror") != std::string_view::npos) return true;
    return said.find("No space left") != std::string_view::npos || said.find("no space left") != std::string_view::npos;
}

// Judges the run by its exit and its words alone and looks at no output file; run_tool_to_file
// does that as well.
EngineResult<void> run_tool_process(ToolKind kind, const fs::path& program, std::vector<std::string> args,
                                    std::optional<double> duration, const CancelFlag& cancel,
                                    const ProgressFn& progress) {
    auto run = TRY(run_collecting(kind, program, std::move(args), duration, cancel, progress));
    if (progress) progress(Progress::at(1.0f));
    return {};
}

namespace {

// The pages of the PDF inputs together; nothing when an input is no PDF or
// does not open.
std::optional<std::size_t> pages_of_inputs(std::span<const fs::path> inputs) {
    // Inputs of 3 and 5 pages give 8. The callers take "nothing" as no count to compare with and
    // skip their check, so an input that cannot be read here does not fail the job.
    std::size_t pages = 0;
    for (const auto& in : inputs) {
        if (lower_extension(in) != "pdf") return std::nullopt;
        auto sizes = read_page_sizes(in);
        if (!sizes) return std::nullopt;
        pages += sizes->size();
    }
    return pages;
}

// A PDF that Ghostscript made from PDFs must open and hold their pages: it
// says nothing when it stops short. A short or broken file on a full disk
// is the disk's failure.
EngineResult<void> check_ghostscript_pdf(std::span<const fs::path> inputs, std::optional<std::size_t> input_pages,
                                         const fs::path& output, std::string_view said) {
    if (lower_extension(output) != "pdf") return {};
    // A count the caller already has spares opening every input again.
    const auto expected = input_pages ? input_pages : pages_of_inputs(inputs);
    if (!expected) return {};
    auto made = read_page_sizes(output);
    if (made && made->size() == *expected) return {};
    std::error_code ec;
    if (disk_is_full(output.parent_path(), fs::file_size(output, ec))) return std::unexpected(disk_full_error());
    const std::string why = made ? fmt::format("the PDF it wrote has {} of {} pages", made->size(), *expected)
                                 : std::string("the PDF it wrote does not open");
    return std::unexpected(EngineError::tool_failed(
        std::string(tool_display_name(ToolKind::Ghostscript)),
        last_nonempty_line(said).empty() ? why : fmt::format("{} ({})", why, tool_error_text(said))));
}

}  // namespace

// inputs and output are the real paths, used for the checks, while args may name them through the
// links of ToolNames. The output must first exist and not be empty; a PDF from Ghostscript must
// then have the expected pages. 1.0 is reported only after both.
EngineResult<void> run_tool_to_file(ToolKind kind, const fs::path& program, std::vector<std::string> args,
                                    std::span<const fs::path> inputs, std::optional<std::size_t> input_pages,
                                    const fs::path& output,
                                    std::optional<double> duration, const CancelFlag& cancel,
                                    const ProgressFn& progress) {
    auto run = TRY(run_collecting(kind, program, std::move(args), duration, cancel, progress));
    if (auto written = require_output(kind, output, run); !written) return written;
    if (kind == ToolKind::Ghostscript)
        if (auto checked = check_ghostscript_pdf(inputs, input_pages, output, run); !checked) return checked;
    if (progress) progress(Progress::at(1.0f));
    return {};
}

namespace {

// Free of "%" and other special characters. name_linked_pages finds the page files by this same
// stem, so both uses must agree.
constexpr std::string_view LINKED_PAGE_STEM = "p";

// Ghostscript's page files of PDF inputs: one for each page, none empty
// (a full disk stops it short without a word, and a cut file may be the last).
EngineResult<void> check_ghostscript_pages(std::span<const fs::path> inputs, const fs::path& work_folder,
                                           std::string_view said) {
    const auto expected = pages_of_inputs(inputs);
    if (!expected) return {};
    std::error_code ec;
    // Every entry in the folder counts as a page, so the folder must hold nothing but this run's
    // page files.
    std::size_t pages = 0, empty = 0;
    std::uintmax_t largest = 0;
    for (const auto& e : fs::directory_iterator(work_folder, ec)) {
        const auto size = e.file_size(ec);
        if (ec) return std::unexpected(EngineError::from_io(IoError::from_code(ec)));
        ++pages;
        if (size == 0) ++empty;
        largest = std::max(largest, size);
    }
    if (ec) return std::unexpected(EngineError::from_io(IoError::from_code(ec)));
    if (pages == *expected && empty == 0) return {};
    if (pages == 0) return {};  // "nothing was written", in the placing's words
    // The largest page written so far stands for the room that one more page would need.
    if (disk_is_full(work_folder, largest)) return std::unexpected(disk_full_error());
    const std::string why = empty > 0 ? fmt::format("{} of {} page files are empty", empty, *expected)
                                      : fmt::format("wrote {} of {} pages", pages, *expected);
    return std::unexpected(EngineError::tool_failed(
        std::string(tool_display_name(ToolKind::Ghostscript)),
        last_nonempty_line(said).empty() ? why : fmt::format("{} ({})", why, tool_error_text(said))));
}

// The pages written as "p-NNN.ext" renamed "STEM-NNN.ext".
EngineResult<void> name_linked_pages(const fs::path& work_folder, std::string_view stem) {
    std::error_code ec;
    // The names are collected before the first rename, because a folder changed while it is being
    // read may list a renamed file again, and a stem such as "p-x" gives names that match the
    // prefix too.
    std::vector<fs::path> pages;
    for (const auto& e : fs::directory_iterator(work_folder, ec))
        if (e.path().filename().native().starts_with(fmt::format("{}-", LINKED_PAGE_STEM))) pages.push_back(e.path());
    if (ec) return std::unexpected(EngineError::from_io(IoError::from_code(ec)));
    for (const auto& page : pages) {
        // Keeps the number and extension: "p-001.png" leaves "-001.png", which with the stem
        // "Report" becomes "Report-001.png".
        const std::string rest = page.filename().native().substr(LINKED_PAGE_STEM.size());
        if (auto moved = rename_with_retry(page, work_folder / fmt::format("{}{}", stem, rest)); !moved)
            return std::unexpected(EngineError::from_io(moved.error()));
    }
    return {};
}

}  // namespace

// Runs the tool into work_folder with a numbered pattern, checks the pages, gives linked ones
// their real stem and then has them placed in out_folder. The returned path is what the placing
// reports. The work folder is handed to temps at the start, so an early return does not leave half
// a set of pages behind.
EngineResult<fs::path> run_tool_action(ToolKind kind, std::span<const std::string_view> tmpl,
                                       std::string_view suffix, const fs::path& program,
                                       std::span<const fs::path> inputs, const fs::path& work_folder,
                                       const fs::path& out_folder, std::string_view stem,
                                       std::string_view ext, std::optional<double> duration,
                                       const CancelFlag& cancel, const ProgressFn& progress) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder does not pass as the work
    // folder. create_directory then returns false without an error code, which is reported as
    // EEXIST.
    if (!fs::is_directory(fs::symlink_status(work_folder, ec)) && !fs::create_directory(work_folder, ec))
        return std::unexpected(EngineError::from_io(ec ? IoError::from_code(ec) : IoError::from_errno(EEXIST)));
    TempPaths temps;
    temps.add(work_folder);

    // names has to outlive the run, since its destructor removes the links. With links, the output
    // is a link to work_folder, so the pages still land there.
    auto names = TRY(ToolNames::make(kind, inputs, work_folder));
    // Through links the pages get a name of our own, given the stem after the run.
    std::string name;
    // The name is a pattern, so a "%" of the stem is doubled: the stem "100%" with "png" gives
    // "100%%-%03d.png", whose first page is "100%-001.png".
    for (char c : names.linked() ? std::string_view(LINKED_PAGE_STEM) : stem) {
        name += c;
        if (c == '%') name += '%';
    }
    name += "-%03d.";
    name += ext;
    fs::path pattern = escape_percent(absolute_of(names.output())) / name;

    auto args = tool_arguments(kind, tmpl, names.inputs(), pattern, OutputForm::PagePattern);
    auto run = TRY(run_collecting(kind, program, std::move(args), duration, cancel, progress));
    if (kind == ToolKind::Ghostscript) TRY(check_ghostscript_pages(inputs, work_folder, run));
    if (names.linked())
        TRY(name_linked_pages(work_folder, stem));
    auto placed = place_page_outputs(work_folder, out_folder, stem, suffix, ext, tool_display_name(kind));
    // The placing knows only that the pages are not there; when the tool printed something, its
    // own words say more and replace that message.
    if (!placed && placed.error().kind == EngineErrorKind::ToolFailed && !last_nonempty_line(run).empty())
        return std::unexpected(EngineError::tool_failed(std::string(tool_display_name(kind)), tool_error_text(run)));
    if (!placed) return placed;
    // Here the work folder itself is the result, so it must be taken off the clean-up list or it
    // would be removed on return.
    if (*placed == work_folder) temps.release(work_folder);
    if (progress) progress(Progress::at(1.0f));
    return placed;
}

// Checks what can be checked cheaply before anything is written: there is an input, each one is a
// regular file, and the tool is installed. The result is named after the first input, also when
// several are joined.
EngineResult<fs::path> run_tool_job(const ToolJob& job, const fs::path& out_folder, const ToolInventory& inventory,
                                    const CancelFlag& cancel, const ProgressFn& progress) {
    if (job.inputs.empty()) return std::unexpected(EngineError::not_a_regular_file(fs::path()));
    for (const auto& in : job.inputs) {
        std::error_code ec;
        if (!fs::is_regular_file(in, ec)) return std::unexpected(EngineError::not_a_regular_file(in));
    }
    auto inputs = absolute_paths(job.inputs);
    if (!inputs) return std::unexpected(EngineError::from_io(inputs.error()));
    auto program = tool_path(inventory, job.tool);
    if (!program) return std::unexpected(EngineError::tool_not_found(std::string(tool_display_name(job.tool))));

    std::string stem = file_stem_or_file(inputs->front());
    if (job.per_page) {
        auto work = create_work_dir(out_folder);
        if (!work) return std::unexpected(EngineError::from_io(work.error()));
        std::vector<std::string_view> tmpl(job.args.begin(), job.args.end());
        return run_tool_action(job.tool, tmpl, job.suffix, *program, *inputs, *work, out_folder, stem,
                               job.out_ext, job.duration, cancel, progress);
    }

    TempPaths temps;
    // Made in out_folder itself, so the finished file is already in the folder where it will be
    // published.
    auto tmp = create_work_file(out_folder, job.out_ext);
    if (!tmp) return std::unexpected(EngineError::from_io(tmp.error()));
    temps.add(*tmp);
    auto names = TRY(ToolNames::make(job.tool, *inputs, *tmp));
    auto args = tool_arguments(job.tool, std::span<const std::string>(job.args), names.inputs(), names.output());
    TRY(run_tool_to_file(job.tool, *program, std::move(args), *inputs, job.input_pages, *tmp, job.duration, cancel,
                         progress));
    // Reached only when run_tool_to_file has accepted the file, so a partial result never gets the
    // user-visible name.
    auto out = publish_unique_file(*tmp, out_folder, stem, job.suffix, job.out_ext);
    if (!out) return std::unexpected(EngineError::from_io(out.error()));
    // Released only after publishing succeeded; until then a failure still leaves the work file to
    // the clean-up.
    temps.release(*tmp);
    return *out;
}

// Describes one input and one output file, so run_tool_job takes its single-file way.
ToolJob compress_tool_job(const fs::path& input, std::vector<std::string> args, std::string out_ext, ToolKind tool,
                          std::optional<double> duration, std::string suffix) {
    ToolJob job;
    job.tool = tool;
    job.args = std::move(args);
    job.inputs = {input};
    job.suffix = std::move(suffix);
    job.out_ext = std::move(out_ext);
    job.per_page = false;
    job.duration = duration;
    return job;
}

// For runs whose output is itself the answer. Unlike run_collecting it runs at normal priority,
// takes a time limit and reports no progress, and it leaves it to the caller to judge how the run
// ended.
IoResult<CapturedRun> capture_tool(const fs::path& program, std::vector<std::string> args, const CancelFlag& cancel,
                                   const ToolCapture& limits) {
    CaptureOptions opt;
    opt.timeout = limits.timeout;
    opt.cancel = &cancel;
    opt.poll_interval = POLL;
    opt.err_tail = limits.err_tail;
    opt.out_limit = limits.out_limit;
    opt.stop_at_out_limit = limits.stop_at_out_limit;
    return run_capture(make_tool_command(program, std::move(args), false), opt);
}

}  // namespace zk
