#pragma once
// Page lists: texts such as "3,1-2,5-" or "1,2@90,2" that name pages of one
// document, read against its real page count. Faults are field errors on the
// field named in the call.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ops/edit/edit_error.hpp"

namespace zk {

struct PageEntry {
    std::size_t page = 0;     // from 0
    std::uint16_t turn = 0;   // clockwise: 0, 90, 180 or 270
    bool operator==(const PageEntry&) const = default;
};

// How many pages the lists of one edit may name together, repeats and
// ranges counted page by page: 64 for each page of the document (64 for one
// without pages). A longer list has no use and is refused before it is
// spelled out.
std::size_t page_list_budget(std::size_t page_count);

// `budget` is what the edit's lists may still name; this list's pages are
// taken from it. The form without it has a budget of its own.
EditResult<std::vector<PageEntry>> parse_page_list(std::string_view field, std::string_view text,
                                                   std::size_t page_count, bool turns_allowed, std::size_t& budget);
EditResult<std::vector<PageEntry>> parse_page_list(std::string_view field, std::string_view text,
                                                   std::size_t page_count, bool turns_allowed);

// A whole number of degrees, a multiple of 90, brought into 0..270.
EditResult<std::uint16_t> parse_turn(std::string_view field, std::string_view text);

// The 0-based index of a page number of 1..page_count; `entry` is the whole
// entry the number was taken from, for the message.
EditResult<std::size_t> parse_page_number(std::string_view field, std::string_view entry, std::string_view number,
                                          std::size_t page_count);

}  // namespace zk
