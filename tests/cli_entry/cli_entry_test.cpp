// The real `zentaruko-cli` run as a user or a script runs it: the command
// line checks in their order, text and JSON errors, every command word and
// alias, the help texts byte for byte, the version line, the busy lock, and
// answers that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "cli/help/help.hpp"
#include "ops/params/annotate_params.hpp"
#include "tests/support/streams.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;

const std::string CLI = (fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko-cli").string();

std::string golden(const std::string& name) {
    return test::read_text(fs::path(ZK_SOURCE_DIR) / "tests" / "cli_entry" / "help" / (name + ".txt"));
}

// The JSON error answer, written out by hand.
std::string json_error(int code, const std::string& kind, const std::string& message) {
    return fmt::format("{{\n  \"error\": {{\n    \"code\": {},\n    \"kind\": \"{}\",\n    \"message\": \"{}\"\n  }}\n}}\n",
                       code, kind, message);
}

struct Expect {
    std::string out;
    std::string err;
    int code = 0;
};

Expect usage(const std::string& message) { return {"", "zentaruko-cli: " + message + "\n", 2}; }
Expect usage_json(const std::string& message) {
    return {json_error(2, "usage", message), "zentaruko-cli: " + message + "\n", 2};
}
Expect help(const std::string& name) { return {golden(name), "", 0}; }
const Expect VERSION{"zentaruko-cli 1.0.1\n", "", 0};

struct Row {
    std::vector<std::string> args;
    Expect want;
};

class Cli : public test::TempDirTest {
protected:
    void SetUp() override {
        fs::create_directories(dir / "work" / "photos");
        test::write_text(dir / "work" / "a.png", "x");
        test::write_text(dir / "work" / "a.pdf", "x");
    }

    test::StreamsResult run(const std::vector<std::string>& args, test::StreamsOptions opt = {}) {
        return run_copy(CLI, args, std::move(opt));
    }

    // PROGRAM: the program file, or a copy of it in a folder of its own.
    test::StreamsResult run_copy(const fs::path& program, const std::vector<std::string>& args,
                                 test::StreamsOptions opt = {}) {
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        opt.cwd = dir / "work";
        opt.env.try_emplace("HOME", (dir / "home").string());
        opt.env.try_emplace("XDG_STATE_HOME", (dir / "state").string());
        return test::run_streams(argv, opt);
    }

    void check(const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            const auto r = run(row.args);
            const std::string line = fmt::format("zentaruko-cli {}", fmt::join(row.args, " "));
            EXPECT_EQ(r.out, row.want.out) << line;
            EXPECT_EQ(r.err, row.want.err) << line;
            EXPECT_EQ(r.code, row.want.code) << line;
            EXPECT_EQ(r.signal, 0) << line;
        }
    }
};

TEST_F(Cli, ReadingTheArgumentsInOrder) {
    const std::string not_text = "an argument is not valid text: a\xEF\xBF\xBD.png";
    check({
        // Every argument must be text, even after "--", before any other check.
        {{"convert", "--", "a\xFF.png"}, usage(not_text)},
        {{"nonsense", "a\xFF.png", "--json"}, usage_json(not_text)},
        // The first word is the command word.
        {{"photo.jpg"}, usage("unknown command `photo.jpg`; see `zentaruko-cli --help`")},
        {{"Convert"}, usage("unknown command `Convert`; see `zentaruko-cli --help`")},
        {{"-"}, usage("unknown command `-`; see `zentaruko-cli --help`")},
        // Options with values; the option is named as the messages name it.
        {{"convert", "a.png", "--to"}, usage("`--to` needs a value")},
        {{"convert", "a.png", "-o"}, usage("`--out` needs a value")},
        {{"convert", "a.png", "--output"}, usage("`--out` needs a value")},
        {{"convert", "a.png", "-j"}, usage("`--jobs` needs a value")},
        {{"pdf", "pages", "a.pdf", "--pages"}, usage("`--pages` needs a value")},
        {{"-j", "0", "convert", "a.png", "--to", "jpg"}, usage("`--jobs` takes a number, not `0`")},
        {{"-j", "+0", "convert"}, usage("`--jobs` takes a number, not `+0`")},
        {{"--jobs=3x", "convert"}, usage("`--jobs` takes a number, not `3x`")},
        {{"-j", "99999999999999999999", "convert"}, usage("`--jobs` takes a number, not `99999999999999999999`")},
        {{"-j", "+3", "convert", "a.png"}, usage("`convert` needs `--to EXT`, for example `--to png`")},
        {{"pdf", "split", "a.pdf", "--every", "0"}, usage("`--every` takes a number of pages, not `0`")},
        {{"compress", "a.png", "--target", "3"},
         usage("`--target` takes a share such as `50%` or a size such as `2MB`, not `3`")},
        {{"compress", "a.png", "--target", "100%"},
         usage("`--target` takes a share such as `50%` or a size such as `2MB`, not `100%`")},
        {{"compress", "a.png", "--max-side", "15"},
         usage("`--max-side` takes a number of pixels (16 or more), not `15`")},
        {{"compress", "a.png", "--height=12px"}, usage("`--height` takes a number of pixels (16 or more), not `12px`")},
        // Option names are exact; the whole argument is shown.
        {{"ops", "--JSON"}, usage("unknown option `--JSON`; see `zentaruko-cli --help`")},
        {{"-j=3", "convert"}, usage("unknown option `-j=3`; see `zentaruko-cli --help`")},
        {{"ops", "--bogus=1"}, usage("unknown option `--bogus=1`; see `zentaruko-cli --help`")},
        {{"ops", "--office-worker", "a", "b"}, usage("unknown option `--office-worker`; see `zentaruko-cli --help`")},
        // The first failure ends the reading.
        {{"--bogus", "-j", "0"}, usage("unknown option `--bogus`; see `zentaruko-cli --help`")},
    });
}

