#pragma once
// The PDF edits: organise the pages of one PDF, split one into parts, merge
// several, and redact pages by turning them into pictures painted over.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <vector>

#include "codec/picture.hpp"
#include "core/catalog/catalog.hpp"
#include "core/error/engine_error.hpp"
#include "core/pdf/pdf_document.hpp"
#include "core/runner/progress.hpp"
#include "ops/edit/edit_error.hpp"
#include "ops/params/pdf_params.hpp"
#include "ops/pdf_edits/page_list.hpp"

namespace zk {

// The entries as picks of document 0, in order, with their turns.
std::vector<PagePick> picks_from_pages(std::span<const PageEntry> pages);

EditResult<std::filesystem::path> organize_pdf_pages(const PdfPages& params, const std::filesystem::path& input,
                                                     const std::filesystem::path& out_folder);
// The folder of parts, or the one file when there is one part.
EditResult<std::filesystem::path> split_pdf(const PdfSplit& params, const std::filesystem::path& input,
                                            const std::filesystem::path& out_folder);
// Named after the first input.
EditResult<std::filesystem::path> merge_pdfs(const PdfMerge& params, std::span<const std::filesystem::path> inputs,
                                             const std::filesystem::path& out_folder);

EditResult<std::filesystem::path> redact_pdf_pages(const PdfRedact& params, const std::filesystem::path& input,
                                                   const std::filesystem::path& out_folder,
                                                   const ToolInventory& tools, const CancelFlag& cancel);

// The redaction once its parameters fit the document.
struct RedactionWork {
    // Page index -> its areas in the order given; the keys are the pages
    // that become pictures.
    std::map<std::size_t, std::vector<PageArea>> areas_by_page;
    std::array<std::uint8_t, 3> paint{};  // red, green, blue
    std::uint32_t dpi = 200;
    // How long Ghostscript may take for all the pages together; zero: a
    // minute and two more for each page.
    std::chrono::milliseconds time_limit{0};
};

// Page PAGE (from 0) of the PDF as an RGB picture at DPI, through the same
// Ghostscript rendering as redaction: for thumbnails and previews. Nothing is
// left behind.
EngineResult<Picture> pdf_page_picture(const std::filesystem::path& input, std::size_t page, std::uint32_t dpi,
                                       const ToolInventory& tools, const CancelFlag& cancel);

// Writes "STEM (redacted).pdf" into the folder from the loaded document,
// which it changes.
EngineResult<std::filesystem::path> rasterize_and_rebuild(LoadedPdf pdf, const std::filesystem::path& out_folder,
                                                          const RedactionWork& work, const ToolInventory& tools,
                                                          const CancelFlag& cancel);

}  // namespace zk
