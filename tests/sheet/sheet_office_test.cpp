// Workbooks made by an office suite read to the expected cells, and the
// workbooks we write open in it to the expected CSV. The suite runs a few
// times for the whole test binary, from a shared fixture.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/sheet/sheet.hpp"
#include "tests/support/process.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

using test::find_program;

// Checks workbook exchange with soffice in both directions. The fixture writes a CSV and two of
// our own workbooks into a directory for this process, and need_made and need_back run the
// conversions when a test first asks for them. One test reads the suite's XLSX, XLS and ODS with
// read_workbook; the other compares the suite's CSV and XLS output with the sheets we sent. Both
// compare grids of display text, then check the cell types that such text cannot show.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Line ends unified and the trailing separators of each line dropped: the
// suite pads every row to the width of the used range.
std::string normalise_csv(const std::string& text) {
    std::string out, line;
    // Ends one line: "a,b,," becomes "a,b", and a line of separators alone becomes an empty line,
    // which is kept so that row positions still match.
    auto flush = [&] {
        while (!line.empty() && line.back() == ',') line.pop_back();
        out += line;
        out += '\n';
        line.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') continue;
        if (text[i] == '\n') flush();
        else line += text[i];
    }
    // A last line without a line end still gets one, so both forms compare equal.
    if (!line.empty()) flush();
    return out;
}

// Long texts make the .xls string table run over several records.
std::string long_latin() {
    std::string s;
    // Gives 9000 characters, more than the 8224 bytes that one BIFF8 record body can hold.
    for (int i = 0; i < 3000; ++i) s += "abc";
    return s;
}
std::string long_wide() {
    std::string s;
    // Also 9000 characters, but the wide ones force two bytes for each in the .xls string table,
    // 18,000 bytes in all.
    for (int i = 0; i < 3000; ++i) s += "日本z";
    return s;
}

// Two blank rows and two blank columns come first, so a reader that loses the position of the used
// range fails. The last field of the data row is a formula that gives an error, and 36:00:00 is a
// duration longer than a day.
const std::string FIXTURE_CSV =
    "\n\n"
    ",,name,value,flag,when,stamp,span,err\n"
    ",,\"hello, world\",42,TRUE,2024-01-01,2024-01-01 12:00:00,36:00:00,=1/0\n"
    ",,Grüße 日本,-0.25,FALSE,,,,\n"
    ",,\"say \"\"hi\"\"\",1234.5\n"
    ",," + long_latin() + "\n,," + long_wide() + "\n";

// The blank middle row, the leading empty cell and the markup characters in the sheet name must
// all survive the round trip.
std::vector<Sheet> own_sheets() {
    return {
        {"Data & <More>",
         {{Cell::text("a b  c"), Cell::number(3), Cell::number(0.5), Cell::number(-0.25), Cell::boolean(true),
           Cell::boolean(false), Cell::date(45292, false), Cell::date(45292.5, true), Cell::text("x,y"),
           Cell::text("q\"q")},
          {},
          {Cell::empty(), Cell::text("Grüße 日本"), Cell::number(1234.5)}}},
        {"Other", {{Cell::text("second sheet")}}},
    };
}

