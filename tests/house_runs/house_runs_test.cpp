// A fixed table of real runs through the command line and the tool server,
// recorded once: exit codes, both output streams, the JSON answers and the
// bytes of every file made. Any change in what users or assistants get back
// shows here. `ZK_RECORD_RUNS=1` writes the record anew (after a change in
// behaviour that is meant).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/support/mcp_process.hpp"
#include "tests/support/documents.hpp"
#include "tests/support/pdf_fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/streams.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zk;
using nlohmann::ordered_json;
using nlohmann::json;

const fs::path CLI = fs::path(ZK_BINARY_DIR) / "bin" / "zentaruko-cli";
// Lies in the source tree, so a recording run changes the sources and its difference can be read
// before it is kept.
const fs::path RECORD = fs::path(ZK_SOURCE_DIR) / "tests" / "house_runs" / "runs.json";

// Gives a bool so that SetUp can wrap it in ASSERT_TRUE: a failed command then ends SetUp itself,
// and GoogleTest doesn't run the test body.
bool make(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ffmpeg", "-loglevel", "error", "-y", "-bitexact"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv).code == 0;
}

// A PDF's file identifier is made from the time of writing: it is left out.
std::string sha256_of(const fs::path& file) {
    fs::path hashed = file;
    // Declared outside the `if` because the folder goes away with this object, and sha256sum still
    // has to read the copy further down.
    test::TempDir scratch("house-runs-hash");
    if (file.extension() == ".pdf") {
        // Matches two hex strings with at most one space between them; an identifier written in
        // another way would stay in the hash. Removing it shifts the byte offsets in the copy,
        // which doesn't matter as the copy is only hashed.
        static const std::regex ID(R"(/ID \[<[0-9a-fA-F]*> ?<[0-9a-fA-F]*>\])");
        hashed = test::write_text(scratch / "pdf", std::regex_replace(test::read_text(file), ID, "/ID []"));
    }
    const auto r = test::run({"sha256sum", hashed.string()});
    // sha256sum prints the hash, then the file name. Cutting at the first space drops the name,
    // which for a scratch copy says nothing about the file.
    return r.out.substr(0, r.out.find(' '));
}

// Lines written as jobs finish come in any order, and so does their count
// ("[2/3]"): the record keeps them sorted, counted as "[#/3]".
std::string sorted_lines(const std::string& text) {
    // Each line is handed over separately, so `^` means its start: "[2/3] a.png" becomes "[#/3]
    // a.png", while a count further along the line is left alone.
    static const std::regex COUNT(R"(^\[[0-9]+/)");
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(std::regex_replace(text.substr(start, nl - start + 1), COUNT, "[#/"));
    // Text after the last newline is a line too. Empty text gives no lines and comes back empty.
    if (start < text.size()) lines.push_back(std::regex_replace(text.substr(start), COUNT, "[#/"));
    // Sorting has to follow the replacement. One run may write "[1/2] b" and "[2/2] a", the next
    // "[1/2] a" and "[2/2] b"; only with the numbers gone do both sort to the same text.
    std::ranges::sort(lines);
    std::string out;
    for (const auto& line : lines) out += line;
    return out;
}

// Every file in the folder with the hash of its bytes, folders walked.
std::map<std::string, std::string> files_in(const fs::path& folder) {
    // A sorted map with names relative to the folder, so neither the order in which the system
    // lists files nor the folder's own name reaches the record. Folders that hold no files leave
    // no trace.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = sha256_of(e.path());
    return out;
}

// The folder's name in a text, so that answers compare across runs.
std::string without_folder(std::string text, const fs::path& folder) {
    const std::string from = folder.string();
    // Each search starts from the front again and ends because "$DIR" doesn't contain the folder's
    // path. The folder must not be an empty path: an empty text is found at 0 forever.
    for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), "$DIR");
    return text;
}

// The files made by a run: everything now in the folder that was not there
// before, or whose bytes changed.
ordered_json made_since(const std::map<std::string, std::string>& before, const fs::path& folder) {
    // Keeps the order of insertion, which is the sorted order of `files_in`. Files that a run
    // deleted are not listed.
    ordered_json made = ordered_json::object();
    for (const auto& [name, hash] : files_in(folder)) {
        const auto it = before.find(name);
        if (it == before.end() || it->second != hash) made[name] = hash;
    }
    return made;
}

