// zk_sheet_bench make OUT.xlsx ROWS: writes a workbook of ROWS rows of mixed cells.
// zk_sheet_bench read IN: reads a workbook and prints the seconds it took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "core/sheet/sheet.hpp"

// Picks one of two jobs from the first argument and an exact argument count. The make job builds
// one seven-column sheet in memory and hands it to write_sheets; the read job times a single
// read_workbook call and prints just the seconds on stdout. Messages go to stderr, and the exit
// status is 0 on success, 1 when the workbook call fails and 2 on wrong usage.
int main(int argc, char** argv) {
    using namespace zk;
    if (argc == 4 && std::string(argv[1]) == "make") {
        // Text that is not a number parses as 0 and gives a sheet without rows.
        const long rows = std::strtol(argv[3], nullptr, 10);
        Sheet sheet{"Data", {}};
        sheet.rows.reserve(static_cast<size_t>(rows));
        for (long r = 0; r < rows; ++r) {
            // The item texts repeat every 5000 rows, so row 5001 is "item 1" again, while each
            // note is unique.
            sheet.rows.push_back({Cell::number(static_cast<double>(r)), Cell::text(fmt::format("item {}", r % 5000)),
                                  Cell::number(r * 0.25), Cell::boolean(r % 2 == 0),
                                  Cell::date(45292 + static_cast<double>(r % 365), false),
                                  Cell::text(fmt::format("note for row {}", r)), Cell::number(r % 97)});
        }
        auto ok = write_sheets({sheet}, argv[2], SheetFormat::Xlsx);
        if (!ok) {
            std::fprintf(stderr, "zk_sheet_bench: %s\n", ok.error().c_str());
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "read") {
        const auto start = std::chrono::steady_clock::now();
        auto sheets = read_workbook(argv[2]);
        // The clock is read before the result is checked, so the printing stays outside the
        // measured time.
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!sheets) {
            std::fprintf(stderr, "zk_sheet_bench: %s\n", sheets.error().c_str());
            return 1;
        }
        std::printf("%.3f\n", secs);
        return 0;
    }
    std::fprintf(stderr, "usage: zk_sheet_bench make OUT.xlsx ROWS | read IN\n");
    return 2;
}
