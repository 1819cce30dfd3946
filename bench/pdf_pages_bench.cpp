// Runs one page operation for bench/pdf_pages.sh:
//   zk_bench_pdf_pages split INPUT FOLDER
//   zk_bench_pdf_pages merge OUTPUT INPUT...   (every page of every input)
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/pdf/pdf_document.hpp"

// Picks the operation from the first argument and returns 0 on success, 1 when a PDF call fails
// and 2 for a bad command line. Merge loads all its inputs before anything is written, so one
// unreadable input ends the run without an output.
int main(int argc, char** argv) {
    using namespace zk;
    if (argc >= 4 && std::string_view(argv[1]) == "split") {
        auto r = split_pdf_into_pages(argv[2], argv[3], "page");
        if (!r) std::fprintf(stderr, "zk_bench_pdf_pages: %s\n", r.error().message().c_str());
        return r ? 0 : 1;
    }
    if (argc >= 4 && std::string_view(argv[1]) == "merge") {
        std::vector<std::filesystem::path> inputs(argv + 3, argv + argc);
        std::vector<PagePick> picks;
        std::vector<LoadedPdf> docs;
        for (std::size_t d = 0; d < inputs.size(); ++d) {
            auto pdf = load_pdf_pages(inputs[d]);
            if (!pdf) {
                std::fprintf(stderr, "zk_bench_pdf_pages: %s\n", pdf.error().message().c_str());
                return 1;
            }
            // A pick holds the document's index, then the page's, both from zero: inputs of 2 and
            // 1 pages give 0,0 then 0,1 then 1,0. So docs must keep the order of inputs.
            for (std::size_t p = 0; p < pdf->pages.size(); ++p) picks.push_back({d, p, 0});
            // Moved only after its pages are counted above.
            docs.push_back(std::move(*pdf));
        }
        auto r = assemble_owned_pdf(std::move(docs), picks, false, argv[2]);
        if (!r) std::fprintf(stderr, "zk_bench_pdf_pages: %s\n", r.error().message().c_str());
        return r ? 0 : 1;
    }
    std::fprintf(stderr, "usage: zk_bench_pdf_pages split INPUT FOLDER | merge OUTPUT INPUT...\n");
    return 2;
}