// Each test asks for the conversions it needs; they run once per process,
// side by side, each with its own private profile.
class OfficeSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        soffice_ = new std::optional<fs::path>(find_program("soffice"));
        // Leaving dir_ null here is what makes SetUp skip each test.
        if (!*soffice_) return;
        // The process id keeps test binaries that run at the same time out of each other's
        // directory.
        dir_ = new fs::path(fs::temp_directory_path() / ("zk-sheet-office-" + std::to_string(::getpid())));
        fs::remove_all(*dir_);
        fs::create_directories(*dir_ / "made");
        fs::create_directories(*dir_ / "back");
        std::ofstream(*dir_ / "fixture.csv", std::ios::binary) << FIXTURE_CSV;
        // The two files need different stems because the suite names its output after the input:
        // both become CSV in "back", as own_xlsx.csv and own_ods.csv.
        ASSERT_TRUE(write_sheets(own_sheets(), *dir_ / "own_xlsx.xlsx", SheetFormat::Xlsx));
        ASSERT_TRUE(write_sheets(own_sheets(), *dir_ / "own_ods.ods", SheetFormat::Ods));
    }
    static void TearDownTestSuite() {
        if (dir_) fs::remove_all(*dir_);
        delete dir_;
        delete soffice_;
        dir_ = nullptr;
        soffice_ = nullptr;
    }
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "soffice is not installed";
    }

    // One run of the suite: all inputs are converted to one target format and land in outdir, a
    // name relative to dir_.
    struct Job {
        std::string target;
        std::string outdir;
        std::vector<fs::path> inputs;
        bool csv_in;
    };
    // Starts every job before waiting for any, so they run in parallel. Exit results are not
    // looked at here; a failed conversion shows up in the tests as a missing or unreadable file.
    static void convert_all(const std::vector<Job>& jobs) {
        const fs::path log = *dir_ / "soffice.log";
        std::vector<pid_t> pids;
        for (const auto& job : jobs) {
            // Instances of the suite that share a profile get in each other's way, so runs_
            // numbers a fresh one for each start, across calls as well.
            const std::string profile =
                "-env:UserInstallation=file://" + (*dir_ / ("profile" + std::to_string(runs_++))).string();
            std::vector<std::string> argv = {(*soffice_)->string(), "--headless", "--norestore", profile};
            // The first two numbers are the character codes of the comma and the double quote, the
            // ones FIXTURE_CSV is written with.
            if (job.csv_in) argv.push_back("--infilter=CSV:44,34,76,1");
            argv.insert(argv.end(), {"--convert-to", job.target, "--outdir", (*dir_ / job.outdir).string()});
            for (const auto& in : job.inputs) argv.push_back(in.string());
            test::StartOptions to_log;
            to_log.out = log;
            // The parallel runs share one log file, so each must append to it.
            to_log.append = true;
            pids.push_back(test::start_program(argv, to_log));
        }
        // One deadline covers the whole batch, so the wait is about three minutes in total and not
        // for each process.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        for (pid_t pid : pids) test::wait_or_kill(pid, deadline, std::chrono::milliseconds(50));
    }
    static void need_made() {
        if (made_) return;
        // Set before the work starts, so a failed conversion is not tried again by a later caller.
        made_ = true;
        std::vector<Job> jobs;
        for (const char* fmt : {"xlsx", "ods", "xls"}) jobs.push_back({fmt, "made", {*dir_ / "fixture.csv"}, true});
        convert_all(jobs);
    }
    static void need_back() {
        if (back_) return;
        back_ = true;
        convert_all({{"csv:Text - txt - csv (StarCalc):44,34,76,1", "back",
                      {*dir_ / "own_xlsx.xlsx", *dir_ / "own_ods.ods"}, false},
                     {"xls", "back", {*dir_ / "own_xlsx.xlsx"}, false}});
    }

    static inline fs::path* dir_ = nullptr;
    static inline std::optional<fs::path>* soffice_ = nullptr;
    static inline int runs_ = 0;
    static inline bool made_ = false;
    static inline bool back_ = false;
};



// A row without cells stays in the grid as an empty vector, which keeps row numbers comparable.
std::vector<std::vector<std::string>> display(const Sheet& s) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : s.rows) {
        out.emplace_back();
        for (const auto& c : row) out.back().push_back(cell_display_text(c));
    }
    return out;
}

