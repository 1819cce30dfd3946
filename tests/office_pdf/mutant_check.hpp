#pragma once
// What every mutant of an office file must give: a read error with a
// message, or a document the typesetter lays out or refuses with a message.
#include <gtest/gtest.h>

#include "core/office_pdf/typesetter.hpp"

namespace zk::office {

// Counts in `laid_out` the documents laid out when `lay_out` asks for it.
template <class Read>
void check_mutant(const Read& read, bool lay_out, int& laid_out) {
    if (!read) {
        EXPECT_FALSE(read.error().message().empty());
        return;
    }
    if (!lay_out) return;
    auto pdf = typeset_pdf(read->doc, TypesetOptions{});
    if (pdf) ++laid_out;
    else EXPECT_FALSE(pdf.error().empty());
}

}  // namespace zk::office