TEST_F(Cli, ChecksAfterReadingInOrder) {
    check({
        // 1. --half with --max-side, before everything else.
        {{"--half", "--max-side", "100", "--help"}, usage("`--half` and `--max-side` do not go together")},
        // 2. Help stops the checks.
        {{"help", "-o", "x", "--to", "png"}, help("usage")},
        {{"help", "nothing"}, usage("no command `nothing`; see `zentaruko-cli --help`")},
        {{"convert", "--help", "--strong"}, help("convert")},
        // 3. The sub-word.
        {{"run"}, usage("`run` needs an operation id")},
        {{"pdf", "--to", "x"}, usage("`pdf` needs an edit: pages, split, merge or redact")},
        {{"video"}, usage("`video` needs an edit: trim, crop, speed, split, frames, join, redact, resize, mute or subtitles")},
        {{"audio"}, usage("`audio` needs an edit: trim, normalize, bleep, channels, visualize, fade or bitrate")},
        {{"image"}, usage("`image` needs an edit: crop, adjust, frame, collage, redact, annotate or resize")},
        {{"picture"}, usage("`image` needs an edit: crop, adjust, frame, collage, redact, annotate or resize")},
        // 4. The PDF page edits.
        {{"pdf", "pages", "a.pdf", "--every", "2"}, usage("`--ranges` and `--every` are for `pdf split`")},
        {{"pdf", "organize", "a.pdf", "--ranges", "1-2"}, usage("`--ranges` and `--every` are for `pdf split`")},
        {{"pdf", "split", "a.pdf", "--pages", "1"}, usage("`pdf split` takes `--ranges` or `--every`")},
        {{"pdf", "split", "a.pdf", "--same-width"}, usage("`pdf split` takes `--ranges` or `--every`")},
        {{"merge", "a.pdf", "b.pdf", "--rotate", "1:90"}, usage("merging takes only `--same-width`")},
        {{"pdf", "merge", "a.pdf", "--every", "3"}, usage("merging takes only `--same-width`")},
        {{"pdf", "merge", "a.pdf", "b.pdf", "--ranges", "1-2"}, usage("merging takes only `--same-width`")},
        {{"pdf", "crop", "a.pdf"}, usage("no PDF edit `crop`: pages, split, merge or redact")},
        {{"pdf", "pages", "a.pdf", "--pages", "2", "--params", "p.json"},
         usage("give the parameters as options or in `--params`, not both")},
        // 5. The edit commands.
        {{"image", "annotate", "a.png"},
         usage("`image annotate` takes its marks as JSON: --params marks.json (see `zentaruko-cli help image`)")},
        // 6. PDF options and --params elsewhere.
        {{"convert", "a.pdf", "--to", "png", "--pages", "1"},
         usage("the PDF options and `--params` do not apply to `convert`")},
        {{"zip", "a.png", "--params", "p.json"}, usage("the PDF options and `--params` do not apply to `zip`")},
        {{"ops", "--same-width"}, usage("the PDF options and `--params` do not apply to `ops`")},
        // 7. --open-editor.
        {{"ops", "--open-editor"}, usage("`--open-editor` does not apply to `ops`")},
        // 8. --to: the sub-word was not known yet, so it is the general option.
        {{"compress", "a.png", "--json", "--to", "png"}, usage_json("`--to` does not apply to `compress`")},
        {{"video", "--to", "1:30", "trim", "a.mp4"}, usage("`--to` does not apply to `video`")},
        // 9. compress needs a file, and then its checks end.
        {{"compress", "--strong"}, usage("`compress` needs at least one file")},
        // 10. The compress options elsewhere.
        {{"convert", "a.png", "--to", "jpg", "--strong"},
         usage("`--strong, --target, --max-side, --half and --height` does not apply to `convert`")},
        {{"strip-metadata", "a.png", "--half"},
         usage("`--strong, --target, --max-side, --half and --height` does not apply to `strip`")},
        // 11. Batch options on the other commands.
        {{"ops", "-r"}, usage("`-o, -r, -j and --fail-fast` does not apply to `ops`")},
        {{"tools", "-o", "x"}, usage("`-o, -r, -j and --fail-fast` does not apply to `tools`")},
        {{"version", "-j", "2"}, usage("`-o, -r, -j and --fail-fast` does not apply to `version`")},
        {{"info", "--fail-fast"}, usage("`-o, -r, -j and --fail-fast` does not apply to `inspect`")},
        // 12. The making commands.
        {{"convert", "a.png"}, usage("`convert` needs `--to EXT`, for example `--to png`")},
        {{"convert", "-V"}, usage("`convert` needs `--to EXT`, for example `--to png`")},
        {{"convert", "--to", "png"}, usage("`convert` needs at least one file")},
        {{"unzip"}, usage("`extract` needs at least one file")},
        {{"run", "img.png"}, usage("`run` needs at least one file")},
        {{"video", "trim"}, usage("`video` needs at least one file")},
    });
}

