// The making commands end to end on files the tests make: one file and
// many, text and JSON answers, keep-going and fail-fast, exit codes 0, 1,
// 2, 3, 4 and 130, the over-target answer, `--params` files, Ctrl+C once
// and twice, and a terminal's screen during a batch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/process/process.hpp"
#include "tests/cli_run/cli_process.hpp"
#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/streams.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools_cache.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;
using nlohmann::json;

const fs::path BIN = fs::path(ZK_BINARY_DIR) / "bin";
const std::string CLI = (BIN / "zentaruko-cli").string();

// A stand-in FFmpeg beside a copy of the program: it lists the real
// encoders (none with ZK_FAKE_NO_ENCODERS set), answers the media probe,
// writes a small output, and for an input named "stall..." writes part of
// one and waits, noting a SIGINT if one ever reaches it.
constexpr std::string_view FAKE_FFMPEG = R"(#!/bin/sh
here=$(dirname "$0")
case "$*" in
  *-encoders*) [ -n "$ZK_FAKE_NO_ENCODERS" ] || cat "$here/encoders.txt"; exit 0;;
  *-filters*|*-muxers*) exit 0;;
esac
for last; do :; done
case "$last" in
  file:*.mp4) ;;
  *) echo "  Duration: 00:00:01.00, start: 0.000000, bitrate: 100 kb/s" >&2; exit 1;;
esac
out="${last#file:}"
case "$*" in
  */stall*) printf partial > "$out"; echo $$ > "$here/stall-pid"; trap 'echo INT >> "$here/got-signal"; exit 1' INT; sleep 600 & wait; exit 1;;
esac
printf made > "$out"
)";

bool make(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ffmpeg", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv).code == 0;
}

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
}

// Whether the process holds the file open.
bool holds_open(pid_t pid, const fs::path& file) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(fd.path(), link_ec) == file) return true;
    }
    return false;
}

