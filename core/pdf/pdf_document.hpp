#pragma once
// The PDF object layer under the page operations, for callers that work on
// pages themselves (the page redaction edit, for one). None of these throws.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "core/error/engine_error.hpp"
#include "core/pdf/pdf_pages.hpp"

namespace zk {

using PdfDocument = std::shared_ptr<QPDF>;

// Opens and parses a PDF without a password; an encrypted one is refused.
EngineResult<PdfDocument> load_pdf(const std::filesystem::path& path);

// Page ids in page-tree order.
EngineResult<std::vector<QPDFObjGen>> page_ids_in_order(QPDF& doc);

// The page ids of a document fit to be copied page by page or drawn: its
// page tree can be walked (no loop, no broken node) and holds a page.
// Refusals name the file: "{path}: {the library's text}" or
// "{path}: the PDF has no pages". Every door that makes a PDF or pictures
// from one asks this.
EngineResult<std::vector<QPDFObjGen>> checked_page_ids(QPDF& doc, const std::filesystem::path& path);

// A copy of the page's dictionary completed with the attributes it inherits
// ("Resources", "MediaBox", "CropBox", "Rotate"), nearest ancestor first,
// at most 64 ancestors up.
QPDFObjectHandle page_dict_inherited(QPDF& doc, QPDFObjGen page);

// Four numbers under `key`; an indirect value is resolved only when a
// document is given.
std::optional<std::array<float, 4>> read_page_box(QPDFObjectHandle dict, QPDF* doc, std::string_view key);
// The CropBox (else MediaBox) extent before the turn; 612 x 792 without one.
std::pair<float, float> page_size(QPDFObjectHandle dict);
// The integer "Rotate" brought into 0..359; anything else is 0.
std::int64_t page_rotation(QPDFObjectHandle dict);

// The message text of an exception thrown by the PDF library.
std::string pdf_error_text(const std::exception& e);

// A document loaded once with its pages listed, for callers that look at
// its pages before they assemble from it.
struct LoadedPdf {
    std::filesystem::path path;
    PdfDocument doc;
    std::vector<QPDFObjGen> pages;  // page-tree order
};

// load_pdf and the page listing; fails as read_page_sizes does.
EngineResult<LoadedPdf> load_pdf_pages(const std::filesystem::path& path);
std::vector<PageSize> page_sizes_of(const LoadedPdf& pdf);

// refused_pdf_error's reading kept for the caller: the refusal, else the
// document with its pages (never nothing: a file that does not open as a
// PDF is refused too).
EngineResult<std::optional<LoadedPdf>> load_pdf_unless_refused(const std::filesystem::path& path);

// assemble_pdf from documents already loaded. Their own objects are left
// as they were, so one document may serve several assemblies in a row.
EngineResult<void> assemble_loaded_pdf(std::span<const LoadedPdf> docs, const std::vector<PagePick>& picks,
                                       bool same_width, const std::filesystem::path& output);

// The same for documents that serve this one assembly only: the result is
// made inside the first document, holding in memory little more than the
// documents themselves; the others are let go as soon as their pages are
// copied in.
EngineResult<void> assemble_owned_pdf(std::vector<LoadedPdf> docs, const std::vector<PagePick>& picks,
                                      bool same_width, const std::filesystem::path& output);

// Writes the document unencrypted to the path, created or truncated and
// never through a link; with `compress`, every stream that may be is
// Flate-compressed, else streams are written as they are.
EngineResult<void> write_pdf(QPDF& doc, const std::filesystem::path& path, bool compress);

}  // namespace zk
