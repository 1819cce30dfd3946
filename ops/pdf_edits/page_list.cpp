/*
 * Reads comma-separated page texts into 0-based page indices with turns, checked against a page
 * count. parse_page_list cuts the text at commas, takes a turn off after `@`, splits a range at
 * its first dash, and leaves the numbers to parse_page_number and the turn to parse_turn, which
 * both read their digits through read_digits. The first fault ends the parse with an error and no
 * partial list. The budget is passed by reference, so successive lists can draw on one allowance,
 * and it is charged before a range is expanded.
 */
#include "ops/pdf_edits/page_list.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

// Decimal digits only, within 64 bits.
std::optional<std::uint64_t> read_digits(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so v never wraps: with v at 1844674407370955161 a further
        // digit 5 just fits, and a 6 is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

EditError not_a_page(std::string_view field, std::string_view entry) {
    return field_error(std::string(field), fmt::format("`{}` is not a page or a range", entry));
}

}  // namespace

EditResult<std::uint16_t> parse_turn(std::string_view field, std::string_view text) {
    text = trim_unicode_space(text);
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        // Only one sign is taken off, so "--90" and a lone "-" fail in read_digits.
        digits.remove_prefix(1);
    }
    const auto magnitude = read_digits(digits);
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // 2^63 itself is no multiple of 90, so refusing it with the rest is exact.
    if (!magnitude || *magnitude > limit || *magnitude % 90 != 0)
        return std::unexpected(field_error(std::string(field), fmt::format("`{}` is not a turn: use 90, 180 or 270", text)));
    // "-90" gives 90 here and 270 below, and "+450" gives 90. "-360" gives 0 and must stay 0,
    // since 360 is outside the promised range.
    const auto quarter = static_cast<std::uint16_t>(*magnitude % 360);
    return negative && quarter != 0 ? static_cast<std::uint16_t>(360 - quarter) : quarter;
}

EditResult<std::size_t> parse_page_number(std::string_view field, std::string_view entry, std::string_view number,
                                          std::size_t page_count) {
    std::string_view digits = number;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    const auto n = read_digits(digits);
    if (!n) return std::unexpected(not_a_page(field, entry));
    // Zero is refused before the subtraction below, which would wrap. With a page_count of 0 every
    // number is refused.
    if (*n == 0 || *n > page_count)
        return std::unexpected(
            field_error(std::string(field), fmt::format("page {} does not exist (pages 1 to {})", *n, page_count)));
    return static_cast<std::size_t>(*n - 1);
}

std::size_t page_list_budget(std::size_t page_count) {
    constexpr std::size_t PER_PAGE = 64;
    return std::max<std::size_t>(1, page_count) * PER_PAGE;
}

EditResult<std::vector<PageEntry>> parse_page_list(std::string_view field, std::string_view text,
                                                   std::size_t page_count, bool turns_allowed) {
    std::size_t budget = page_list_budget(page_count);
    return parse_page_list(field, text, page_count, turns_allowed, budget);
}

EditResult<std::vector<PageEntry>> parse_page_list(std::string_view field, std::string_view text,
                                                   std::size_t page_count, bool turns_allowed, std::size_t& budget) {
    std::vector<PageEntry> pages;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view entry = trim_unicode_space(text.substr(0, comma));
        // Blank entries are skipped, so "1,,2" names two pages and an empty text gives an empty
        // list without an error.
        if (!entry.empty()) {
            std::string_view part = entry;
            std::uint16_t turn = 0;
            // The turn is split off before the dash is looked for, because it may carry a minus of
            // its own, as in "2@-90". It applies to the whole range: "1-3@90" turns three pages.
            if (const std::size_t at = entry.find('@'); at != std::string_view::npos) {
                if (!turns_allowed)
                    return std::unexpected(field_error(std::string(field), fmt::format("`{}`: no turn here", entry)));
                turn = TRY(parse_turn(field, entry.substr(at + 1)));
                part = trim_unicode_space(entry.substr(0, at));
            }
            std::size_t first = 0, last = 0;
            if (const std::size_t dash = part.find('-'); dash == std::string_view::npos) {
                first = last = TRY(parse_page_number(field, entry, part, page_count));
            } else {
                const std::string_view left = trim_unicode_space(part.substr(0, dash));
                const std::string_view right = trim_unicode_space(part.substr(dash + 1));
                // An open start leaves `first` at 0, so "-3" names indices 0 to 2 and "-" alone
                // names the whole document.
                if (!left.empty()) {
                    first = TRY(parse_page_number(field, entry, left, page_count));
                }
                if (right.empty()) {
                    // Without pages, page_count - 1 would wrap to a huge index.
                    if (page_count == 0) return std::unexpected(field_error(std::string(field), "the PDF has no pages"));
                    last = page_count - 1;
                } else {
                    last = TRY(parse_page_number(field, entry, right, page_count));
                }
            }
            // Ranges may run backwards: "3-1" has first 2, last 0 and a span of 3, and yields its
            // pages in descending order.
            const std::size_t span = (first <= last ? last - first : first - last) + 1;
            if (span > budget)
                return std::unexpected(field_error(
                    std::string(field), fmt::format("the lists name more than {} pages: at most 64 for each page of the PDF",
                                                    page_list_budget(page_count))));
            budget -= span;
            for (std::size_t p = first;; p = first <= last ? p + 1 : p - 1) {
                pages.push_back({p, turn});
                // The end is tested after the push, so a descending range stops at index 0 before
                // p could wrap below it.
                if (p == last) break;
            }
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return pages;
}

}  // namespace zk
