/*
 * Reorders, splits and merges PDFs by turning the parameters into lists of page picks and having a
 * new file assembled from them. Each operation loads its input first, since page texts can only be
 * checked against the real page count, and finishes its checks before it writes output. Organizing
 * and merging hand their loaded documents over for a single output, while splitting keeps its
 * document and borrows it for each part. Engine errors are converted to edit errors on the way
 * out.
 */
#include <algorithm>
#include <set>
#include <string>

#include <fmt/format.h>

#include "core/output/naming.hpp"
#include "core/pdf/pdf_document.hpp"
#include "ops/edit/edit_env.hpp"
#include "ops/pdf_edits/pdf_edits.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

bool blank(std::string_view text) { return trim_unicode_space(text).empty(); }

// Converts the engine's error here, so that callers can pass a failure on with TRY.
EditResult<LoadedPdf> open_input(const fs::path& input) {
    auto pdf = load_pdf_pages(input);
    if (!pdf) return std::unexpected(edit_error_from_engine(pdf.error()));
    return std::move(*pdf);
}

// The comma-separated pieces of a text, white space removed, empty ones skipped.
std::vector<std::string_view> pieces_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t comma = text.find(',');
        if (auto piece = trim_unicode_space(text.substr(0, comma)); !piece.empty()) out.push_back(piece);
        if (comma == std::string_view::npos) return out;
        text.remove_prefix(comma + 1);
    }
}

// Which of the document's pages a list names.
std::vector<bool> page_set(std::span<const PageEntry> list, std::size_t page_count) {
    std::vector<bool> set(page_count, false);
    // The indices are not checked here: the list must have been parsed against this same
    // page_count.
    for (const auto& e : list) set[e.page] = true;
    return set;
}

// Only borrows the documents, so the same ones can serve several outputs.
EditResult<void> assemble_into(std::span<const LoadedPdf> docs, const std::vector<PagePick>& picks, bool same_width,
                               const fs::path& output) {
    if (auto made = assemble_loaded_pdf(docs, picks, same_width, output); !made)
        return std::unexpected(edit_error_from_engine(made.error()));
    return {};
}

// For documents that serve this one output: lighter on memory.
EditResult<void> assemble_once_into(std::vector<LoadedPdf> docs, const std::vector<PagePick>& picks, bool same_width,
                                    const fs::path& output) {
    if (auto made = assemble_owned_pdf(std::move(docs), picks, same_width, output); !made)
        return std::unexpected(edit_error_from_engine(made.error()));
    return {};
}

}  // namespace

std::vector<PagePick> picks_from_pages(std::span<const PageEntry> pages) {
    std::vector<PagePick> picks;
    picks.reserve(pages.size());
    for (const auto& e : pages) picks.push_back({0, e.page, e.turn});
    return picks;
}

// Applies the three texts in a fixed order: `pages` chooses, `remove` takes away, `rotate` turns
// what is left. All three draw on one budget. For three pages with pages "1,2@90,2", remove "1"
// and rotate "2:90", page 2 stays twice, with turns 180 and 90.
EditResult<fs::path> organize_pdf_pages(const PdfPages& params, const fs::path& input, const fs::path& out_folder) {
    auto pdf = TRY(open_input(input));
    const std::size_t n = pdf.pages.size();
    std::size_t budget = page_list_budget(n);

    std::vector<PageEntry> list;
    if (!blank(params.pages)) {
        list = TRY(parse_page_list("pages", params.pages, n, true, budget));
    } else {
        // A blank list means the whole document in its own order, and this default is not charged
        // to the budget.
        for (std::size_t p = 0; p < n; ++p) list.push_back({p, 0});
    }

    auto removed = TRY(parse_page_list("remove", params.remove, n, false, budget));
    const auto gone = page_set(removed, n);
    // Drops each occurrence of a removed page, including repeats and turned ones.
    std::erase_if(list, [&](const PageEntry& e) { return gone[e.page]; });

    // Turns add up modulo 360 whatever their order, so each page's sum is
    // gathered first and given to every entry of the page once. A piece is
    // one page or range, which names no page twice.
    std::vector<std::uint16_t> added(n, 0);
    for (std::string_view piece : pieces_of(params.rotate)) {
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos)
            return std::unexpected(field_error("rotate", fmt::format("`{}`: write page:turn, e.g. 2:90", piece)));
        // The pieces were cut at commas already, so the text before the colon is a single page or
        // range: "1-2:90,4:180" makes two pieces. An `@` turn is refused here, as the turn comes
        // after the colon.
        auto pages = TRY(parse_page_list("rotate", piece.substr(0, colon), n, false, budget));
        auto turn = TRY(parse_turn("rotate", trim_unicode_space(piece.substr(colon + 1))));
        for (const auto& e : pages) added[e.page] = static_cast<std::uint16_t>((added[e.page] + turn) % 360);
    }
    for (auto& e : list) e.turn = static_cast<std::uint16_t>((e.turn + added[e.page]) % 360);

    // Tested only after the removal, which may have emptied a list that named pages.
    if (list.empty()) return std::unexpected(field_error("pages", "no page would be left"));
    const auto picks = picks_from_pages(list);
    return save_via_work_file(input, out_folder, " (organized)", "pdf", [&](const fs::path& work) {
        std::vector<LoadedPdf> docs;
        // The document is moved out of the enclosing function, so this callback can do its work
        // for one call only.
        docs.push_back(std::move(pdf));
        return assemble_once_into(std::move(docs), picks, params.same_width, work);
    });
}