TEST_F(Cli, JsonErrorsNeedTheExactArgument) {
    check({
        // "--json" anywhere, even as a file word, answers errors in JSON too.
        {{"convert", "--", "--json"}, usage_json("`convert` needs `--to EXT`, for example `--to png`")},
        {{"ops", "-r", "--json"}, usage_json("`-o, -r, -j and --fail-fast` does not apply to `ops`")},
        {{"photo.jpg", "--json"}, usage_json("unknown command `photo.jpg`; see `zentaruko-cli --help`")},
        // --json=yes sets the flag but errors stay text.
        {{"convert", "a.png", "--json=yes"}, usage("`convert` needs `--to EXT`, for example `--to png`")},
        // -o takes "--json" as its folder; the answer stays text.
        {{"convert", "-o", "--json", "a.png", "--to", "png"},
         {"", "[1/1] a.png: it is already png\nMade 0 files; 1 could not be made.\n", 1}},
        {{"ops", "missing.png", "--json"},
         {json_error(3, "no_input", "missing.png: no such file"), "zentaruko-cli: missing.png: no such file\n", 3}},
    });
}

TEST_F(Cli, EveryCommandWordAndAlias) {
    const auto open_editor = [](const std::string& name) {
        return usage(fmt::format("`--open-editor` does not apply to `{}`", name));
    };
    check({
        {{"convert", "--open-editor"}, open_editor("convert")},
        {{"compress", "a.png", "--open-editor"}, open_editor("compress")},
        {{"strip", "--open-editor"}, open_editor("strip")},
        {{"strip-metadata", "--open-editor"}, open_editor("strip")},
        {{"merge", "--open-editor"}, open_editor("merge")},
        {{"zip", "--open-editor"}, open_editor("zip")},
        {{"extract", "--open-editor"}, open_editor("extract")},
        {{"unzip", "--open-editor"}, open_editor("extract")},
        {{"run", "img.png", "--open-editor"}, open_editor("run")},
        {{"pdf", "redact", "--open-editor"}, open_editor("pdf")},
        {{"video", "trim", "--open-editor"}, open_editor("video")},
        {{"audio", "fade", "--open-editor"}, open_editor("audio")},
        {{"image", "crop", "--open-editor"}, open_editor("image")},
        {{"picture", "crop", "--open-editor"}, open_editor("image")},
        {{"metadata", "--open-editor"}, open_editor("metadata")},
        {{"ops", "--open-editor"}, open_editor("ops")},
        {{"list", "--open-editor"}, open_editor("ops")},
        {{"inspect", "--open-editor"}, open_editor("inspect")},
        {{"info", "--open-editor"}, open_editor("inspect")},
        {{"tools", "--open-editor"}, open_editor("tools")},
        {{"notices", "--open-editor"}, open_editor("notices")},
        {{"licenses", "--open-editor"}, open_editor("notices")},
        {{"licences", "--open-editor"}, open_editor("notices")},
        {{"version", "--open-editor"}, open_editor("version")},
        {{"help", "--open-editor"}, help("usage")},
        // The tool server starts; with no input it ends its handshake unanswered.
        {{"mcp", "--open-editor", "--json"},
         {"", "zentaruko-cli mcp: handshake failed: connection closed: initialize request\n", 1}},
        {{"image", "annotate", "a.png", "--params", "marks.json"},
         usage("marks.json: No such file or directory")},
        // ops and inspect expand their files first, folders refused.
        {{"inspect", "missing.png"}, {"", "zentaruko-cli: missing.png: no such file\n", 3}},
        {{"info", "*.jpg"}, {"", "zentaruko-cli: *.jpg: no file matches\n", 3}},
        {{"ops", "a.png", "photos"},
         {"", "zentaruko-cli: photos is a folder; add -r to take the files inside it\n", 2}},
        {{"ops", "[a.png"}, {"", "zentaruko-cli: [a.png: not a valid pattern (invalid range pattern)\n", 2}},
    });
    // Past the checks each command reaches its handler; what they answer
    // depends on the machine's programs, so only the exit code is compared.
    const std::vector<std::pair<std::vector<std::string>, int>> handled{
        {{"tools"}, 0},
        {{"licences", "ignored"}, 0},
        {{"convert", "a.png", "--to=.JPG"}, 1},  // a.png holds no picture
        {{"compress", "a.png", "--strong", "--target", "2 MB", "--max-side", "800px", "--height", "720"}, 1},
        {{"merge", "a.pdf", "a.pdf", "--same-width"}, 1},
        {{"pdf", "split", "a.pdf", "--ranges", "1-2", "--every", "2"}, 1},
        {{"zip", "photos", "-r", "-j", "2", "--fail-fast", "-q"}, 0},
        {{"ops"}, 0},
        {{"list", "a.png", "*.PDF"}, 0},
    };
    for (const auto& [args, code] : handled) {
        const auto r = run(args);
        EXPECT_EQ(r.code, code) << fmt::format("zentaruko-cli {}\n{}", fmt::join(args, " "), r.err);
        EXPECT_EQ(r.signal, 0);
    }
}