class CliRun : public test::TempDirTest {
protected:
    static void SetUpTestSuite() {
        fixtures_ = new test::TempDir("cli-run");
        const fs::path d = fixtures_->path();
        ASSERT_TRUE(make({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", (d / "a.png").string()}));
        fs::copy_file(d / "a.png", d / "b.png");
        ASSERT_TRUE(make({"-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", (d / "photo.jpg").string()}));
        // Noise does not compress: a target of a few percent cannot be met.
        ASSERT_TRUE(make({"-f", "lavfi", "-i", "nullsrc=s=256x256,geq=random(1)*255:random(2)*255:random(3)*255",
                          "-frames:v", "1", (d / "noise.png").string()}));
        ASSERT_TRUE(make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-f", "lavfi", "-i", "sine", "-t", "1",
                          "-pix_fmt", "yuv420p", (d / "clip.mov").string()}));
        ASSERT_EQ(test::run({"gs", "-q", "-sDEVICE=pdfwrite", "-o", (d / "doc.pdf").string(), "-c",
                             "showpage showpage"})
                      .code,
                  0);
        test::write_text(d / "notes.txt", "a note\n");

        program_ = new test::TempDir("cli-run-program");
        const fs::path tools = program_->path() / "tools";
        fs::create_directories(tools);
        fs::copy_file(CLI, program_->path() / "zentaruko-cli");
        for (const char* module : {"zentaruko-cli-work.so", "zentaruko-exr.so"})
            fs::copy_file(BIN / module, program_->path() / module);
        test::write_executable(tools / "ffmpeg", FAKE_FFMPEG);
        const auto encoders = test::run({"ffmpeg", "-hide_banner", "-encoders"});
        ASSERT_EQ(encoders.code, 0);
        test::write_text(tools / "encoders.txt", encoders.out);
    }
    static std::string fake_cli() { return (program_->path() / "zentaruko-cli").string(); }
    static fs::path fake_signal_note() { return program_->path() / "tools" / "got-signal"; }
    static void TearDownTestSuite() {
        delete fixtures_;
        delete program_;
        fixtures_ = program_ = nullptr;
    }
    void SetUp() override {
        for (const auto& e : fs::directory_iterator(fixtures_->path())) fs::copy_file(e.path(), dir / e.path().filename());
        test::seed_tools_cache(home_.path() / "state" / "zentaruko");
    }

    std::map<std::string, std::string> env() const {
        return {{"HOME", (home_.path() / "home").string()}, {"XDG_STATE_HOME", (home_.path() / "state").string()}};
    }
    test::StreamsResult cli(std::vector<std::string> args, const std::string& program = CLI,
                            std::map<std::string, std::string> extra = {}) {
        args.insert(args.begin(), program);
        test::StreamsOptions o;
        o.cwd = dir;
        o.env = env();
        o.env.merge(extra);
        return test::run_streams(args, o);
    }
    json answer(std::vector<std::string> args, int code) {
        args.push_back("--json");
        const auto r = cli(args);
        EXPECT_EQ(r.code, code) << fmt::format("{}\n{}", fmt::join(args, " "), r.err);
        EXPECT_EQ(r.signal, 0);
        try {
            return json::parse(r.out);
        } catch (const json::exception&) {
            ADD_FAILURE() << "not JSON: " << r.out;
            return nullptr;
        }
    }
    // A named pipe held open for writing by the test, so a reader's open
    // succeeds and its reads wait for ever.
    int held_fifo(const fs::path& path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
        return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }

    test::TempDir home_{"cli-run-home"};
    inline static test::TempDir* fixtures_ = nullptr;
    inline static test::TempDir* program_ = nullptr;
};

TEST_F(CliRun, ConvertOneFileAndMany) {
    auto r = cli({"convert", "a.png", "--to", "webp"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "a.webp\n");
    EXPECT_EQ(r.err, "[1/1] a.png -> a.webp\n") << "one success: no summary line";
    EXPECT_TRUE(test::read_text(dir / "a.webp").starts_with("RIFF"));

    const json j = answer({"convert", "a.png", "notes.txt", "b.png", "--to", ".JPG"}, 1);
    EXPECT_EQ(j.at("command"), "convert");
    EXPECT_EQ(j.at("to"), "jpg");
    EXPECT_EQ(j.at("made"), 2);
    EXPECT_EQ(j.at("failed"), 1);
    EXPECT_FALSE(j.contains("operation"));
    ASSERT_EQ(j.at("results").size(), 3u);
    EXPECT_EQ(j.at("results")[0], (json{{"input", "a.png"}, {"output", "a.jpg"}}));
    EXPECT_EQ(j.at("results")[1].at("reason"), "unsupported");
    EXPECT_EQ(j.at("results")[1].at("input"), "notes.txt");
    EXPECT_TRUE(j.at("results")[1].at("error").get<std::string>().starts_with("document files cannot be converted to jpg"));
    EXPECT_EQ(j.at("results")[2].at("output"), "b.jpg");

    // A pattern, an output folder made on the way, quiet.
    r = cli({"convert", "*.PNG", "--to", "bmp", "-o", "out/deep", "-q"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "out/deep/a.bmp\nout/deep/b.bmp\nout/deep/noise.bmp\n");
    EXPECT_EQ(r.err, "");
    r = cli({"convert", "b.png", "--to", "gif", "-o", "notes.txt"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zentaruko-cli: cannot make notes.txt: Not a directory\n");
}

TEST_F(CliRun, EveryMakingCommand) {
    struct Row {
        std::vector<std::string> args;
        std::vector<std::string> outputs;  // in input order
        int code = 0;
    };
    const std::vector<Row> rows{
        {{"compress", "photo.jpg", "doc.pdf", "clip.mov"},
         {"photo (compressed).jpg", "doc (compressed).pdf", "clip (compressed).mp4"}},
        {{"strip", "photo.jpg", "clip.mov"}, {"photo (no metadata).jpg", "clip (no metadata).mov"}},
        {{"strip-metadata", "doc.pdf"}, {"doc (no metadata).pdf"}},
        {{"metadata", "photo.jpg", "--remove-all"}, {"photo (edited).jpg"}},
        {{"metadata", "doc.pdf", "--set", "file/Producer=Holiday"}, {"doc (edited).pdf"}},
        {{"zip", "a.png", "b.png"}, {"a.zip"}},
        {{"run", "act.zip", "photo.jpg", "notes.txt"}, {"photo.zip"}},
        {{"run", "img.bmp", "a.png", "b.png"}, {"a.bmp", "b.bmp"}},
        {{"run", "edit.metadata", "photo.jpg"}, {"photo (no metadata) 2.jpg"}},
        {{"run", "tool.rotate_cw", "a.png"}, {"a (rotated).png"}},
    };
    for (const auto& row : rows) {
        const std::string line = fmt::format("{}", fmt::join(row.args, " "));
        SCOPED_TRACE(line);
        const json j = answer(row.args, row.code);
        ASSERT_EQ(j.at("results").size(), row.outputs.size());
        for (std::size_t i = 0; i < row.outputs.size(); ++i) {
            EXPECT_EQ(j.at("results")[i].at("output"), row.outputs[i]);
            EXPECT_TRUE(fs::exists(dir / row.outputs[i]));
        }
        EXPECT_EQ(j.at("command"), row.args[0] == "strip-metadata" ? "strip" : row.args[0]);
        if (row.args[0] == "run") EXPECT_EQ(j.at("operation"), row.args[1]);
    }
    // The metadata change took: the title is in the copy.
    const auto info = cli({"inspect", "doc (edited).pdf"});
    EXPECT_NE(info.out.find("file/Producer = Holiday"), std::string::npos) << info.out;

    // Extract: an archive into a new folder; a file that is no archive fails.
    const json x = answer({"unzip", "a.zip", "photo.jpg", "-o", "unpacked"}, 1);
    EXPECT_EQ(x.at("command"), "extract");
    EXPECT_EQ(x.at("results")[0].at("output"), "unpacked/a");
    EXPECT_EQ(names_in(dir / "unpacked" / "a"), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(x.at("results")[1], (json{{"error", "not an archive Zentaruko unpacks"},
                                        {"input", "photo.jpg"},
                                        {"reason", "unsupported"}}));

    // A folder is one input to zip, with or without -r.
    fs::create_directories(dir / "album" / "inner");
    test::write_text(dir / "album" / "inner" / "x.txt", "x");
    const auto z = cli({"zip", "album", "-r"});
    EXPECT_EQ(z.code, 0) << z.err;
    EXPECT_EQ(z.out, "album.zip\n");
}

// A PDF to compress: Ghostscript is started while the work module loads and
// reads its arguments, once the step is chosen, from a pipe it is given as a
// file of arguments.
TEST_F(CliRun, CompressHandsGhostscriptItsArgumentsOnceChosen) {
    const fs::path program = dir / "program";
    fs::create_directories(program / "tools");
    fs::copy_file(CLI, program / "zentaruko-cli");
    for (const char* module : {"zentaruko-cli-work.so", "zentaruko-exr.so"})
        fs::copy_file(BIN / module, program / module);
    // Keeps the line of arguments it reads and writes nothing.
    test::write_executable(program / "tools" / "gs",
                           "#!/bin/sh\nread -r line < \"${1#@}\" && printf '%s\\n' \"$line\" > \"$0.args\"\n");
    const auto r = cli({"compress", "doc.pdf", "--target", "50%"}, (program / "zentaruko-cli").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("doc.pdf: nothing was written"), std::string::npos) << r.err;
    const std::string args = test::read_text(program / "tools" / "gs.args");
    EXPECT_TRUE(args.starts_with("\"-dBATCH\" \"-dNOPAUSE\" \"-dSAFER\" \"-dQUIET\" \"-sDEVICE=pdfwrite\" "
                                 "\"-dPDFSETTINGS=/printer\" \"-dCompatibilityLevel=1.6\""))
        << args;
    EXPECT_TRUE(args.ends_with("/in-1.pdf\"\n")) << args;
}

// One edit command of each family in this build, on one file and on many,
// text and JSON, options and a parameter file.
TEST_F(CliRun, EditCommandsOfEachFamily) {
    ASSERT_TRUE(make({"-f", "lavfi", "-i", "sine=d=2", (dir / "tone.mp3").string()}));
    fs::copy_file(dir / "clip.mov", dir / "two.mov");
    fs::copy_file(dir / "doc.pdf", dir / "more.pdf");
    test::write_text(dir / "trim.json", R"({"from": 0.2, "to": 0.7})");
    test::write_text(dir / "marks.json", R"({"marks": [{"shape": "arrow", "from": [4, 4], "to": [40, 30]}]})");
    struct Row {
        std::vector<std::string> args;
        std::vector<std::string> outputs;
    };
    const std::vector<Row> rows{
        {{"video", "trim", "clip.mov", "--from", "0.2", "--to", "0.7"}, {"clip (trimmed).mp4"}},
        {{"video", "trim", "two.mov", "--params", "trim.json"}, {"two (trimmed).mp4"}},
        {{"video", "mute", "clip.mov", "two.mov"}, {"clip (no sound).mov", "two (no sound).mov"}},
        {{"audio", "fade", "tone.mp3", "--fade-in", "0.5", "--fade-out", "0:00.5"}, {"tone (faded).mp3"}},
        {{"pdf", "pages", "doc.pdf", "--pages", "2,1", "--rotate", "1:90"}, {"doc (organized).pdf"}},
        {{"pdf", "split", "doc.pdf", "more.pdf", "--every", "1"}, {"doc (parts)", "more (parts)"}},
        {{"merge", "doc.pdf", "more.pdf", "doc.pdf"}, {"doc (merged).pdf"}},
        {{"pdf", "redact", "doc.pdf", "--area", "10,10,100,50@1"}, {"doc (redacted).pdf"}},
        {{"image", "crop", "a.png", "--area", "8,4,32,24"}, {"a (cropped).png"}},
        {{"image", "resize", "photo.jpg", "b.png", "--width", "100"}, {"photo (resized).jpg", "b (resized).png"}},
        {{"image", "collage", "a.png", "b.png", "photo.jpg"}, {"a (collage).jpg"}},
        {{"image", "annotate", "a.png", "--params", "marks.json"}, {"a (annotated).png"}},
        {{"metadata", "photo.jpg", "--remove-camera"}, {"photo (edited).jpg"}},
    };
    for (const auto& row : rows) {
        const std::string line = fmt::format("{}", fmt::join(row.args, " "));
        SCOPED_TRACE(line);
        const json j = answer(row.args, 0);
        ASSERT_EQ(j.at("results").size(), row.outputs.size()) << j.dump();
        for (std::size_t i = 0; i < row.outputs.size(); ++i) {
            EXPECT_EQ(j.at("results")[i].at("output"), row.outputs[i]);
            EXPECT_TRUE(fs::exists(dir / row.outputs[i]));
        }
        const bool no_sub_word = row.args[0] == "merge" || row.args[0] == "metadata";
        EXPECT_EQ(j.at("results")[0].at("input"), row.args[no_sub_word ? 1 : 2]);
    }
    // What the options asked for is what was made.
    const auto probe = test::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                  (dir / "clip (trimmed).mp4").string()});
    EXPECT_NEAR(std::stod(probe.out), 0.5, 0.15);
    const auto size_of = [&](const char* name) {
        return test::run({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                          (dir / name).string()})
            .out;
    };
    EXPECT_EQ(size_of("a (cropped).png"), "32,24\n");
    EXPECT_EQ(size_of("photo (resized).jpg"), "100,75\n");
    const auto pages = cli({"inspect", "doc (merged).pdf", "doc (organized).pdf", "--json"});
    const json facts = json::parse(pages.out).at("files");
    EXPECT_EQ(facts[0].at("pages"), 4) << "a file given twice is one input";
    EXPECT_EQ(facts[1].at("page_sizes")[1], json::array({842.0, 595.0})) << "page 1, turned, comes second";
    // Text answer of several files.
    const auto r = cli({"video", "mute", "clip.mov", "two.mov", "-o", "quiet"});
    EXPECT_EQ(r.out, "quiet/clip (no sound).mov\nquiet/two (no sound).mov\n");
    EXPECT_TRUE(r.err.ends_with("Made 2 files.\n")) << r.err;
}

TEST_F(CliRun, RefusalsBeforeAnythingRuns) {
    struct Row {
        std::vector<std::string> args;
        std::string message;
        int code;
    };
    const Row rows[] = {
        {{"run", "no.such", "a.png"}, "no operation `no.such`; `zentaruko-cli ops` lists them", 2},
        {{"run", "edit.trim_video", "clip.mov"},
         "`edit.trim_video` takes parameters: zentaruko-cli video trim FILE ... (see `zentaruko-cli help video`)", 2},
        {{"run", "act.copy_path", "a.png"}, "`act.copy_path` is for the wheel; a terminal does it with its own commands",
         2},
        {{"video", "trim", "clip.mov", "--from", "two"}, "`--from` takes a time such as 90 or 1:30, not `two`", 2},
        {{"video", "trim", "clip.mov", "--params", "none.json"}, "none.json: No such file or directory", 2},
        {{"convert", "missing.png", "--to", "jpg"}, "missing.png: no such file", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        const auto before = names_in(dir);
        const auto r = cli(row.args);
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(r.err, "zentaruko-cli: " + row.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(names_in(dir), before) << "nothing is made or touched";
    }
}

TEST_F(CliRun, KeepGoingAndFailFast) {
    // Without --fail-fast every file is tried.
    json j = answer({"convert", "notes.txt", "a.png", "b.png", "--to", "jpg", "-j", "1"}, 1);
    EXPECT_EQ(j.at("made"), 2);
    // With it, the first failure stops the jobs not started yet.
    for (const char* name : {"a.jpg", "b.jpg"}) fs::remove(dir / name);
    j = answer({"convert", "notes.txt", "a.png", "b.png", "--to", "jpg", "-j", "1", "--fail-fast"}, 1);
    EXPECT_EQ(j.at("made"), 0);
    EXPECT_EQ(j.at("failed"), 3);
    EXPECT_EQ(j.at("results")[0].at("reason"), "unsupported");
    for (int i : {1, 2}) {
        EXPECT_EQ(j.at("results")[i].at("error"), "not started");
        EXPECT_EQ(j.at("results")[i].at("reason"), "not_started");
    }
    EXPECT_FALSE(fs::exists(dir / "a.jpg"));
    const auto r = cli({"convert", "notes.txt", "a.png", "--to", "jpg", "-j", "1", "--fail-fast"});
    EXPECT_TRUE(r.err.ends_with("Made 0 files; 2 could not be made.\n")) << r.err;
}

TEST_F(CliRun, OverTargetIsKeptAndSaid) {
    // 100 bytes: less than any picture file's own header.
    const json j = answer({"compress", "noise.png", "--target", "0.0001MB"}, 0);
    const json& result = j.at("results")[0];
    ASSERT_TRUE(result.contains("over_target")) << j.dump();
    const auto bytes = result.at("over_target").at("bytes").get<std::uint64_t>();
    const auto target = result.at("over_target").at("target_bytes").get<std::uint64_t>();
    EXPECT_GT(bytes, target);
    EXPECT_EQ(bytes, fs::file_size(dir / result.at("output").get<std::string>()));
    EXPECT_EQ(target, 100u);
    const auto r = cli({"compress", "noise.png", "--target", "0.0001 mb", "-q"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("zentaruko-cli: warning: noise (compressed) 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", over the 100 bytes target; the file was kept\n"), std::string::npos) << r.err;
}

TEST_F(CliRun, ParamsFiles) {
    test::write_text(dir / "all.json", R"({"remove_all": true})");
    test::write_text(dir / "pages.json", R"({"edit": "pdf_pages", "pages": "2"})");
    test::write_text(dir / "bad.json", R"({"remove_all": "yes"})");
    // Nesting a hundred thousand deep, once plain and once after a string
    // that ends in an escaped backslash, where a scan that took the closing
    // quote for an escaped one would look no deeper.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    test::write_text(dir / "deep.json", R"({"remove": )" + deep + "}");
    test::write_text(dir / "hidden.json", R"({"set": {"file/Title": "x\\"}, "remove": )" + deep + R"(, "y": "\""})");
    json j = answer({"metadata", "photo.jpg", "--params", "all.json"}, 0);
    EXPECT_EQ(j.at("results")[0].at("output"), "photo (edited).jpg");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"video", "trim", "clip.mov", "--params", "pages.json"},
         "pages.json: these are parameters for `pdf_pages`, not `video_trim`"},
        {{"metadata", "photo.jpg", "--params", "bad.json"},
         "bad.json: remove_all: invalid type: string \"yes\", expected a boolean"},
        {{"metadata", "photo.jpg", "--params", "deep.json"}, "deep.json: the parameters are nested too deeply"},
        {{"metadata", "photo.jpg", "--params", "hidden.json"}, "hidden.json: the parameters are nested too deeply"},
        {{"metadata", "photo.jpg", "--params", "all.json", "--remove-all"},
         "give the parameters as options or in `--params`, not both"},
        {{"convert", "a.png", "--to", "jpg", "--params", "all.json"},
         "the PDF options and `--params` do not apply to `convert`"},
    };
    for (const auto& row : refused) {
        const auto r = cli(row.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "zentaruko-cli: " + row.message + "\n");
    }
    j = answer({"video", "trim", "clip.mov", "--params", "pages.json"}, 2);
    EXPECT_EQ(j.at("error").at("kind"), "usage");
}

// PDFs whose page tree loops, has a kid that is no page node, or holds no
// page are refused by every command that makes something of them: exit 1,
// the reason, nothing made.
TEST_F(CliRun, BrokenPageTreesAreRefusedByEveryCommand) {
    const std::string loop_tree = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      inner_loop = "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>";
    test::PdfBuilder loop, null_kid, empty;
    for (auto* b : {&loop, &null_kid, &empty}) b->add("<< /Type /Catalog /Pages 2 0 R >>");
    loop.add(loop_tree);
    loop.add(inner_loop);
    null_kid.add("<< /Type /Pages /Kids [null] /Count 1 >>");
    empty.add("<< /Type /Pages /Count 0 >>");
    loop.write(dir / "loop.pdf");
    null_kid.write(dir / "null-kid.pdf");
    empty.write(dir / "empty.pdf");
    const struct {
        const char* file;
        std::string reason;
    } files[] = {{"loop.pdf", "not a PDF this build can read (the file is damaged)"},
                 {"null-kid.pdf", "not a PDF this build can read (the file is damaged)"},
                 {"empty.pdf", "the PDF has no pages"}};
    const std::vector<std::vector<std::string>> commands{
        {"strip"},   {"metadata", "--remove-all"},       {"merge", "doc.pdf"}, {"compress"},
        {"convert", "--to", "png"}, {"pdf", "redact", "--area", "1,1,5,5"}, {"run", "tool.pdf_grayscale"},
        {"run", "tool.split_pdf"},
    };
    for (const auto& f : files) {
        for (const auto& command : commands) {
            std::vector<std::string> args = command;
            // The file comes after the command word and sub-word.
            const std::size_t at = command[0] == "pdf" || command[0] == "run" ? 2 : 1;
            args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), f.file);
            SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
            const auto before = names_in(dir);
            const json j = answer(args, 1);
            const std::string error = j.at("results")[0].value("error", "");
            EXPECT_NE(error.find(f.reason), std::string::npos) << j.dump();
            EXPECT_EQ(names_in(dir), before) << "nothing is made";
        }
    }
}

// An empty file, or one that is not what its name says, is refused in the
// user's words by every command that reads it, and nothing is made.
TEST_F(CliRun, EmptyAndMislabelledFilesAreRefusedByEveryCommand) {
    for (const char* name : {"empty.pdf", "empty.jpg", "empty.docx", "empty.mp4", "empty.zip"})
        test::write_text(dir / name, "");
    for (const char* name : {"text.pdf", "text.jpg", "text.docx", "text.mp4"}) test::write_text(dir / name, "hello\n");
    test::write_text(dir / "damaged.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog <<<< garbage\n");
    const std::string pdf = "not a PDF this build can read (", picture = "not an image this build can read (",
                      document = "not a document this build can read (", media = "no audio or video in this file";
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } rows[] = {
        {{"compress", "empty.pdf"}, pdf + "the file is empty)"},
        {{"compress", "text.pdf"}, pdf + "the content is not a .pdf file)"},
        {{"compress", "damaged.pdf"}, pdf + "the file is damaged)"},
        {{"convert", "damaged.pdf", "--to", "png"}, pdf + "the file is damaged)"},
        {{"strip", "empty.pdf"}, pdf + "the file is empty)"},
        {{"pdf", "split", "text.pdf"}, pdf + "the content is not a .pdf file)"},
        {{"metadata", "text.pdf", "--remove", "file/Author"}, pdf + "the content is not a .pdf file)"},
        {{"merge", "doc.pdf", "empty.pdf"}, pdf + "the file is empty)"},
        {{"compress", "empty.jpg"}, picture + "the file is empty)"},
        {{"convert", "text.jpg", "--to", "png"}, picture + "the content is not a .jpg file)"},
        {{"image", "resize", "empty.jpg", "--width", "10"}, picture + "the file is empty)"},
        {{"strip", "text.jpg"}, picture + "the content is not a .jpg file)"},
        {{"convert", "empty.docx", "--to", "pdf"}, document + "the file is empty)"},
        {{"convert", "text.docx", "--to", "pdf"}, document + "the content is not a .docx file)"},
        {{"convert", "text.mp4", "--to", "mp3"}, media},
        {{"compress", "empty.mp4"}, media},
        {{"extract", "empty.zip"}, "not an archive this build can read (the file is empty)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(row.args, " ")));
        const auto before = names_in(dir);
        const json j = answer(row.args, 1);
        bool said = false;
        for (const auto& result : j.at("results")) said = said || result.value("error", "") == row.reason;
        EXPECT_TRUE(said) << j.dump();
        EXPECT_EQ(names_in(dir), before) << "nothing is made";
    }
}

TEST_F(CliRun, FoldersHoldingNothingToTake) {
    fs::create_directories(dir / "empty" / ".hidden");
    test::write_text(dir / "empty" / ".hidden" / "x.png", "x");
    fs::create_directories(dir / "also");
    const auto r = cli({"convert", "-r", "empty", "also", "--to", "png"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "zentaruko-cli: empty: no file matches\n");
    const json j = answer({"strip", "-r", "also"}, 3);
    EXPECT_EQ(j.at("error"), (json{{"code", 3}, {"kind", "no_input"}, {"message", "also: no file matches"}}));
    // Files of another kind only: each is a failure, none is made.
    fs::create_directories(dir / "texts");
    fs::copy_file(dir / "notes.txt", dir / "texts" / "n.txt");
    const json t = answer({"convert", "-r", "texts", "--to", "webp"}, 1);
    EXPECT_EQ(t.at("made"), 0);
    EXPECT_EQ(t.at("results")[0].at("reason"), "unsupported");
    EXPECT_EQ(names_in(dir / "texts"), std::vector<std::string>{"n.txt"});
    // A folder with a file inside is walked.
    fs::copy_file(dir / "a.png", dir / "also" / "c.png");
    EXPECT_EQ(cli({"convert", "-r", "empty", "also", "--to", "jpg"}).out, "also/c.jpg\n");
}

// A converter that lists no encoders: every conversion it would do is
// missing, and only such failures give 4.
TEST_F(CliRun, MissingConvertersExitWithFour) {
    const std::map<std::string, std::string> none{{"ZK_FAKE_NO_ENCODERS", "1"}};
    fs::copy_file(dir / "clip.mov", dir / "two.mov");
    auto r = cli({"convert", "clip.mov", "two.mov", "--to", "mp4", "--json"}, fake_cli(), none);
    EXPECT_EQ(r.code, 4) << r.err;
    const json j = json::parse(r.out);
    for (const auto& result : j.at("results")) {
        EXPECT_EQ(result.at("reason"), "missing_converter");
        EXPECT_EQ(result.at("error"), "video to mp4 needs FFmpeg, which was not found");
    }
    r = cli({"convert", "clip.mov", "notes.txt", "--to", "mp4"}, fake_cli(), none);
    EXPECT_EQ(r.code, 1);
    // With its encoders listed the same program converts.
    r = cli({"convert", "clip.mov", "--to", "mp4"}, fake_cli());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "clip.mp4\n");
}

// A JPEG cut in the middle is converted, edited or compressed, and kept
// only with a warning that names the damage: on its line and in the JSON
// answer. A collage names the damaged one of its pictures.
TEST_F(CliRun, CutJpegIsKeptWithAWarning) {
    const std::string whole = test::read_text(dir / "photo.jpg");
    test::write_text(dir / "cut.jpg", whole.substr(0, whole.size() / 2));
    struct Case {
        std::vector<std::string> args;
        std::string output, prefix;
    };
    const Case cases[] = {
        {{"convert", "cut.jpg", "--to", "png"}, "cut.png", ""},
        {{"image", "resize", "cut.jpg", "--width", "100"}, "cut (resized).jpg", ""},
        {{"image", "crop", "cut.jpg", "--area", "0,0,320,200"}, "cut (cropped).jpg", ""},
        {{"image", "collage", "a.png", "cut.jpg"}, "a (collage).jpg", "cut.jpg: "},
        {{"compress", "cut.jpg"}, "cut (compressed).jpg", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const auto r = cli(args);
        EXPECT_EQ(r.code, 0) << r.err;
        const json j = json::parse(r.out);
        ASSERT_EQ(j.at("results").size(), 1u);
        const json& result = j.at("results")[0];
        EXPECT_EQ(result.at("output"), c.output);
        ASSERT_TRUE(result.contains("warnings")) << result.dump();
        ASSERT_EQ(result.at("warnings").size(), 1u) << result.dump();
        const std::string note = result.at("warnings")[0];
        EXPECT_TRUE(note.starts_with(c.prefix + "the picture ends early: rows ")) << note;
        EXPECT_TRUE(note.ends_with("\u2013240 are grey")) << note;
        EXPECT_NE(r.err.find("zentaruko-cli: warning: " + c.output + ": " + note + "\n"), std::string::npos) << r.err;
    }
    const json clean = answer({"convert", "photo.jpg", "--to", "png"}, 0);
    EXPECT_FALSE(clean.at("results")[0].contains("warnings")) << clean.dump();
    const json edited = answer({"image", "resize", "photo.jpg", "--width", "100"}, 0);
    EXPECT_FALSE(edited.at("results")[0].contains("warnings")) << edited.dump();
}

// Ctrl+C reaches our process only: the converter, in its own group, is
// stopped through the cancel flag, the job ends "cancelled", the run still
// answers, and nothing is left behind.
TEST_F(CliRun, CtrlCOnceCancelsAndLeavesNoFile) {
    fs::remove(fake_signal_note());
    fs::copy_file(dir / "clip.mov", dir / "stall.mov");
    const auto before = names_in(dir);
    test::GroupProcess p({fake_cli(), "convert", "stall.mov", "--to", "mp4", "--json"}, dir, env());
    const auto working = [&] {
        for (const auto& name : names_in(dir))
            if (name.starts_with(".zentaruko-")) return true;
        return false;
    };
    ASSERT_TRUE(test::eventually(working, std::chrono::seconds(60))) << "the converter never started";
    p.signal_group(SIGINT);
    EXPECT_EQ(p.wait(), 130) << p.err();
    const json j = json::parse(p.out());
    EXPECT_EQ(j.at("results")[0], (json{{"error", "cancelled"}, {"input", "stall.mov"}, {"reason", "not_started"}}));
    EXPECT_NE(p.err().find("\nstopping... (Ctrl+C again to quit at once)\n"), std::string::npos);
    EXPECT_NE(p.err().find("[1/1] stall.mov: cancelled\n"), std::string::npos);
    EXPECT_TRUE(p.err().ends_with("Made 0 files; 1 could not be made.\n")) << p.err();
    EXPECT_EQ(names_in(dir), before) << "no partial or hidden file";
    EXPECT_FALSE(fs::exists(fake_signal_note())) << "the terminal's signal reached the converter";
}

// A gzip-compressed TAR of one entry that points outside the folder, with
// 7.5 GB of data: nothing is written, but the data is unpacked to be skipped,
// which takes seconds and cannot be stopped (extraction takes no cancel
// flag). Made of gzip members of 64 MiB of zeros each, compressed once.
void write_slow_tarball(const fs::path& path) {
    constexpr std::size_t CHUNK = 64u << 20, CHUNKS = 120;
    const auto gz = [](const std::string& data) {
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::string out(deflateBound(&z, data.size()), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    // A ustar header; the data and the two closing zero blocks are all zeros.
    std::string header(512, '\0');
    const auto put = [&](std::size_t at, const std::string& text) { header.replace(at, text.size(), text); };
    put(0, "../stall");
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    put(124, fmt::format("{:011o}", CHUNK * CHUNKS - 512 - 1024));
    put(136, "00000000000");
    put(148, "        ");
    put(156, "0");
    put(257, std::string("ustar\0" "00", 8));
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    put(148, fmt::format("{:06o}", sum) + std::string(1, '\0') + " ");
    const std::string zeros = gz(std::string(CHUNK, '\0'));
    std::string bytes = gz(header + std::string(CHUNK - 512, '\0'));
    for (std::size_t i = 1; i < CHUNKS; ++i) bytes += zeros;
    test::write_text(path, bytes);
}

// A named pipe given as an archive is refused at once, as every other
// reader refuses one, even while something holds it open for writing.
TEST_F(CliRun, ANamedPipeIsNoArchive) {
    const int writer = held_fifo(dir / "pipe.zip");
    const auto before = names_in(dir);
    test::GroupProcess p({CLI, "extract", "pipe.zip", "--json"}, dir, env());
    const bool answered = test::eventually([&] { return !p.out().empty(); }, std::chrono::seconds(30));
    ::close(writer);
    ASSERT_TRUE(answered) << "extract waited on the pipe";
    EXPECT_EQ(p.wait(), 1);
    const json j = json::parse(p.out());
    EXPECT_EQ(j.at("results")[0].at("error"), "not a regular file") << j.dump();
    EXPECT_EQ(names_in(dir), before);
}

// What an extraction left out is in the answer, as a warning of the result.
TEST_F(CliRun, ExtractSaysWhatItLeftOut) {
    ASSERT_EQ(test::run({"bsdtar", "-cf", (dir / "climb.tar").string(), "-s", ",^b.png$,../b.png,", "a.png", "b.png"},
                        {test::ErrTo::Inherit, true, dir})
                  .code,
              0);
    const auto r = cli({"extract", "climb.tar", "-o", "x"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "x/a.png\n");
    EXPECT_NE(r.err.find("zentaruko-cli: warning: x/a.png: left out 1 entry that points outside the folder: ../b.png\n"),
              std::string::npos)
        << r.err;
    const json j = answer({"extract", "climb.tar", "-o", "y"}, 0);
    EXPECT_EQ(j.at("results")[0].at("warnings"),
              json::array({"left out 1 entry that points outside the folder: ../b.png"}));
}

// The second Ctrl+C ends the run at once, while a job that cannot be
// stopped still runs: no answer, no summary, no hidden work file.
TEST_F(CliRun, CtrlCTwiceStopsAtOnce) {
    write_slow_tarball(dir / "slow.tar.gz");
    const auto before = names_in(dir);
    test::GroupProcess p({CLI, "extract", "slow.tar.gz", "--json"}, dir, env());
    ASSERT_TRUE(test::eventually([&] { return holds_open(p.pid(), dir / "slow.tar.gz"); }, std::chrono::seconds(30)));
    p.signal_group(SIGINT);
    ASSERT_TRUE(test::eventually([&] { return p.err().find("stopping...") != std::string::npos; }));
    p.signal_group(SIGINT);
    EXPECT_EQ(p.wait(), 130);
    EXPECT_EQ(p.out(), "");
    EXPECT_EQ(p.err(), "\nstopping... (Ctrl+C again to quit at once)\n");
    EXPECT_EQ(names_in(dir), before);
}

// Two quick presses during a real video batch: the files still being made
// leave neither results nor work files, and the busy lock goes.
TEST_F(CliRun, CtrlCTwiceDuringABatchLeavesNothing) {
    for (const char* name : {"v1.mkv", "v2.mkv"})
        ASSERT_TRUE(make({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=20", "-c:v", "ffv1",
                          (dir / name).string()}));
    const auto before = names_in(dir);
    const fs::path state = env().at("XDG_STATE_HOME");
    test::GroupProcess p({CLI, "convert", "v1.mkv", "v2.mkv", "--to", "webm", "-j", "2"}, dir, env());
    // Both conversions are under way once their hidden work files are there.
    const auto both_working = [&] {
        int work = 0;
        for (const auto& e : fs::directory_iterator(dir)) work += e.path().filename().native().starts_with(".zentaruko-");
        return work >= 2;
    };
    ASSERT_TRUE(test::eventually(both_working, std::chrono::seconds(60))) << "the batch never started";
    p.signal_group(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.signal_group(SIGINT);
    EXPECT_EQ(p.wait(), 130) << p.err();
    EXPECT_EQ(names_in(dir), before);
    std::vector<std::string> locks;
    for (const auto& e : fs::recursive_directory_iterator(state))
        if (e.path().filename().string().starts_with("wheel-busy-")) locks.push_back(e.path().string());
    EXPECT_EQ(locks, std::vector<std::string>{});
    EXPECT_TRUE(test::processes_gone(dir.string(), "ffmpeg"));
}

// A termination request or a hang-up from outside, sent to the program
// alone, mid-file: the finished file stays, the one being made leaves
// neither its reserved name nor its work file, and its converter is gone.
TEST_F(CliRun, TermAndHupEndABatchAtOnceAndLeaveNoPartialFile) {
    for (const auto& [sig, code] : {std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
        SCOPED_TRACE(sig);
        fs::copy_file(dir / "clip.mov", dir / "stall.mov", fs::copy_options::overwrite_existing);
        fs::remove(dir / "clip.mp4");
        const auto before = names_in(dir);
        test::GroupProcess p({fake_cli(), "convert", "clip.mov", "stall.mov", "--to", "mp4", "-j", "1"}, dir, env());
        fs::remove(program_->path() / "tools" / "stall-pid");
        const auto stalled = [&] { return !test::read_text(program_->path() / "tools" / "stall-pid").empty(); };
        ASSERT_TRUE(test::eventually(stalled, std::chrono::seconds(60))) << "the second file never started";
        ::kill(p.pid(), sig);
        EXPECT_EQ(p.wait(), code) << p.err();
        auto expected = before;
        expected.push_back("clip.mp4");
        std::ranges::sort(expected);
        EXPECT_EQ(names_in(dir), expected) << "the finished file alone";
        EXPECT_EQ(test::read_text(dir / "clip.mp4"), "made");
        const pid_t group = std::stoi(test::read_text(program_->path() / "tools" / "stall-pid"));
        EXPECT_EQ(live_group_members(group), std::vector<pid_t>{}) << "the converter and its sleep";
    }
}

// A terminal shows the finished files and the working line of the one
// still running; Ctrl+C there stops it.
TEST_F(CliRun, TerminalScreenDuringABatch) {
    if (test::run({"tmux", "-V"}, test::RunOptions(test::ErrTo::Null)).code != 0) GTEST_SKIP() << "no tmux";
    fs::copy_file(dir / "clip.mov", dir / "stall.mov");
    fs::copy_file(dir / "clip.mov", dir / "a.mov");
    fs::copy_file(dir / "clip.mov", dir / "b.mov");
    const std::string socket = "zk-" + std::to_string(::getpid());
    const auto tmux = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", socket, "-f", "/dev/null"});
        return test::run(args, test::RunOptions(test::ErrTo::Null));
    };
    const std::string script = fmt::format(
        "trap : INT; cd '{}' && HOME='{}' XDG_STATE_HOME='{}' '{}' convert a.mov b.mov stall.mov --to mp4 -j 1; "
        "echo exit=$? > marker; sleep 600",
        dir.string(), env().at("HOME"), env().at("XDG_STATE_HOME"), fake_cli());
    ASSERT_EQ(tmux({"new-session", "-d", "-x", "100", "-y", "12", "sh", "-c", script}).code, 0);
    const auto screen = [&] { return tmux({"capture-pane", "-p"}).out; };
    const bool working = test::eventually(
        [&] { return screen().find("[2/3] working: stall.mov") != std::string::npos; }, std::chrono::seconds(60));
    const std::string shown = screen();
    tmux({"send-keys", "C-c"});
    const bool ended = test::eventually([&] { return fs::exists(dir / "marker"); }, std::chrono::seconds(30));
    const std::string last = screen();
    tmux({"kill-server"});
    ASSERT_TRUE(working) << shown;
    EXPECT_NE(shown.find("[1/3] a.mov -> a.mp4\n[2/3] b.mov -> b.mp4\n"), std::string::npos) << shown;
    ASSERT_TRUE(ended) << last;
    EXPECT_EQ(test::read_text(dir / "marker"), "exit=130\n");
    EXPECT_NE(last.find("stopping... (Ctrl+C again to quit at once)"), std::string::npos) << last;
    // The answer (the paths made) stands between the file lines and the summary.
    EXPECT_NE(last.find("[3/3] stall.mov: cancelled\na.mp4\nb.mp4\nMade 2 files; 1 could not be made."),
              std::string::npos)
        << last;
}

}  // namespace
