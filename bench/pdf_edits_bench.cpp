// Runs one PDF edit for bench/pdf_pages.sh:
//   zk_bench_pdf_edits organise INPUT FOLDER PAGES
//   zk_bench_pdf_edits split INPUT FOLDER           (one part per page)
//   zk_bench_pdf_edits merge FOLDER INPUT...
//   zk_bench_pdf_edits redact INPUT FOLDER PAGES GHOSTSCRIPT   (an area on each page listed)
#include <cstdio>
#include <string_view>
#include <vector>

#include "ops/pdf_edits/pdf_edits.hpp"

int main(int argc, char** argv) {
    using namespace zk;
    namespace fs = std::filesystem;
    const std::string_view what = argc > 1 ? argv[1] : "";
    EditResult<fs::path> made = std::unexpected(EditError::message(
        "usage: zk_bench_pdf_edits organise INPUT FOLDER PAGES | split INPUT FOLDER | merge FOLDER INPUT... | "
        "redact INPUT FOLDER PAGES GHOSTSCRIPT"));
    if (what == "organise" && argc == 5) {
        PdfPages params;
        params.pages = argv[4];
        made = organize_pdf_pages(params, argv[2], argv[3]);
    } else if (what == "split" && argc == 4) {
        made = split_pdf(PdfSplit{}, argv[2], argv[3]);
    } else if (what == "merge" && argc >= 5) {
        std::vector<fs::path> inputs(argv + 3, argv + argc);
        made = merge_pdfs(PdfMerge{}, inputs, argv[2]);
    } else if (what == "redact" && argc == 6) {
        PdfRedact params;
        params.areas.push_back(PageArea{72, 72, 144, 36, argv[4]});
        ToolInventory tools;
        tools.ghostscript = argv[5];
        CancelFlag cancel{false};
        made = redact_pdf_pages(params, argv[2], argv[3], tools, cancel);
    }
    if (!made) {
        std::fprintf(stderr, "zk_bench_pdf_edits: %s\n", made.error().display().c_str());
        return 1;
    }
    return 0;
}
