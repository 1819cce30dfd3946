#pragma once
// PDF page operations: page sizes as a viewer shows them, one file per page,
// and new documents assembled from pages of one or more PDFs.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/engine_error.hpp"

namespace zk {

// One page as shown: the box extent in points, swapped when the turn is not
// a multiple of 180; turn in degrees, 0..359.
struct PageSize {
    float width = 0;
    float height = 0;
    std::int64_t turn = 0;
    bool operator==(const PageSize&) const = default;
};

// One page to place: document and page are 0-based; turn is added to the
// page's own turn and may be negative or beyond 360.
struct PagePick {
    std::size_t document = 0;
    std::size_t page = 0;
    std::int64_t turn = 0;
};

EngineResult<std::vector<PageSize>> read_page_sizes(const std::filesystem::path& path);

// Writes STEM-001.pdf, STEM-002.pdf, ... into an existing folder. Each file
// holds its one page with everything the page needs, and nothing of the rest
// of the document (outline, named destinations, structure tree, forms).
EngineResult<void> split_pdf_into_pages(const std::filesystem::path& input, const std::filesystem::path& folder,
                                        std::string_view stem);

// Writes one new PDF of the picked pages, in pick order. With same_width,
// pages wider than the narrowest (after their turn) are scaled down to it.
EngineResult<void> assemble_pdf(const std::vector<std::filesystem::path>& inputs, const std::vector<PagePick>& picks,
                                bool same_width, const std::filesystem::path& output);

// One PDF of the pages of parts taken in their order, each a whole PDF in
// memory, joined as each comes while later ones may still be made. The
// first part's document (catalogue, information) is the result's; streams
// are copied as they are, never decoded. Not for several threads at once.
class PdfJoin {
public:
    PdfJoin();
    ~PdfJoin();
    PdfJoin(const PdfJoin&) = delete;
    PdfJoin& operator=(const PdfJoin&) = delete;

    EngineResult<void> add(std::string part);
    // The joined PDF; the parts are let go.
    EngineResult<std::string> finish();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// The refusal of a PDF that an outside program would turn into nothing or
// blank pages: one that does not open as a PDF, one that opens only with a
// password, one whose page tree cannot be walked, or one without pages.
std::optional<EngineError> refused_pdf_error(const std::filesystem::path& path);

}  // namespace zk