// Builds the parts in one of three ways: runs of `every` pages, one part for each piece of
// `ranges`, or one part for each page when neither is given. The labels made from them then name
// the files.
EditResult<fs::path> split_pdf(const PdfSplit& params, const fs::path& input, const fs::path& out_folder) {
    auto pdf = TRY(open_input(input));
    const std::size_t n = pdf.pages.size();

    std::vector<std::vector<std::size_t>> parts;
    if (params.every) {
        if (!blank(params.ranges)) return std::unexpected(field_error("every", "give `ranges` or `every`, not both"));
        if (*params.every == 0) return std::unexpected(field_error("every", "must be 1 or more"));
        for (std::size_t start = 0; start < n;) {
            // Taking the minimum before adding keeps a huge `every` from overflowing. Seven pages
            // by 3 give the index runs 0-2, 3-5 and 6.
            const std::size_t end = start + std::min(*params.every, n - start);
            auto& part = parts.emplace_back();
            for (std::size_t p = start; p < end; ++p) part.push_back(p);
            start = end;
        }
    } else if (!blank(params.ranges)) {
        std::size_t budget = page_list_budget(n);
        for (std::string_view piece : pieces_of(params.ranges)) {
            // A piece is never blank, so a successful parse yields at least one page, and front()
            // and back() below have something to read.
            auto pages = TRY(parse_page_list("ranges", piece, n, false, budget));
            auto& part = parts.emplace_back();
            for (const auto& e : pages) part.push_back(e.page);
        }
    } else {
        for (std::size_t p = 0; p < n; ++p) parts.push_back({p});
    }

    std::vector<std::string> labels;
    std::set<std::string> seen;
    for (const auto& part : parts) {
        // A part is one unbroken run, so its first and last page identify it. "2" and "2-2" both
        // become "2" and clash, while "1-3" and "3-1" stay apart because their page order differs.
        const std::size_t first = part.front() + 1, last = part.back() + 1;
        std::string label = first == last ? fmt::format("{}", first) : fmt::format("{}-{}", first, last);
        if (!seen.insert(label).second)
            return std::unexpected(
                field_error("ranges", fmt::format("`{}` is given twice: each range makes one part", label)));
        labels.push_back(std::move(label));
    }

    auto work = create_work_dir(out_folder);
    if (!work) return std::unexpected(edit_error_from_io(work.error()));
    TempPaths temps;
    // Registered before any part is written, so that an early return from the loop below already
    // finds the folder listed.
    temps.add(*work);
    const std::string stem = file_stem_or_file(input);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::vector<PagePick> picks;
        for (std::size_t p : parts[i]) picks.push_back({0, p, 0});
        // The labels were proved distinct above, so no part overwrites another in the work folder.
        const fs::path file = *work / fmt::format("{} {}.pdf", stem, labels[i]);
        TRY(assemble_into(std::span(&pdf, 1), picks, false, file));
    }
    auto placed = place_page_outputs(*work, out_folder, stem, " (parts)", "pdf", BUILTIN_TOOL_NAME);
    if (!placed) return std::unexpected(edit_error_from_engine(placed.error()));
    return *placed;
}

EditResult<fs::path> merge_pdfs(const PdfMerge& params, std::span<const fs::path> inputs, const fs::path& out_folder) {
    std::vector<LoadedPdf> docs;
    std::vector<PagePick> picks;
    for (std::size_t d = 0; d < inputs.size(); ++d) {
        auto pdf = TRY(open_input(inputs[d]));
        // An input without pages would vanish from the result without a word.
        if (auto pages = checked_page_ids(*pdf.doc, inputs[d]); !pages)
            return std::unexpected(edit_error_from_engine(pages.error()));
        // `d` is also the document's position in `docs`: each input is pushed in turn, and a
        // failed one ends the merge.
        for (std::size_t p = 0; p < pdf.pages.size(); ++p) picks.push_back({d, p, 0});
        docs.push_back(std::move(pdf));
    }
    // Must come before inputs.front() below, which needs at least one input.
    if (inputs.empty()) return std::unexpected(edit_error_from_engine(product_error("no documents")));
    return save_via_work_file(inputs.front(), out_folder, " (merged)", "pdf", [&](const fs::path& work) {
        return assemble_once_into(std::move(docs), picks, params.same_width, work);
    });
}

}  // namespace zk