TEST_F(OfficeSuite, WorkbooksMadeBySuiteReadToTheSameCells) {
    using Grid = std::vector<std::vector<std::string>>;
    const std::vector<std::string> head = {"", "", "name", "value", "flag", "when", "stamp", "span", "err"};
    const std::vector<std::string> third = {"", "", "Grüße 日本", "-0.25", "FALSE", "", "", "", ""};
    const std::vector<std::string> fourth = {"", "", "say \"hi\"", "1234.5", "", "", "", "", ""};
    const std::vector<std::string> fifth = {"", "", long_latin(), "", "", "", "", "", ""};
    const std::vector<std::string> sixth = {"", "", long_wide(), "", "", "", "", "", ""};
    // The rows are padded to nine columns, the width of the used range, but the two blank rows at
    // the top have no cells at all.
    const Grid typed = {{}, {}, head,
                        {"", "", "hello, world", "42", "TRUE", "2024-01-01", "2024-01-01 12:00:00", "1.5", "#Div0"},
                        third, fourth, fifth, sixth};
    // OpenDocument keeps dates and durations as ISO text.
    const Grid iso = {{}, {}, head,
                      {"", "", "hello, world", "42", "TRUE", "2024-01-01", "2024-01-01T12:00:00", "PT36H00M00S", "#Div0"},
                      third, fourth, fifth, sixth};
    need_made();
    const std::pair<const char*, const Grid*> cases[] = {{"fixture.xlsx", &typed}, {"fixture.xls", &typed}, {"fixture.ods", &iso}};
    for (const auto& [name, want] : cases) {
        auto sheets = read_workbook(*dir_ / "made" / name);
        ASSERT_TRUE(sheets) << name << ": " << sheets.error();
        ASSERT_EQ(sheets->size(), 1u) << name;
        EXPECT_EQ((*sheets)[0].name, "fixture") << name;
        EXPECT_EQ(display((*sheets)[0]), *want) << name;
        // Row 3 is the data row, after two blank rows and the header.
        const auto& row = (*sheets)[0].rows.at(3);
        // The display text "42" would look the same for a text cell, so the stored type is checked
        // as well.
        EXPECT_TRUE(std::holds_alternative<Cell::Number>(row.at(3).value)) << name;
        EXPECT_TRUE(std::holds_alternative<Cell::Bool>(row.at(4).value)) << name;
        if (want == &typed) {
            EXPECT_EQ(row.at(5), Cell::date(45292, false)) << name;
            EXPECT_EQ(row.at(6), Cell::date(45292.5, true)) << name;
            // A duration is a number of days: 36 / 24 = 1.5.
            EXPECT_EQ(row.at(7), Cell::number(1.5)) << name;
        }
    }
}

// Trailing empty cells dropped: readers pad rows to the used range.
std::vector<std::vector<std::string>> trimmed(std::vector<std::vector<std::string>> grid) {
    for (auto& row : grid)
        while (!row.empty() && row.back().empty()) row.pop_back();
    return grid;
}

// Our XLSX and ODS open in the suite to the same CSV; and several sheets,
// their names, dates and booleans survive our XLSX, the suite's .xls made
// from it, and our .xls reader.
TEST_F(OfficeSuite, OurWorkbooksReopenInTheSuite) {
    need_back();
    // Compared as parsed CSV: the suite quotes some plain texts, which is its choice.
    const std::string want = normalise_csv(write_delimited(own_sheets()[0].rows, ','));
    for (const char* name : {"own_xlsx.csv", "own_ods.csv"}) {
        const fs::path p = *dir_ / "back" / name;
        // The suite's log is added to the message, since a missing file means that the conversion
        // failed.
        ASSERT_TRUE(fs::exists(p)) << name << "\n" << slurp(*dir_ / "soffice.log");
        const std::string got = normalise_csv(slurp(p));
        EXPECT_EQ(display(parse_delimited(got, "s", false)), display(parse_delimited(want, "s", false)))
            << name << "\n" << got;
    }

    auto sheets = read_workbook(*dir_ / "back" / "own_xlsx.xls");
    ASSERT_TRUE(sheets) << sheets.error();
    const auto sent = own_sheets();
    ASSERT_EQ(sheets->size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ((*sheets)[i].name, sent[i].name);
        // Both sides are trimmed because the padding carries no data; empty cells inside a row
        // still count.
        EXPECT_EQ(trimmed(display((*sheets)[i])), trimmed(display(sent[i])));
    }
    // Display text alone would not prove that the date and the Boolean kept their types through
    // .xls.
    EXPECT_EQ((*sheets)[0].rows[0][7], Cell::date(45292.5, true));
    EXPECT_EQ((*sheets)[0].rows[0][4], Cell::boolean(true));
}

}  // namespace
}  // namespace zk