TEST_F(Cli, HelpAndVersion) {
    check({
        {{}, help("usage")},
        {{"-h"}, help("usage")},
        {{"--help"}, help("usage")},
        {{"help"}, help("usage")},
        {{"help", "pdf"}, help("pdf")},
        {{"pdf", "--help"}, help("pdf")},
        {{"pdf", "-h", "split"}, help("pdf")},
        {{"-h", "pdf"}, help("pdf")},
        {{"--", "convert"}, help("convert")},
        {{"help", "unzip"}, help("extract")},
        {{"help", "picture"}, help("image")},
        {{"help", "strip-metadata"}, help("strip")},
        {{"help", "list"}, help("ops")},
        {{"info", "--help"}, help("inspect")},
        {{"mcp", "-h"}, help("mcp")},
        {{"help", "tools"}, help("usage")},
        {{"tools", "--help"}, help("usage")},
        {{"help", "notices"}, help("usage")},
        {{"help", "licenses"}, help("usage")},
        {{"help", "version"}, help("usage")},
        {{"version", "--help"}, help("usage")},
        {{"help", "help"}, help("usage")},
        {{"-V", "--help"}, help("usage")},
        {{"version"}, VERSION},
        {{"-V"}, VERSION},
        {{"--version"}, VERSION},
        {{"-V", "convert"}, VERSION},
        {{"version", "a", "b", "--json"}, VERSION},
    });
    // Every command word's help, through the program and as the constant.
    for (const char* name : {"convert", "compress", "strip", "merge", "zip", "extract", "run", "pdf", "video", "audio",
                             "image", "metadata", "ops", "inspect", "mcp"}) {
        SCOPED_TRACE(name);
        check({{{"help", name}, help(name)}, {{name, "--help"}, help(name)}});
        EXPECT_EQ(help_text_of_command(*command_of_word(name)), golden(name));
    }
    EXPECT_EQ(USAGE_TEXT, golden("usage"));
}