// Sets up one folder of small inputs, made on the spot, and runs programs in it. `cli_run` takes a
// listing of the folder before a run and compares it afterwards, so a row names just what that run
// made or changed.
class HouseRuns : public test::TempDirTest {
protected:
    void SetUp() override {
        const fs::path d = dir;
        ASSERT_TRUE(make({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", (d / "a.png").string()}));
        ASSERT_TRUE(make({"-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", (d / "photo.jpg").string()}));
        // One filter thread: geq's random numbers run per slice, and FFmpeg
        // makes a slice a core, so the noise would differ with the machine.
        ASSERT_TRUE(make({"-f", "lavfi", "-i", "nullsrc=s=128x128", "-filter_threads", "1", "-vf",
                          "geq=random(1)*255:random(2)*255:random(3)*255", "-frames:v", "1", (d / "noise.png").string()}));
        ASSERT_TRUE(make({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "pcm_s16le",
                          (d / "tone.wav").string()}));
        ASSERT_TRUE(make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-f", "lavfi", "-i", "sine", "-t", "1",
                          "-pix_fmt", "yuv420p", "-c:v", "mpeg4", "-c:a", "pcm_s16le", (d / "clip.mov").string()}));
        // Already squeezed: its compressed copy comes out larger, a note in the answer.
        ASSERT_TRUE(make({"-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", "-q:v", "31",
                          (d / "low.jpg").string()}));
        test::PdfBuilder pdf;
        pdf.add("<< /Type /Catalog /Pages 2 0 R >>");
        // The number is reserved here because the catalog above and each page's /Parent already
        // say "2 0 R": the catalog is object 1, so this call has to come second. Its content waits
        // until the page numbers are known.
        const int pages = pdf.reserve();
        std::string kids;
        for (int i = 0; i < 3; ++i) {
            // The square starts at x = 72, 112 and 152, so the three pages differ and a wrong page
            // choice or order changes the hash.
            const int content = pdf.add(test::PdfBuilder::stream(fmt::format("0 0 1 rg {} 72 100 100 re f", 72 + 40 * i)));
            kids += fmt::format("{} 0 R ", pdf.add(fmt::format(
                                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents {} 0 R >>",
                                               content)));
        }
        pdf.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 3 >>", kids));
        pdf.write(d / "doc.pdf");
        test::write_docx(d / "letter.docx", {"Dear reader,", "this is a letter."});
        test::write_text(d / "notes.txt", "a note\n");
        // Read by the `--params` run in the table.
        test::write_text(d / "params.json", R"({"width": 40})");
        // Archives keep the times of their entries.
        for (const auto& e : fs::directory_iterator(d))
            fs::last_write_time(e.path(), fs::file_time_type(std::chrono::seconds(1'700'000'000)));
    }

    // Points settings and state at a folder apart from `dir`. The user's own settings then can't
    // sway the answers, and files the program keeps for itself don't count as made.
    std::map<std::string, std::string> env() const {
        return {{"HOME", (home_.path() / "home").string()},
                {"XDG_STATE_HOME", (home_.path() / "state").string()},
                {"XDG_CONFIG_HOME", (home_.path() / "config").string()}};
    }

    ordered_json cli_run(std::vector<std::string> args) {
        // Must come before the run, since everything not in this listing is put down to it.
        const auto before = files_in(dir);
        std::vector<std::string> argv{CLI.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        test::StreamsOptions o;
        // The table gives bare file names, which are found only from inside this folder.
        o.cwd = dir;
        o.env = env();
        const auto r = test::run_streams(argv, o);
        ordered_json row;
        row["args"] = args;
        row["code"] = r.code;
        row["out"] = without_folder(r.out, dir);
        // Only the error stream is sorted. Standard output is recorded in the order it was
        // written, so a change of order there shows as a difference.
        row["err"] = sorted_lines(without_folder(r.err, dir));
        row["made"] = made_since(before, dir);
        return row;
    }

    test::TempDir home_{"house-runs-home"};
};

// Builds the whole record first, then either saves it or compares it. The rows share one folder
// and run in table order, so files made by one row are still there for the next; moving or adding
// a row can change the answers of those after it.
TEST_F(HouseRuns, CommandLineAndToolServerAnswerAsRecorded) {
    // Rows needn't succeed: a width of 0 or an unknown command is recorded with its exit code and
    // message like the others. The last row has to stay last, because it is fetched with `back()`
    // for the comparison with the tool server.
    const std::vector<std::vector<std::string>> command_lines{
        {"convert", "a.png", "photo.jpg", "notes.txt", "--to", "webp", "--json"},
        {"convert", "a.png", "--to", "jpg"},
        {"convert", "noise.png", "--to", "bmp", "-o", "out"},
        {"convert", "letter.docx", "--to", "md", "--json"},
        {"image", "resize", "photo.jpg", "a.png", "--width", "100", "--json"},
        {"image", "crop", "photo.jpg", "--area", "10,10,100,80", "--turn", "90"},
        {"image", "adjust", "photo.jpg", "--exposure", "0.5", "--saturation", "20"},
        {"image", "frame", "a.png", "--color", "#336699", "--padding", "8", "--corners", "2"},
        {"image", "collage", "a.png", "photo.jpg", "--layout", "row", "--json"},
        {"image", "resize", "a.png", "--params", "params.json"},
        {"image", "resize", "a.png", "--width", "0"},
        {"pdf", "pages", "doc.pdf", "--pages", "3,1", "--json"},
        {"pdf", "split", "doc.pdf", "--every", "2"},
        {"audio", "trim", "tone.wav", "--from", "0.5", "--to", "1.5", "--json"},
        {"audio", "fade", "tone.wav", "--fade-in", "0.5"},
        {"video", "mute", "clip.mov", "--json"},
        {"compress", "noise.png", "notes.txt", "low.jpg", "--target", "5%", "--json"},
        {"compress", "low.jpg", "photo.jpg"},
        {"compress", "photo.jpg", "--max-side", "100"},
        {"strip", "photo.jpg", "notes.txt"},
        {"metadata", "photo.jpg", "--remove-all", "--json"},
        {"zip", "a.png", "notes.txt", "--json"},
        {"run", "img.bmp", "a.png", "notes.txt", "--json"},
        {"run", "tool.rotate_cw", "a.png"},
        {"ops", "a.png", "--json"},
        {"image", "nothing", "a.png"},
        // Every compress option at once; the tool server's call below must make the same bytes.
        {"compress", "a.png", "photo.jpg", "--strong", "--half", "--target", "0.02 MB", "--height", "480", "--json"},
    };
    ordered_json record;
    record["command_line"] = ordered_json::array();
    for (const auto& args : command_lines) record["command_line"].push_back(cli_run(args));

    const std::string d = dir.string();
    // Files are given by full path here, and `without_folder` turns the paths into "$DIR" before
    // they are recorded. The last call is the partner of the last command line and must stay at
    // the end as well.
    const std::vector<json> calls{
        {{"name", "convert"}, {"arguments", {{"files", {d + "/a.png", d + "/notes.txt"}}, {"to", "gif"}}}},
        {{"name", "image_resize"}, {"arguments", {{"files", {d + "/photo.jpg"}}, {"width", 64}}}},
        {{"name", "image_resize"}, {"arguments", {{"files", {d + "/photo.jpg"}}, {"width", -3}}}},
        {{"name", "pdf_pages"}, {"arguments", {{"files", {d + "/doc.pdf"}}, {"pages", "2"}}}},
        {{"name", "audio_trim"}, {"arguments", {{"files", {d + "/tone.wav"}}, {"from", 1.0}}}},
        {{"name", "compress"}, {"arguments", {{"files", {d + "/noise.png", d + "/notes.txt", d + "/low.jpg"}}, {"target_percent", 5}}}},
        {{"name", "run_operation"}, {"arguments", {{"operation", "img.bmp"}, {"files", {d + "/a.png"}}}}},
        {{"name", "compress"}, {"arguments", {{"files", {d + "/low.jpg"}}}}},
        {{"name", "extract"}, {"arguments", {{"files", {d + "/a.png"}}}}},
        {{"name", "list_operations"}, {"arguments", {{"files", {d + "/a.png", d + "/doc.pdf"}}}}},
        {{"name", "zip"}, {"arguments", {{"files", {d + "/a.png"}}, {"output_dir", d + "/zipped"}}}},
        {{"name", "compress"},
         {"arguments",
          {{"files", {d + "/a.png", d + "/photo.jpg"}},
           {"strong", true},
           {"half", true},
           {"target_mb", 0.02},
           {"video_height", 480}}}},
    };
    // One process answers all the calls. It starts after the command lines have run, so the folder
    // already holds their results.
    test::McpProcess server(CLI, {"mcp"}, env(), dir);
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.send_line(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"));
    // The answer to `initialize` has to be taken off the stream, or it would be read as the answer
    // to the first call. The notification sent next has no id and so gets no answer to read.
    ASSERT_TRUE(server.read_line());
    ASSERT_TRUE(server.send_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    record["tool_server"] = ordered_json::array();
    // Id 0 went to `initialize`. The ids come back in the answers and so are part of the record.
    int id = 1;
    for (const auto& call : calls) {
        const auto before = files_in(dir);
        ASSERT_TRUE(server.send_line(json{{"jsonrpc", "2.0"}, {"id", id++}, {"method", "tools/call"}, {"params", call}}.dump()));
        // Read before the folder is listed again, so that the call has been answered by then.
        // Exactly one line is taken for each call; a second one would shift all later answers by
        // one.
        const auto line = server.read_line();
        ASSERT_TRUE(line);
        ordered_json row;
        row["call"] = json::parse(without_folder(call.dump(), dir));
        // The folder is replaced in the text form, which reaches paths at any depth, and "$DIR"
        // needs no escaping in JSON. Parsing as plain `json` sorts the keys, so their order in the
        // answer is not compared, unlike in the command line's recorded output.
        row["answer"] = json::parse(without_folder(*line, dir));
        row["made"] = made_since(before, dir);
        record["tool_server"].push_back(std::move(row));
    }
    // The end of its input tells the server to stop; waiting without closing it first could last
    // forever.
    server.close_input();
    EXPECT_EQ(server.wait(), 0);

    // The command line's options and the tool server's fields are one record.
    const auto hashes = [](const ordered_json& made) {
        std::vector<std::string> out;
        for (const auto& [name, hash] : made.items()) out.push_back(hash.get<std::string>());
        std::ranges::sort(out);
        return out;
    };
    const auto by_options = hashes(record["command_line"].back()["made"]);
    // One result for each of the two inputs. Without this check, two empty lists would pass as
    // equal. It also means that the server's call has to write under new names: the same bytes
    // written over existing files would not be listed as made.
    EXPECT_EQ(by_options.size(), 2u);
    EXPECT_EQ(by_options, hashes(record["tool_server"].back()["made"]));

    // Program output may hold bytes that aren't valid UTF-8; `replace` writes a substitute
    // character where the default would throw.
    const std::string text = record.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    if (const char* write = std::getenv("ZK_RECORD_RUNS"); write && std::string_view(write) == "1") {
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before the skip, which leaves the test without comparing.
        std::ofstream(RECORD, std::ios::binary) << text;
        GTEST_SKIP() << "recorded " << RECORD;
    }
    // Parsed with the keys in file order, since the rows are compared as text and a different
    // order would count as a difference.
    const ordered_json expected = ordered_json::parse(test::read_text(RECORD));
    // Has to stop the test on a mismatch, because the loop indexes both arrays. Comparing row by
    // row keeps a failure down to the run that changed.
    ASSERT_EQ(expected.at("command_line").size(), record.at("command_line").size());
    for (std::size_t i = 0; i < expected.at("command_line").size(); ++i)
        EXPECT_EQ(record["command_line"][i].dump(2), expected["command_line"][i].dump(2));
    ASSERT_EQ(expected.at("tool_server").size(), record.at("tool_server").size());
    for (std::size_t i = 0; i < expected.at("tool_server").size(); ++i)
        EXPECT_EQ(record["tool_server"][i].dump(2), expected["tool_server"][i].dump(2));
}

}  // namespace
