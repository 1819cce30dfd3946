/*
 * Holds the settings of the PDF edits as value structs whose `fields()` tuple tells the reader
 * which JSON key fills which member. A record that reads without fault is therefore only well
 * formed: a page list in it may still name pages the document does not have. No member names the
 * input PDFs themselves. Lengths are in points, apart from the resolution of pages turned into
 * pictures.
 */
#pragma once
// Parameter records of the PDF edits. Page lists stay text here: they are
// read against the document's real page count when the edit runs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ops/params/describe.hpp"

namespace zk {

struct PdfPages {
    // In a document of 6 pages `3,1-2,5-` gives 3, 1, 2, 5, 6: page 4 is dropped because no entry
    // names it. In `1,2@90,2` page 2 comes twice, and only the first copy is turned.
    std::string pages;
    // Numbers pages of the input, not places in the result: with `pages` `3,1-2` a `remove` of `3`
    // leaves 1, 2.
    std::string remove;
    // Differs from `@90` in `pages`, which turns a single copy.
    std::string rotate;
    // Pages are only ever scaled down: beside a page 595 points wide, one of 842 is scaled by 595
    // / 842, about 0.71.
    bool same_width = false;

    static constexpr std::string_view record_name = "PdfPages";
    static constexpr std::string_view description = "Reorder, remove, duplicate or turn the pages of one PDF. The pages are copied as they are, not rendered again.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("pages", &PdfPages::pages,
                      "The pages of the result, in order, e.g. `3,1-2,5-` or `1,2@90,2`. Empty: every page as it is."),
            defaulted("remove", &PdfPages::remove, "Pages of the input to leave out, e.g. `4,7-9`. Applied after `pages`."),
            defaulted("rotate", &PdfPages::rotate,
                      "Turn pages of the input clockwise, e.g. `2:90,5:180`: every copy of that page."),
            defaulted("same_width", &PdfPages::same_width, "Scale pages wider than the narrowest down to its width."),
        };
    }
    bool operator==(const PdfPages&) const = default;
};

// The two fields are alternatives, and with neither given every page becomes a part of its own.
// The reader accepts both together.
struct PdfSplit {
    std::string ranges;
    // 10 pages with `every` 4 make parts of 4, 4 and 2 pages. Optional instead of 0 by default, so
    // that "not given" stays apart from a number, and 0 falls outside the declared range.
    std::optional<std::size_t> every;

    static constexpr std::string_view record_name = "PdfSplit";
    static constexpr std::string_view description = "Cut one PDF into several, one per range. The pages are copied as they are.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("ranges", &PdfSplit::ranges,
                      "One part per entry, e.g. `1-3,4-9,10-`. Empty (and no `every`): one part per page."),
            optional("every", &PdfSplit::every, "Instead of `ranges`: a part every this many pages.")
                .at_least(1)
                .in_pages(),
        };
    }
    bool operator==(const PdfSplit&) const = default;
};

struct PdfMerge {
    bool same_width = false;

    static constexpr std::string_view record_name = "PdfMerge";
    static constexpr std::string_view description = "Join PDFs into one, in the order given; named after the first. The pages are copied as they are.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("same_width", &PdfMerge::same_width, "Scale pages wider than the narrowest down to its width."),
        };
    }
    bool operator==(const PdfMerge&) const = default;
};

// A rectangle in points from the top left corner of the page as shown.
struct PageArea {
    double x = 0;
    double y = 0;
    // The default 0 lies outside the range declared below, which starts above 0, so a width has to
    // be given to meet it; the same holds for `h`.
    double w = 0;
    double h = 0;
    // Text like the page lists above, but empty here means every page, so an area without it
    // applies to the whole document.
    std::string pages;

    static constexpr std::string_view record_name = "PageArea";
    static constexpr std::string_view description =
        "An area of the pages, in points from the top left corner of the page as it is shown (72 points "
        "are an inch; `inspect` gives each page's size).";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("x", &PageArea::x, "Left edge, in points from the left.").at_least(0),
            defaulted("y", &PageArea::y, "Top edge, in points from the top.").at_least(0),
            defaulted("w", &PageArea::w, "Width in points.").above(0),
            defaulted("h", &PageArea::h, "Height in points.").above(0),
            defaulted("pages", &PageArea::pages, "The pages it applies to, e.g. `1,3-5`. Empty: every page."),
        };
    }
    bool operator==(const PageArea&) const = default;
};

struct PdfRedact {
    std::vector<PageArea> areas;
    std::string color = "#000000";
    // Points become pixels by dpi / 72: at 200 a page of 612 × 792 points is 1700 × 2200 pixels,
    // and an area 36 points wide covers 100 of them.
    std::uint32_t dpi = 200;

    static constexpr std::string_view record_name = "PdfRedact";
    static constexpr std::string_view description =
        "Remove areas of pages for good. A page with an area becomes a picture of itself with the areas "
        "painted over, so its text can no longer be selected or searched; the other pages stay as they "
        "are. The bookmarks, attachments, form list and document information go too.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("areas", &PdfRedact::areas, "The areas to remove.").spelled("--area"),
            defaulted("color", &PdfRedact::color, "The paint, `#rrggbb`."),
            defaulted("dpi", &PdfRedact::dpi,
                      "How sharp the pages that become pictures are, 72 to 600 dots per inch.")
                .within(72, 600, 1),
        };
    }
    bool operator==(const PdfRedact&) const = default;
};

}  // namespace zk
