// Mutation driver for the office converter's readers: a DOCX and a PPTX
// with pictures, headers and parts left out, and an XLSX from our own
// writer, damaged as whole files and part by part inside intact packages
// under a fixed seed, then converted as the worker converts them. Each
// mutant becomes a PDF or a message.
#include <gtest/gtest.h>

#include <random>

#include "core/office_pdf/office_convert.hpp"
#include "core/sheet/sheet.hpp"
#include "tests/office_worker/office_fixtures.hpp"
#include "tests/support/package_mutation.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using office::OfficeFormat;

TEST(OfficeMutation, EveryMutantConvertsOrFails) {
    test::TempDir temp{"office-mutation"};
    const fs::path root = temp.path();
    test::write_docx(root / "seed.docx");
    test::write_pptx(root / "seed.pptx", test::slide(1).replace(test::slide(1).find("<p:sp>"), 0,
                                                                 "<p:grpSp><p:grpSpPr/><p:grpSp><p:grpSpPr/></p:grpSp></p:grpSp>"));
    Sheet sheet{"Data", {{Cell::text("name"), Cell::number(2.5)}, {Cell::date(45292.5, true), Cell::boolean(true)}}};
    ASSERT_TRUE(write_sheets({sheet}, root / "seed.xlsx", SheetFormat::Xlsx));
    struct Seed {
        OfficeFormat format;
        const char* ext;
        std::string bytes;
        test::ZipEntries parts;
    };
    std::vector<Seed> seeds;
    for (auto [format, ext] : {std::pair{OfficeFormat::Docx, "docx"}, {OfficeFormat::Pptx, "pptx"}, {OfficeFormat::Xlsx, "xlsx"}}) {
        std::string bytes = test::read_text(root / (std::string("seed.") + ext));
        seeds.push_back({format, ext, bytes, test::zip_entries(bytes)});
        ASSERT_FALSE(seeds.back().parts.empty()) << ext;
    }
    const std::string tokens[] = {"<w:tbl><w:tr><w:tc>", "</w:tc></w:tr></w:tbl>", "<w:gridSpan w:val=\"99999\"/>",
                                  "<w:pgSz w:w=\"1\" w:h=\"1e308\"/>", "<p:grpSp>", "</p:grpSp>",
                                  "<a:ext cx=\"-9223372036854775808\" cy=\"nan\"/>", "<a:off x=\"1e308\" y=\"-1\"/>",
                                  "r:embed=\"rImg\"", "<c r=\"XFD1048576\"><v>1</v></c>", "&#0;", "\xEF\xBF\xBF"};
    const office::ConvertOptions base;
    std::mt19937 rng(2706);
    for (int i = 0; i < 450; ++i) {
        const Seed& seed = seeds[static_cast<std::size_t>(i) % seeds.size()];
        std::string bytes = test::mutate_package(seed.bytes, seed.parts, rng, tokens);
        office::ConvertOptions options = base;
        if (seed.format == OfficeFormat::Xlsx) {
            options.source_path = root / "m.xlsx";
            test::write_text(options.source_path, bytes);
        }
        auto made = office::convert_office(std::move(bytes), seed.format, options);
        if (made) {
            EXPECT_TRUE(made->pdf.starts_with("%PDF-")) << seed.ext << " mutant " << i;
        } else {
            EXPECT_FALSE(made.error().message().empty()) << seed.ext << " mutant " << i;
        }
    }
}

}  // namespace
}  // namespace zk
