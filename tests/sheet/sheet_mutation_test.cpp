// Mutation driver for the workbook readers: XLSX and ODS from our own
// writers (also damaged part by part inside intact packages), a small XLS
// (BIFF8 in a compound file, written here), CSV and TSV, mutated under a
// fixed seed. Each mutant is read into sheets or refused with a message;
// read ones convert back to CSV.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/sheet/sheet.hpp"
#include "tests/sheet/sheet_test_util.hpp"
#include "tests/support/package_mutation.hpp"

namespace zk {
namespace {

using namespace sheet_test;

// Builds seed workbooks in five formats, damages them with a fixed random sequence and checks how
// read_workbook copes. The XLS seed is assembled by hand: biff frames a body with its type and
// 16-bit length, workbook_stream joins such records, and xls_file wraps the stream in a compound
// file. The test first reads every seed undamaged, then cycles through 1500 mutants. A mutant that
// is refused must carry an error message, and one that is read must have at least one sheet and
// convert to CSV.
std::string biff(std::uint16_t type, const std::string& body = {}) { return u16(type) + u16(body.size()) + body; }
std::string bof(std::uint16_t kind) { return biff(0x0809, u16(0x0600) + u16(kind) + u16(0) + u16(1997) + u32(0) + u32(6)); }
// The count is in characters and the zero flag byte means one byte per character, so this suits
// plain ASCII text only.
std::string short_text(const std::string& s) { return u16(s.size()) + '\0' + s; }

// One worksheet of a number, two shared strings, a Boolean and an RK value.
std::string workbook_stream() {
    const std::string sheet_name = "Data";
    const std::string sst = biff(0x00FC, u32(2) + u32(2) + short_text("alpha") + short_text("beta gamma"));
    // Four bytes of record header, then eight for the stream offset, the flags, the name's length
    // and its character flag, then the name: 16 bytes for "Data".
    const std::size_t boundsheet_size = 4 + 8 + sheet_name.size();
    // The offset of the worksheet's BOF has to be known before the record that stores it is
    // written, so the sizes are added up first: 20 + 16 + 33 + 4 = 73, the last 4 being the empty
    // EOF record. A record added before the worksheet must be added to this sum too.
    const std::size_t sheet_at = bof(0x0005).size() + boundsheet_size + sst.size() + 4;
    std::string s = bof(0x0005) +
                    biff(0x0085, u32(sheet_at) + u16(0) + static_cast<char>(sheet_name.size()) + '\0' + sheet_name) +
                    sst + biff(0x000A);
    // Each cell body starts with row, column and format index. The RK value holds the integer 42
    // shifted left by two, with bit 1 marking an integer: 42 * 4 + 2 = 170.
    s += bof(0x0010) + biff(0x0203, u16(0) + u16(0) + u16(0) + f64(2.5)) + biff(0x00FD, u16(0) + u16(1) + u16(0) + u32(0)) +
         biff(0x00FD, u16(1) + u16(0) + u16(0) + u32(1)) + biff(0x0205, u16(1) + u16(1) + u16(0) + '\x01' + '\0') +
         biff(0x027E, u16(2) + u16(2) + u16(0) + u32((42u << 2) | 0x02)) + biff(0x000A);
    return s;
}

// The stream in a version-3 compound file: the header, one FAT sector, one
// directory sector, then the stream (at least 4096 bytes, so it is a
// regular stream and not in the mini stream).
std::string xls_file() {
    std::string stream = workbook_stream();
    stream.resize(4096, '\0');
    const std::uint32_t stream_sectors = static_cast<std::uint32_t>(stream.size() / 512);
    // Sector 0 is the FAT, sector 1 the directory, and the stream starts at sector 2. The 9 is the
    // sector size as a power of two, 512 bytes. The last zero is the first entry in the list of
    // FAT sectors, and the loop below marks the other entries unused.
    std::string header = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(16, '\0') + u16(0x003E) +
                         u16(0x0003) + u16(0xFFFE) + u16(9) + u16(6) + std::string(6, '\0') + u32(0) + u32(1) +
                         u32(1) + u32(0) + u32(4096) + u32(0xFFFFFFFE) + u32(0) + u32(0xFFFFFFFE) + u32(0) + u32(0);
    while (header.size() < 512) header += u32(0xFFFFFFFF);
    std::string fat = u32(0xFFFFFFFD) + u32(0xFFFFFFFE);
    // With 4096 bytes there are eight stream sectors, 2 to 9: each entry names the next sector,
    // from 3 up to 9, and the last one ends the chain.
    for (std::uint32_t i = 0; i < stream_sectors; ++i) fat += u32(i + 1 < stream_sectors ? 3 + i : 0xFFFFFFFE);
    while (fat.size() < 512) fat += u32(0xFFFFFFFF);
    const auto entry = [](const std::u16string& name, std::uint8_t type, std::uint32_t child, std::uint32_t start,
                          std::uint32_t size) {
        std::string e;
        for (char16_t c : name) e += u16(c);
        e.resize(64, '\0');
        // The length is in bytes and includes the terminating zero, so "Workbook" gives (8 + 1) *
        // 2 = 18; an unused entry gives 0.
        e += u16(name.empty() ? 0 : (name.size() + 1) * 2);
        e += static_cast<char>(type);
        e += '\x01';
        e += u32(0xFFFFFFFF) + u32(0xFFFFFFFF) + u32(child) + std::string(16, '\0') + u32(0) + std::string(16, '\0') +
             u32(start) + u32(size) + u32(0);
        return e;
    };
    std::string dir = entry(u"Root Entry", 5, 1, 0xFFFFFFFE, 0) +
                      entry(u"Workbook", 2, 0xFFFFFFFF, 2, static_cast<std::uint32_t>(stream.size()));
    // A directory entry is 128 bytes, so two unused ones fill the 512-byte sector and keep the
    // stream at sector 2.
    dir += entry(u"", 0, 0xFFFFFFFF, 0, 0) + entry(u"", 0, 0xFFFFFFFF, 0, 0);
    return header + fat + dir + stream;
}

// The cells cover what the formats must escape or type: a comma, quotes and a line break inside
// text, a leading empty cell, dates with and without a time, and a very large number.
std::vector<Sheet> sample_sheets() {
    Sheet first{"Numbers & text", {}};
    first.rows = {{Cell::text("name"), Cell::text("count"), Cell::text("when")},
                  {Cell::text("apples"), Cell::number(3), Cell::date(45292.5, true)},
                  {Cell::text("pears, ripe"), Cell::number(-0.25), Cell::boolean(true)},
                  {Cell::empty(), Cell::text("\"quoted\"\nline"), Cell::date(45000, false)}};
    Sheet second{"Second", {{Cell::number(1e300), Cell::text("x")}}};
    return {first, second};
}

TEST(SheetMutation, EveryMutantIsReadOrRefused) {
    TempDir dir;
    ASSERT_TRUE(write_sheets(sample_sheets(), dir.path() / "seed.xlsx", SheetFormat::Xlsx));
    ASSERT_TRUE(write_sheets(sample_sheets(), dir.path() / "seed.ods", SheetFormat::Ods));
    struct Seed {
        std::string ext, bytes;
        // Stays empty for XLS, CSV and TSV, which are not ZIP packages.
        test::ZipEntries parts;
    };
    std::vector<Seed> seeds;
    for (const char* ext : {"xlsx", "ods"}) {
        std::ifstream in(dir.path() / (std::string("seed.") + ext), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        seeds.push_back({ext, bytes, test::zip_entries(bytes)});
        ASSERT_FALSE(seeds.back().parts.empty()) << ext;
    }
    seeds.push_back({"xls", xls_file(), {}});
    seeds.push_back({"csv", write_delimited(sample_sheets()[0].rows, ','), {}});
    seeds.push_back({"tsv", write_delimited(sample_sheets()[0].rows, '\t'), {}});
    // The two binary tokens are given their length because they contain zero bytes, which would
    // otherwise end the string early.
    const std::string tokens[] = {"<c r=\"XFD1048576\" t=\"s\"><v>99</v></c>", "<row r=\"4294967295\">", "t=\"inlineStr\"",
                                  "<table:table-cell table:number-columns-repeated=\"16384\"/>",
                                  "table:number-rows-repeated=\"1048576\"", std::string("\xFC\x00\xFF\xFF", 4),
                                  std::string("\xFD\x00\x0A\x00", 4), "\"", "\r\n", "\t", ",,,,"};
    // Each seed reads as it is.
    for (const auto& seed : seeds) {
        auto sheets = read_workbook(dir.write("whole." + seed.ext, seed.bytes));
        ASSERT_TRUE(sheets) << seed.ext << ": " << sheets.error();
        EXPECT_FALSE(sheets->front().rows.empty()) << seed.ext;
    }
    // The fixed seed makes the sequence repeatable, so the mutant number in a failure message
    // identifies the same input on the next run.
    std::mt19937 rng(2703);
    for (int i = 0; i < 1500; ++i) {
        // Five seeds take turns, so each gets 300 of the 1500 mutants.
        const Seed& seed = seeds[static_cast<std::size_t>(i) % seeds.size()];
        const fs::path input = dir.write("m." + seed.ext, test::mutate_package(seed.bytes, seed.parts, rng, tokens));
        auto sheets = read_workbook(input);
        if (!sheets) {
            EXPECT_FALSE(sheets.error().empty()) << seed.ext;
            continue;
        }
        ASSERT_FALSE(sheets->empty()) << seed.ext;
        const fs::path csv = dir.path() / "back.csv";
        EXPECT_TRUE(write_sheets(*sheets, csv, SheetFormat::Csv)) << seed.ext << " mutant " << i;
        // Removed so that the next conversion cannot be mistaken for this one's leftover output.
        fs::remove(csv);
    }
}

}  // namespace
}  // namespace zk