// A new mark kind or field shows in `help image` without anyone writing it
// there: each kind has its line, with its fields in the schema's order.
TEST(CliHelp, TheImageHelpListsEveryMarkKindWithItsFields) {
    const std::string text(help_text_of_command(Command::Image));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                using K = std::variant_alternative_t<I, MarkShape>;
                const std::string lead = fmt::format("\n           {:<10} ", K::word);
                const auto at = text.find(lead);
                ASSERT_NE(at, std::string::npos) << K::word;
                const std::string line = text.substr(at + lead.size(), text.find('\n', at + 1) - at - lead.size());
                std::size_t from = 0;
                for_each_field<K>([&](const auto& f) {
                    const auto found = line.find(fmt::format("{} ", f.name), from);
                    EXPECT_NE(found, std::string::npos) << K::word << ": " << f.name << " in " << line;
                    if (found != std::string::npos) from = found;
                });
            }(),
            ...);
    }(std::make_index_sequence<mark_kind_count>{});
    std::apply(
        [&](const auto&... f) {
            ([&] { EXPECT_NE(text.find(fmt::format("{} (default ", f.name)), std::string::npos) << f.name; }(), ...);
        },
        mark_common_fields);
}

// Help, version and ops start without the converters' libraries; every
// other command is the work module's, and a program file without it says so.
TEST_F(Cli, TheProgramFileAloneAnswersOnlyTheLightCommands) {
    const auto ldd = test::run_streams({"ldd", CLI});
    ASSERT_EQ(ldd.code, 0);
    for (const char* heavy : {"libwebp", "libavif", "libqpdf", "libcairo", "libarchive", "libzip", "libicu"})
        EXPECT_EQ(ldd.out.find(heavy), std::string::npos) << heavy;

    fs::create_directories(dir / "alone");
    fs::copy_file(CLI, dir / "alone" / "zentaruko-cli");
    const auto alone = [&](const std::vector<std::string>& args) { return run_copy(dir / "alone" / "zentaruko-cli", args); };
    EXPECT_EQ(alone({"version"}).out, VERSION.out);
    EXPECT_EQ(alone({"help", "pdf"}).out, golden("pdf"));
    const auto ops = alone({"ops", "a.png"});
    EXPECT_EQ(ops.code, 0) << ops.err;
    EXPECT_NE(ops.out.find("zentaruko-cli convert a.png --to jpg"), std::string::npos) << ops.out;
    const auto bad = alone({"convert", "a.png"});
    EXPECT_EQ(bad.code, 2) << "the command line is checked first";
    EXPECT_EQ(bad.err, "zentaruko-cli: `convert` needs `--to EXT`, for example `--to png`\n");
    const auto missing = alone({"tools"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(missing.err.starts_with("zentaruko-cli: the work module could not be loaded: ")) << missing.err;
    EXPECT_EQ(run({"tools"}).code, 0) << "beside its module the same command runs";
}

// The work module loads at every other command: libraries that only a few
// commands use (and the many they bring) are opened when one of them runs.
TEST_F(Cli, TheWorkModuleLeavesTheRarelyUsedLibrariesForTheirCommands) {
    const auto ldd = test::run_streams({"ldd", (fs::path(CLI).parent_path() / "zentaruko-cli-work.so").string()});
    ASSERT_EQ(ldd.code, 0) << ldd.err;
    EXPECT_NE(ldd.out.find("libqpdf"), std::string::npos) << ldd.out;
    for (const char* rare : {"libavif", "libdav1d", "libaom", "libzip", "libxlsxwriter", "libcrypto", "libarchive",
                             "libxml2", "libpango", "libcairo", "libharfbuzz", "libfontconfig", "libfreetype",
                             "libglib", "libsystemd", "libexif", "libwebp", "libicu", "libOpenEXR", "libIex",
                             "libIlmThread", "libImath"})
        EXPECT_EQ(ldd.out.find(rare), std::string::npos) << rare;
}

// OpenEXR is read by a module of its own, opened at the first EXR picture:
// without it the converters still start, and only such a picture fails,
// saying why. The codec knows a picture by its content, whatever its name.
TEST_F(Cli, WithoutTheExrModuleOnlyExrPicturesFail) {
    const fs::path bin = fs::path(CLI).parent_path();
    ASSERT_TRUE(fs::is_regular_file(bin / "zentaruko-exr.so"));
    fs::create_directories(dir / "no-exr");
    for (const char* file : {"zentaruko-cli", "zentaruko-cli-work.so"}) fs::copy_file(bin / file, dir / "no-exr" / file);
    for (const auto& [name, codec] : {std::pair{"exr.jpg", "exr"}, std::pair{"plain.jpg", "mjpeg"}})
        ASSERT_EQ(test::run_streams({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x24", "-frames:v",
                                     "1", "-c:v", codec, (dir / "work" / name).string()})
                      .code,
                  0)
            << name;
    const std::vector<std::string> args = {"convert", "exr.jpg", "plain.jpg", "--to", "png", "-o", "out"};
    const auto without = run_copy(dir / "no-exr" / "zentaruko-cli", args);
    EXPECT_EQ(without.code, 1) << without.err;
    EXPECT_NE(without.err.find("exr.jpg: not an image this build can read (OpenEXR: the EXR module could not be loaded: "),
              std::string::npos)
        << without.err;
    EXPECT_TRUE(fs::exists(dir / "work" / "out" / "plain.png"));
    EXPECT_FALSE(fs::exists(dir / "work" / "out" / "exr.png"));
    const auto beside = run(args);
    EXPECT_EQ(beside.code, 0) << beside.err;
    EXPECT_TRUE(fs::exists(dir / "work" / "out" / "exr.png")) << "beside its module the same picture is read";
}

TEST_F(Cli, TheBusyLockIsTakenAndLeftClean) {
    const fs::path state = dir / "state" / "zentaruko";
    for (const auto& args : std::vector<std::vector<std::string>>{{"version"}, {"help"}, {"ops", "missing.png"}}) {
        run(args);
        ASSERT_TRUE(fs::is_directory(state)) << "the lock's folder was made";
        for (const auto& e : fs::directory_iterator(state))
            EXPECT_FALSE(e.path().filename().string().starts_with("wheel-busy-")) << e.path();
    }
    // A state folder that cannot be made changes nothing of the answer.
    test::write_text(dir / "blocked", "x");
    test::StreamsOptions blocked;
    blocked.env["XDG_STATE_HOME"] = (dir / "blocked").string();
    auto r = run({"version"}, blocked);
    EXPECT_EQ(r.out, VERSION.out);
    EXPECT_EQ(r.code, 0);
    // A line that fails its checks takes no lock and makes no folder.
    fs::remove_all(dir / "state");
    run({"photo.jpg"});
    EXPECT_FALSE(fs::exists(dir / "state"));
}

TEST_F(Cli, AnswersThatCannotBeWritten) {
    const std::string full = "zentaruko-cli: cannot write to standard output: no space left on the disk\n";
    test::StreamsOptions to_full, to_closed_pipe, plain;
    to_full.out = "/dev/full";
    to_closed_pipe.out_closed_pipe = true;
    plain.env["XDG_STATE_HOME"] = (dir / "state").string();
    for (const auto& args : std::vector<std::vector<std::string>>{{"version"}, {"--help"}, {"help", "video"}}) {
        auto r = run(args, to_full);
        EXPECT_EQ(r.code, 1) << args[0];
        EXPECT_EQ(r.err, full) << args[0];
        // A reader that is gone had what it wanted: no error of ours.
        r = run(args, to_closed_pipe);
        EXPECT_EQ(r.signal, 0) << args[0];
        EXPECT_EQ(r.code, 0) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
    }
    // An error answer keeps its own line and code.
    auto r = run({"ops", "-r", "--json"}, to_full);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "zentaruko-cli: `-o, -r, -j and --fail-fast` does not apply to `ops`\n");

    // The shell's way: `head` takes one byte and goes; no signal ends us.
    r = test::run_streams({"bash", "-c", "set -o pipefail; '" + CLI + "' --help | head -c1; echo \" ${PIPESTATUS[0]}\""},
                          plain);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out[0], 'z');
    EXPECT_TRUE(r.out.ends_with(" 0\n")) << r.out;
}

// Listings far longer than a pipe holds, read by a reader that stops early.
TEST_F(Cli, ListingsIntoAReaderThatStopsEarly) {
    test::StreamsOptions plain;
    plain.env["XDG_STATE_HOME"] = (dir / "state").string();
    for (const std::string command : {"notices", "ops", "help video"}) {
        const auto r = test::run_streams(
            {"bash", "-c", "set -o pipefail; '" + CLI + "' " + command + " | head -1 >/dev/null; echo $?"}, plain);
        EXPECT_EQ(r.out, "0\n") << command;
        EXPECT_EQ(r.err, "") << command;
    }
}

}  // namespace
